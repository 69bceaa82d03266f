#include "channels/ui/avatar_pictures.h"

#include "channels/avatar_rules.h"
#include "session/profile_photo.h"
#include "session/ui/brand.h"
#include "session/ui_thread.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace tarvex {

namespace {
constexpr int kPhotoCacheKiB = 128 * 1024;
constexpr int kArtworkCacheKiB = 32 * 1024;
constexpr int kCompositeLimit = 4096;
// Texts from this long have their hash remembered, up to this many characters in all.
constexpr qsizetype kRememberedHashFrom = 16 * 1024;
constexpr qsizetype kRememberedHashChars = 16 * 1024 * 1024;

// The bold font of drawn initials: `pixel_size` or, where their ink would not fit, the
// largest smaller size whose ink does, measured on the picture they are drawn on.
QFont fitted_initials_font(QFont font, const QString& initials, int pixel_size, const QPaintDevice* device,
                           const std::function<bool(const QSizeF&)>& fits)
{
    font.setBold(true);
    for (int size = std::max(1, pixel_size); size > 1; --size) {
        font.setPixelSize(size);
        if (fits(QFontMetricsF(font, device).tightBoundingRect(initials).size())) {
            return font;
        }
    }
    font.setPixelSize(1);
    return font;
}

// Draws the initials with their ink, not their line box, centred on the area: capitals
// sit in the middle of the circle whatever the font's ascent and descent.
void draw_initials_centred(QPainter& painter, const QRectF& area, const QString& initials)
{
    const QRectF ink = QFontMetricsF(painter.font(), painter.device()).tightBoundingRect(initials);
    painter.drawText(area.center() - ink.center(), initials);
}

int cost_kib(const QPixmap& pixmap)
{
    return std::max(1, static_cast<int>(static_cast<qint64>(pixmap.width()) * pixmap.height() * 4 / 1024));
}

// The picture of artwork text as the cache keeps it; null when there is none to show.
QImage decoded_artwork(const QString& base64, PictureFormats formats, const std::atomic<bool>* cancelled)
{
    // Latin-1 turns characters outside it into "?", which the strict decoding refuses.
    const auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) {
        return QImage();
    }
    QImage image = decode_bounded_image(*bytes, formats, cancelled);
    if (image.isNull()) {
        return image;
    }
    const int side = AvatarPictureCache::ARTWORK_SIDE;
    if (image.width() > side || image.height() > side) {
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The UI thread only wraps it in a pixmap.
    return pixmap_ready_image(std::move(image));
}
}  // namespace

// One thread decoding artwork in the order asked, as downloaded photos are checked on
// theirs. Each picture reaches the cache through its inbox, queued to the UI thread.
class AvatarPictureCache::ArtworkDecoder {
public:
    explicit ArtworkDecoder(AvatarPictureCache* cache) : cache_(cache)
    {
        pool_.setMaxThreadCount(1);
        pool_.setObjectName(QStringLiteral("TarvexArtwork"));
    }
    // The decodes not begun are dropped; the one in hand stops at its next read. Its
    // report, if posted, is dropped with the inbox after this.
    ~ArtworkDecoder()
    {
        cancelled_.store(true);
        pool_.clear();
        pool_.waitForDone();
    }
    ArtworkDecoder(const ArtworkDecoder&) = delete;
    ArtworkDecoder& operator=(const ArtworkDecoder&) = delete;

    void decode(const ArtworkKey& key, const QString& base64, PictureFormats formats)
    {
        // `cache_` and its inbox outlive the task: the cache destroys this first.
        pool_.start([this, key, base64, formats]() {
            const QImage image = decoded_artwork(base64, formats, &cancelled_);
            if (cancelled_.load()) {
                return;
            }
            AvatarPictureCache* cache = cache_;
            QMetaObject::invokeMethod(
                cache->artwork_inbox_.get(), [cache, key, image]() { cache->artwork_decoded(key, image); },
                Qt::QueuedConnection);
        });
    }

private:
    AvatarPictureCache* const cache_;
    std::atomic<bool> cancelled_{false};
    QThreadPool pool_;
};

AvatarPictureCache::AvatarPictureCache()
    : artwork_seed_(QRandomGenerator::system()->generate64()), artwork_inbox_(std::make_unique<QObject>())
{
    photos_.setMaxCost(kPhotoCacheKiB);
    artwork_.setMaxCost(kArtworkCacheKiB);
}

AvatarPictureCache::~AvatarPictureCache()
{
    // The decoder's thread posts to the inbox: it ends before the inbox goes.
    artwork_decoder_.reset();
    artwork_inbox_.reset();
}

const AvatarPictureCache::Photo* AvatarPictureCache::photo_entry(const QString& path)
{
    if (path.trimmed().isEmpty()) {
        return nullptr;
    }
    const QString key = photo_key(path);
    if (key.isEmpty()) {
        return nullptr;
    }
    if (const Photo* cached = photos_.object(key)) {
        return cached;
    }
    return insert_photo(path, key, load_bounded_image(path));
}

QString AvatarPictureCache::photo_key(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        return QString();
    }
    return path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n')
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

const AvatarPictureCache::Photo* AvatarPictureCache::insert_photo(const QString& path, const QString& key, QImage image)
{
    auto* entry = new Photo;
    if (!image.isNull()) {
        if (image.width() > PHOTO_SIDE || image.height() > PHOTO_SIDE) {
            image = image.scaled(PHOTO_SIDE, PHOTO_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // A photo written off the UI thread comes ready to wrap; one read here is made ready here.
        if (!is_pixmap_ready(image)) {
            image = pixmap_ready_image(std::move(image));
        }
        entry->pixmap = QPixmap::fromImage(image, Qt::NoOpaqueDetection);
        entry->icon = QIcon(entry->pixmap);
    }
    const QString previous = photo_key_of_path_.value(path);
    if (!previous.isEmpty() && previous != key) {
        photos_.remove(previous);
    }
    photo_key_of_path_.insert(path, key);
    const int cost = entry->pixmap.isNull() ? 1 : cost_kib(entry->pixmap);
    photos_.insert(key, entry, cost);
    return photos_.object(key);
}

void AvatarPictureCache::put_photo(const QString& path, const QImage& image)
{
    forget_photo(path);
    const QString key = photo_key(path);
    if (!key.isEmpty()) {
        insert_photo(path, key, image);
    }
}

QPixmap AvatarPictureCache::photo(const QString& path)
{
    const Photo* entry = photo_entry(path);
    return entry ? entry->pixmap : QPixmap();
}

QIcon AvatarPictureCache::photo_icon(const QString& path)
{
    const Photo* entry = photo_entry(path);
    return entry ? entry->icon : QIcon();
}

void AvatarPictureCache::forget_photo(const QString& path)
{
    const QString key = photo_key_of_path_.take(path);
    if (!key.isEmpty()) {
        photos_.remove(key);
    }
    composites_.clear();
}

quint64 AvatarPictureCache::artwork_text_hash(const QString& text) const
{
    const auto hash = [this](const QString& of) {
        return static_cast<quint64>(qHash(QStringView(of), static_cast<size_t>(artwork_seed_)));
    };
    if (text.size() < kRememberedHashFrom) {
        return hash(text);
    }
    // A shared buffer never changes: a change to any copy of it makes that copy one of its own.
    const auto found = text_hashes_.constFind(text.constData());
    if (found != text_hashes_.constEnd() && found->text.size() == text.size()) {
        return found->hash;
    }
    if (text_hash_chars_ + text.size() > kRememberedHashChars) {
        text_hashes_.clear();
        text_hash_chars_ = 0;
    }
    const quint64 made = hash(text);
    text_hashes_.insert(text.constData(), TextHash{text, made});
    text_hash_chars_ += text.size();
    return made;
}

AvatarPictureCache::ArtworkKey AvatarPictureCache::artwork_key(const QString& base64, ArtworkField field) const
{
    return ArtworkKey{artwork_text_hash(base64), base64.size(), field};
}

QPixmap AvatarPictureCache::artwork(const QString& base64, ArtworkField field)
{
    if (base64.isEmpty()) {
        return QPixmap();
    }
    const ArtworkKey key = artwork_key(base64, field);
    if (const QPixmap* cached = artwork_.object(key)) {
        return *cached;
    }
    if (!artwork_pending_.contains(key)) {
        // Decoding a picture from outside took seconds of the UI thread (a PNG bomb, a
        // large progressive JPEG): it shows once decoded, the drawn picture until then.
        if (!artwork_decoder_) {
            artwork_decoder_ = std::make_unique<ArtworkDecoder>(this);
        }
        artwork_pending_.insert(key);
        ++artwork_decodes_;
        artwork_decoder_->decode(key, base64,
                                 field == ArtworkField::Square ? CHANNEL_SQUARE_FORMATS : CHANNEL_PICTURE_FORMATS);
    }
    return QPixmap();
}

bool AvatarPictureCache::artwork_pending(const QString& base64, ArtworkField field) const
{
    return !base64.isEmpty() && !artwork_pending_.isEmpty() && artwork_pending_.contains(artwork_key(base64, field));
}

void AvatarPictureCache::set_artwork_listener(std::function<void()> listener)
{
    artwork_listener_ = std::move(listener);
}

void AvatarPictureCache::artwork_decoded(const ArtworkKey& key, const QImage& image)
{
    artwork_pending_.remove(key);
    QPixmap picture;
    if (!image.isNull()) {
        picture = QPixmap::fromImage(image, is_pixmap_ready(image) ? Qt::NoOpaqueDetection : Qt::AutoColor);
    }
    artwork_.insert(key, new QPixmap(picture), picture.isNull() ? 1 : cost_kib(picture));
    // Pictures decoded close together reach the views in one go.
    if (artwork_listener_ && !artwork_listener_queued_) {
        artwork_listener_queued_ = true;
        QTimer::singleShot(0, artwork_inbox_.get(), [this]() {
            Q_ASSERT(on_ui_thread());
            artwork_listener_queued_ = false;
            if (artwork_listener_) {
                artwork_listener_();
            }
        });
    }
}

QIcon AvatarPictureCache::initials_icon(const QString& initials, int size)
{
    const QString key = initials + QLatin1Char('\n') + QString::number(size);
    const auto cached = initials_icons_.constFind(key);
    if (cached != initials_icons_.constEnd()) {
        return *cached;
    }
    QPixmap canvas(size, size);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(QStringLiteral("#bfdbfe")));
        painter.setBrush(QColor(QStringLiteral("#eff6ff")));
        painter.drawEllipse(QRect(0, 0, size - 1, size - 1));
        const QSizeF room(size * AVATAR_INITIALS_WIDTH, size * AVATAR_INITIALS_HEIGHT);
        painter.setFont(fitted_initials_font(painter.font(), initials, std::max(8, static_cast<int>(size * 0.38)),
                                             &canvas, [room](const QSizeF& ink) {
                                                 return ink.width() <= room.width() && ink.height() <= room.height();
                                             }));
        painter.setPen(QColor(QStringLiteral("#1d4ed8")));
        draw_initials_centred(painter, QRectF(0, 0, size, size), initials);
    }
    const QIcon icon(canvas);
    initials_icons_.insert(key, icon);
    return icon;
}

QPixmap AvatarPictureCache::initials_square(const QString& initials, int size)
{
    const QString key = initials + QLatin1Char('\n') + QString::number(size);
    const auto cached = initials_squares_.constFind(key);
    if (cached != initials_squares_.constEnd()) {
        return *cached;
    }
    QPixmap canvas(size, size);
    canvas.fill(QColor(QStringLiteral("#DBEAFE")));
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        const double factor = initials.size() > 2 ? 0.52 : 0.68;
        // Tables show the square as a circle: the initials fit the circle inside it.
        const double span = size * ROUND_INITIALS_SPAN;
        painter.setFont(fitted_initials_font(painter.font(), initials, std::max(22, static_cast<int>(size * factor)),
                                             &canvas, [span](const QSizeF& ink) {
                                                 return std::hypot(ink.width(), ink.height()) <= span;
                                             }));
        painter.setPen(QColor(QStringLiteral("#1D4ED8")));
        draw_initials_centred(painter, QRectF(0, 0, size, size), initials);
    }
    initials_squares_.insert(key, canvas);
    return canvas;
}

QPixmap AvatarPictureCache::brand_pixmap(int size)
{
    auto found = brand_.constFind(size);
    if (found == brand_.constEnd()) {
        found = brand_.insert(size, _build_brand_pixmap(size));
    }
    return *found;
}

QIcon AvatarPictureCache::brand_icon(int size)
{
    return QIcon(brand_pixmap(size));
}

QIcon AvatarPictureCache::composite(const QString& key, const std::function<QIcon()>& make)
{
    const auto cached = composites_.constFind(key);
    if (cached != composites_.constEnd()) {
        return *cached;
    }
    if (composites_.size() >= kCompositeLimit) {
        composites_.clear();
    }
    const QIcon icon = make();
    composites_.insert(key, icon);
    return icon;
}

bool AvatarPictureCache::asset_exists(const QString& path)
{
    static QHash<QString, bool> known;
    if (path.isEmpty()) {
        return false;
    }
    auto found = known.constFind(path);
    if (found == known.constEnd()) {
        found = known.insert(path, QFileInfo::exists(path));
    }
    return *found;
}

QPixmap AvatarPictureCache::asset(const QString& path, const QSize& size, double ratio)
{
    static QHash<QString, QPixmap> rendered;
    if (!asset_exists(path) || size.isEmpty()) {
        return QPixmap();
    }
    const QString key = path + QLatin1Char('\n') + QString::number(size.width()) + QLatin1Char('x')
                        + QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio);
    auto found = rendered.constFind(key);
    if (found == rendered.constEnd()) {
        found = rendered.insert(key, QIcon(path).pixmap(size, ratio));
    }
    return *found;
}

}  // namespace tarvex
