#include "channels/channel_browser_pictures.h"

#include "session/profile_photo.h"

#include <QByteArray>
#include <QThread>

namespace tarvex {

namespace {
// Base64 decoded strictly, as the window's picture cache does.
QImage decoded(const QString& base64, PictureFormats formats)
{
    if (base64.isEmpty()) {
        return QImage();
    }
    const auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) {
        return QImage();
    }
    const QImage image = decode_bounded_image(*bytes, formats);
    if (image.isNull()) {
        return image;
    }
    // The format a pixmap holds, so the scaled pixels are those a pixmap would give.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}
}  // namespace

ChannelArtworkImages channel_browser_artwork(const QVariantMap& channel, int thumbnail_side, const QSize& master_size)
{
    const QString small = channel.value(QStringLiteral("avatar_data")).toString();
    const QString full = channel.value(QStringLiteral("avatar_full_data")).toString();
    // Each field in the formats it takes: the square is a PNG.
    const QImage small_image = decoded(small, CHANNEL_SQUARE_FORMATS);
    const QImage full_image = full.isEmpty() || (full == small && !small_image.isNull())
                                  ? small_image
                                  : decoded(full, CHANNEL_PICTURE_FORMATS);
    ChannelArtworkImages made;
    const QImage& icon = small_image.isNull() ? full_image : small_image;
    if (!icon.isNull() && thumbnail_side > 0) {
        made.thumbnail = icon.scaled(thumbnail_side, thumbnail_side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (!full_image.isNull() && !master_size.isEmpty()) {
        made.master = full_image.scaled(master_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return made;
}

namespace {
// Lives on the maker's thread; its answers cross to the maker's thread queued.
class ArtworkWorker : public QObject {
    Q_OBJECT
signals:
    void made(int row, const QImage& thumbnail, const QImage& master);
};
}  // namespace

ChannelBrowserPictureMaker::ChannelBrowserPictureMaker(int thumbnail_side, const QSize& master_size,
                                                       double thumbnail_ratio, QObject* parent)
    : QObject(parent),
      thread_(new QThread),
      thumbnail_side_(thumbnail_side),
      master_size_(master_size),
      thumbnail_ratio_(thumbnail_ratio)
{
    auto* worker = new ArtworkWorker;
    worker_ = worker;
    thread_->setObjectName(QStringLiteral("TarvexBrowserPictures"));
    worker->moveToThread(thread_);
    connect(worker, &ArtworkWorker::made, this, &ChannelBrowserPictureMaker::made, Qt::QueuedConnection);
    // The thread ends on its own after the picture in hand, so a closing browser never
    // waits for a large picture's decoding.
    connect(thread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
    thread_->start(QThread::LowPriority);
}

ChannelBrowserPictureMaker::~ChannelBrowserPictureMaker()
{
    disconnect(worker_, nullptr, this, nullptr);
    thread_->requestInterruption();
    thread_->quit();
}

void ChannelBrowserPictureMaker::make(const QList<Job>& jobs)
{
    // One event per picture, so an interrupted thread stops after the one in hand.
    auto* worker = static_cast<ArtworkWorker*>(worker_);
    for (const Job& job : jobs) {
        QMetaObject::invokeMethod(
            worker,
            [worker, job, side = thumbnail_side_, size = master_size_, ratio = thumbnail_ratio_]() {
                if (QThread::currentThread()->isInterruptionRequested()) {
                    return;
                }
                ChannelArtworkImages images = channel_browser_artwork(job.channel, side, size);
                // Converted here: on the UI thread each picture's conversion took 10-14 ms.
                images.thumbnail = pixmap_ready_image(std::move(images.thumbnail), ratio);
                images.master = pixmap_ready_image(std::move(images.master));
                emit worker->made(job.row, images.thumbnail, images.master);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace tarvex

#include "channel_browser_pictures.moc"
