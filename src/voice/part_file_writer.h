#pragma once
// Writes a file through a private temporary beside it and renames it over the
// target, so the target is always either the complete old file or the complete new one.

#include "voice/recording_errors.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

namespace tarvex {

// Creates the parent folder with its ancestors, opens a new temporary file named
// "<path>.<random>.part", lets `write_body` fill it, syncs its data to the disk
// and renames it over `path`,
// replacing a file of that name. Throws RecordingFileError; the temporary is then
// removed and `path` is left untouched (a temporary cut off by a crash stays, for the
// next reconcile).
void write_through_part_file(const QString& path, const std::function<void(QFile&)>& write_body);

// The error of a failed file operation: "<action>: <cause>", the cause named from
// `error_number` (errno; `fallback` when it is 0), unwritable for a refused write.
RecordingFileError os_file_error(const QString& action, int error_number, const QString& fallback);

// Writes all bytes or throws RecordingFileError.
void write_all(QFile& file, const char* data, qint64 size);
inline void write_all(QFile& file, const QByteArray& bytes)
{
    write_all(file, bytes.constData(), bytes.size());
}

}  // namespace tarvex
