#pragma once
// The disk work of the recording store, on an explicit archive location: finishing a
// recording into its file and row, deleting recordings and the cleanup pass. Each
// call opens its own index connection; callable from any thread.

#include "voice/recording_index.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvex {

struct ArchiveLocation {
    QString root;           // absolute, normalised
    QString database_path;  // root joined with "recordings.db"

    static ArchiveLocation at(const QString& normalised_root);
};

struct ActiveRecording {
    QString direction;
    QString station;
    QString channel_id;
    QString channel_name;
    QDateTime started;  // local time, whole seconds
    QString codec;      // "", then the codec of the latest packet
    QList<QByteArray> packets;
};

// Writes the recording's file into its day folder and adds its row; does nothing for a
// recording without packets. Returns the new row (empty id when nothing was written).
// Throws RecordingFileError.
RecordingRow finish_recording(const ArchiveLocation& location, const ActiveRecording& recording);

// Deletes files and rows of the ids; returns the ids whose file could not be removed,
// including those whose stored path lies outside the root. Throws RecordingFileError.
QStringList delete_archived_recordings(const ArchiveLocation& location, const QStringList& recording_ids);

// One cleanup pass at wall time `now_ms`. Rows whose path lies outside the root are
// neither counted nor removed. Throws RecordingFileError.
void cleanup_archive(const ArchiveLocation& location, qint64 retention_days, qint64 maximum_bytes, qint64 now_ms);

// The first `count` code points of `text`, never splitting a surrogate pair.
QString left_code_points(const QString& text, qsizetype count);

}  // namespace tarvex
