#pragma once
// The disk work of the recording store, on an explicit archive location: finishing a
// recording into its file and row, deleting recordings, the cleanup pass and the
// reconcile at start. Calls without an index open their own connection; callable
// from any thread.

#include "voice/recording_index.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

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

// Writes the recording's file into its day folder (synced, then renamed into place)
// and returns the row that describes it, without adding it to the index; does nothing
// for a recording without packets (empty id). Throws RecordingFileError.
RecordingRow write_recording_file(const ArchiveLocation& location, const ActiveRecording& recording);

// write_recording_file, then adds the row in a transaction of its own. The file is in
// place before its row, so a crash between the two leaves a file that
// reconcile_archive() lists again, never a row without its file.
RecordingRow finish_recording(const ArchiveLocation& location, const ActiveRecording& recording);

// Deletes files and rows of the ids; returns the ids whose file could not be removed,
// including those whose stored path lies outside the root. Throws RecordingFileError.
QStringList delete_archived_recordings(const ArchiveLocation& location, const QStringList& recording_ids);
// The same on an index inside a write transaction, which the caller commits.
QStringList delete_archived_recordings(RecordingIndex& index, const ArchiveLocation& location,
                                       const QStringList& recording_ids);

// One cleanup pass at wall time `now_ms`. Rows whose path lies outside the root are
// neither counted nor removed. Throws RecordingFileError.
void cleanup_archive(const ArchiveLocation& location, qint64 retention_days, qint64 maximum_bytes, qint64 now_ms);
// The same on an idle index (Access::Idle), in transactions of its own.
void cleanup_archive(RecordingIndex& index, const ArchiveLocation& location, qint64 retention_days,
                     qint64 maximum_bytes, qint64 now_ms);

// Mends what a crash may leave in the day folders, in steps, so that the worker can take
// its commands between them and the list fills as it goes: a recording file (".ogg",
// ".wav") without a row gets one back, its duration and size read from the file and its
// start, station and direction from its name where the name holds them (a file that
// cannot be read is left and logged); a ".part" temporary is removed. Only files last
// changed before `adopt_before_ms` (real wall time) are listed and only temporaries
// older than `started_ms` removed, so another writer's work in progress is left alone
// while a rebuild in the middle of a run lists this run's recordings. A few lines per
// kind of finding are logged, then one summary at the end.
class ArchiveReconcile {
public:
    // Asked before each day folder is listed and before each file is read, with the files
    // read so far and of how many (0 while listing); false ends the step there, and the
    // rows of the files already read are still added.
    using Progress = std::function<bool(qsizetype done, qsizetype total)>;

    ArchiveReconcile(const ArchiveLocation& location, qint64 adopt_before_ms, qint64 started_ms,
                     Progress progress = {});

    // The first step lists the files without rows (and removes stale temporaries); each
    // later one reads up to `max_files` of them, or as many as `budget` allows, and adds
    // their rows in one transaction on the idle `index`. Returns true while files remain.
    // A listing that `progress` ended lists only the folders it reached; the reconcile is
    // then abandoned, and the next one lists every file still without a row.
    // Does nothing when the root does not exist. Throws RecordingFileError.
    bool step(RecordingIndex& index, qsizetype max_files = 1000,
              std::chrono::milliseconds budget = std::chrono::milliseconds(100));

    bool listed() const { return listed_; }
    qsizetype total() const { return pending_.size(); }
    qsizetype done() const { return next_; }
    qsizetype added() const { return added_; }

private:
    void list(RecordingIndex& index);
    void log_summary() const;
    bool go_on() const { return !progress_ || progress_(next_, pending_.size()); }

    ArchiveLocation location_;
    Progress progress_;
    qint64 adopt_before_ms_;
    qint64 started_ms_;
    QElapsedTimer clock_;
    bool listed_ = false;
    QFileInfoList pending_;  // files without rows, in folder and name order
    qsizetype next_ = 0;
    qsizetype added_ = 0;
    qsizetype unreadable_ = 0;
    qsizetype refused_ = 0;
    qsizetype removed_ = 0;
};

// Moves a damaged index out of the way with its write-ahead log, shared memory and
// rollback journal, keeping them beside it as "<name>-damaged-<local time>.db" (and
// "-wal", "-shm", "-journal"), so a new index can be made at its path. Returns the
// new file name. Throws RecordingFileError; a companion that cannot be moved stops
// the move before the index itself goes.
QString move_index_aside(const QString& database_path, const QDateTime& now);

// The first `count` code points of `text`, never splitting a surrogate pair.
QString left_code_points(const QString& text, qsizetype count);

}  // namespace tarvex
