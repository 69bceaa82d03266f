#pragma once
// The window's memory cache of avatar and channel pictures. Photos are kept by path,
// size and modification time, channel artwork by its data, drawn initials by text and
// size, and asset pictures (flags, icons) once per file, size and pixel ratio, so that
// painting and row refills never read or decode a file twice.

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <functional>

namespace tarvex {

class AvatarPictureCache {
public:
    AvatarPictureCache();

    // The photo in the file; null when it is missing or unreadable. Photos larger
    // than PHOTO_SIDE are kept scaled down to it.
    QPixmap photo(const QString& path);
    QIcon photo_icon(const QString& path);
    // Forgets what is known of a file that was just written.
    void forget_photo(const QString& path);
    // The same, keeping `image` as the picture of the file just written (decoded where
    // it was written, off the UI thread).
    void put_photo(const QString& path, const QImage& image);

    // Channel artwork: Base64 text decoded strictly; null when invalid or unreadable.
    QPixmap artwork(const QString& base64);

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

private:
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
    QCache<QString, QPixmap> artwork_;
    QHash<QString, QIcon> initials_icons_;
    QHash<QString, QPixmap> initials_squares_;
    QHash<int, QPixmap> brand_;
    QHash<QString, QIcon> composites_;
};

}  // namespace tarvex
