#include "channels/photo_file_writer.h"

#include "session/profile_photo.h"
#include "voice/part_file_writer.h"

#include <QFile>
#include <exception>

namespace tarvex {

PhotoFileWriter::PhotoFileWriter(QObject* parent) : QObject(parent)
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
        if (decode_profile_photo(png).isNull()) {
            return;
        }
        try {
            write_through_part_file(path, [&png](QFile& file) { write_all(file, png); });
        } catch (const std::exception&) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, callsign, path] { emit written(callsign, path); }, Qt::QueuedConnection);
    });
}

void PhotoFileWriter::wait()
{
    pool_.waitForDone();
}

}  // namespace tarvex
