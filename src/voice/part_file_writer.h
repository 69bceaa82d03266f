#pragma once
// Writes a file through a private temporary beside it and renames it over the
// target, so the target is always either the complete old file or the complete new one.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

namespace tarvex {

// Creates the parent folder with its ancestors, opens a new temporary file named
// "<path>.<random>.part", lets `write_body` fill it, syncs its data to the disk
// and renames it over `path`,
// replacing a file of that name. Throws RecordingFileError; a temporary written
// so far stays where it is and `path` is left untouched.
void write_through_part_file(const QString& path, const std::function<void(QFile&)>& write_body);

// Writes all bytes or throws RecordingFileError.
void write_all(QFile& file, const char* data, qint64 size);
inline void write_all(QFile& file, const QByteArray& bytes)
{
    write_all(file, bytes.constData(), bytes.size());
}

}  // namespace tarvex
