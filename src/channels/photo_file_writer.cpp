#include "channels/photo_file_writer.h"

#include "session/profile_photo.h"
#include "voice/part_file_writer.h"

#include <QFile>
#include <exception>

namespace tarvex {

PhotoFileWriter::PhotoFileWriter(int shown_side, QObject* parent) : QObject(parent), shown_side_(shown_side)
{
    pool_.setMaxThreadCount(1);  // in the order asked: a newer photo of a station lands last
    pool_.setObjectName(QStringLiteral("TarvexPhotoWrites"));
}

PhotoFileWriter::~PhotoFileWriter()
{
    // Before QObject's own destructor, which drops the reports still queued for this object.
    pool_.waitForDone();
}

void PhotoFileWriter::write(const QString& callsign, const QString& path, const QByteArray& png)
{
    // `this` outlives the task: the destructor waits for the pool before QObject's own.
    pool_.start([this, callsign, path, png] {
        // Checked before anything is written, so no unreadable file is left behind.
        QImage picture = decode_profile_photo(png);
        if (picture.isNull()) {
            return;
        }
        try {
            write_through_part_file(path, [&png](QFile& file) { write_all(file, png); });
        } catch (const std::exception&) {
            return;
        }
        if (picture.width() > shown_side_ || picture.height() > shown_side_) {
            picture = picture.scaled(shown_side_, shown_side_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // The UI thread only wraps it in a pixmap.
        picture = pixmap_ready_image(std::move(picture));
        QMetaObject::invokeMethod(
            this, [this, callsign, path, picture] { emit written(callsign, path, picture); }, Qt::QueuedConnection);
    });
}

void PhotoFileWriter::wait()
{
    pool_.waitForDone();
}

}  // namespace tarvex
