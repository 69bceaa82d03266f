#pragma once
// Copies of recording files and the merge of several recordings into one file with
// 400 ms of silence between them. Free functions, callable from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace tarvex {

inline const QString RECORDING_EXPORT_THREAD_NAME = QStringLiteral("TarvexRecordingExport");
inline constexpr int MERGE_FILLER_PACKETS = 20;  // 20 x 20 ms between two recordings
// One 20 ms Opus frame of silence (TOC of a 20 ms SILK frame, then an empty frame).
inline const QByteArray OPUS_SILENT_PACKET = QByteArrayLiteral("\xF8\xFF\xFE");

// Copies `source` to `destination` through a ".part" file, keeping its modification
// and access times; an old file of that name stays whole when the copy fails.
// Throws RecordingFileError.
void copy_recording_file(const QString& source, const QString& destination);

// Writes the recordings at `relative_paths` under `root`, in this order, as one new
// WAV (`wav`) or Ogg Opus file at `destination`. A path outside the root counts as
// missing. Refuses a destination that is one of the sources and a WAV whose data would
// not fit its header's 32-bit sizes, both before anything is read. Throws
// RecordingFileError or InvalidRecordingError; the destination is then left as it was.
void merge_recordings(const QString& root, const QStringList& relative_paths, const QString& destination, bool wav);

// Runs merge_recordings on its own thread "TarvexRecordingExport", which does not keep
// the program alive; merges run one after the other. `done` runs on that thread with
// the destination and true, or the error text and false.
void start_recording_merge(const QString& root, const QStringList& relative_paths, const QString& destination,
                           bool wav, std::function<void(const QString& detail, bool success)> done);

}  // namespace tarvex
