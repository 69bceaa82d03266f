#pragma once
// The window's memory cache of avatar and channel pictures. Photos are kept by path,
// size and modification time, channel artwork by its data, drawn initials by text and
// size, and asset pictures (flags, icons) once per file, size and pixel ratio, so that
// painting and row refills never read or decode a file twice. Channel artwork comes
// from other users through the server: it is decoded off the UI thread, one picture at
// a time, and what could not be decoded is remembered as such.

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace tarvex {

class AvatarPictureCache {
public:
    AvatarPictureCache();
    // Stops the artwork decode in hand at its next read and waits for it.
    ~AvatarPictureCache();
    AvatarPictureCache(const AvatarPictureCache&) = delete;
    AvatarPictureCache& operator=(const AvatarPictureCache&) = delete;

    // The photo in the file; null when it is missing or unreadable. Photos larger
    // than PHOTO_SIDE are kept scaled down to it.
    QPixmap photo(const QString& path);
    QIcon photo_icon(const QString& path);
    // Forgets what is known of a file that was just written.
    void forget_photo(const QString& path);
    // The same, keeping `image` as the picture of the file just written (decoded where
    // it was written, off the UI thread).
    void put_photo(const QString& path, const QImage& image);

    // Which field of a channel record artwork text comes from: the square thumbnail
    // (`avatar_data`, a PNG) or the full picture (`avatar_full_data`, a PNG, JPEG or WebP).
    enum class ArtworkField { Square, Full };
    // Channel artwork: Base64 text decoded strictly, in a format the field takes. Null
    // while it is being decoded (the first ask starts that), and for text that is
    // invalid, unreadable or over the bounds of session/profile_photo.h; either outcome
    // is kept, so the text is decoded once. Kept scaled down to ARTWORK_SIDE.
    QPixmap artwork(const QString& base64, ArtworkField field);
    bool artwork_pending(const QString& base64, ArtworkField field) const;
    // Whether no artwork is being decoded.
    bool artwork_settled() const { return artwork_pending_.isEmpty(); }
    // Called on the UI thread after a turn in which decoded artwork was kept.
    void set_artwork_listener(std::function<void()> listener);
    // How many decodes of artwork were started (each text once while it stays cached).
    int artwork_decodes() const { return artwork_decodes_; }
    // A keyed hash of artwork text. A 2 MiB picture is 2.8 million characters, which the
    // views would hash at every paint: a large text's hash is remembered by its buffer,
    // which is kept while remembered so that no other text can come to use it.
    quint64 artwork_text_hash(const QString& text) const;

    // The initials disc of the station avatar at size x size.
    QIcon initials_icon(const QString& initials, int size);
    // The channel's "#DBEAFE" initials square at size x size.
    QPixmap initials_square(const QString& initials, int size);
    QIcon brand_icon(int size);
    QPixmap brand_pixmap(int size);

    // A composite icon made by `make` once per key (friend presence icons).
    QIcon composite(const QString& key, const std::function<QIcon()>& make);

    // An asset picture (SVG or bitmap) rendered at `size` logical pixels and the pixel
    // ratio; null when the file is missing.
    static QPixmap asset(const QString& path, const QSize& size, double ratio);
    static bool asset_exists(const QString& path);

    static constexpr int PHOTO_SIDE = 512;
    // The largest side channel artwork is kept at: beyond what any view draws (the
    // 210 x 160 preview at twice the pixels), so a 4096-pixel picture fits the cache.
    static constexpr int ARTWORK_SIDE = 512;

private:
    // Artwork texts are known by a keyed hash and their length: a key of its own would
    // keep megabytes of text alive for each refused picture.
    struct ArtworkKey {
        quint64 hash = 0;
        qsizetype size = 0;
        ArtworkField field = ArtworkField::Square;
        friend bool operator==(const ArtworkKey& a, const ArtworkKey& b)
        {
            return a.hash == b.hash && a.size == b.size && a.field == b.field;
        }
        friend size_t qHash(const ArtworkKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.hash, key.size, static_cast<int>(key.field));
        }
    };
    class ArtworkDecoder;
    ArtworkKey artwork_key(const QString& base64, ArtworkField field) const;
    void artwork_decoded(const ArtworkKey& key, const QImage& image);

    struct Photo {
        QPixmap pixmap;
        QIcon icon;
    };
    const Photo* photo_entry(const QString& path);
    // The file's path, size and modification time; empty when it is not a file.
    static QString photo_key(const QString& path);
    const Photo* insert_photo(const QString& path, const QString& key, QImage image);

    QCache<QString, Photo> photos_;  // cost in KiB
    QHash<QString, QString> photo_key_of_path_;
    quint64 artwork_seed_ = 0;
    struct TextHash {
        QString text;
        quint64 hash = 0;
    };
    mutable QHash<const QChar*, TextHash> text_hashes_;
    mutable qsizetype text_hash_chars_ = 0;
    QCache<ArtworkKey, QPixmap> artwork_;  // cost in KiB; a refused text is a null pixmap
    QSet<ArtworkKey> artwork_pending_;
    int artwork_decodes_ = 0;
    std::function<void()> artwork_listener_;
    bool artwork_listener_queued_ = false;
    std::unique_ptr<QObject> artwork_inbox_;  // on the UI thread: decoded artwork is posted to it
    std::unique_ptr<ArtworkDecoder> artwork_decoder_;  // made at the first decode
    QHash<QString, QIcon> initials_icons_;
    QHash<QString, QPixmap> initials_squares_;
    QHash<int, QPixmap> brand_;
    QHash<QString, QIcon> composites_;
};

}  // namespace tarvex
