#pragma once
// The local archive of transmissions: one Ogg Opus or WAV file per recording in a
// folder per day, and one row per recording in "recordings.db" at the root.
//
// Threads: start/packet/stop/cleanup/configure only put commands into a bounded
// queue read by the "TarvexRecorder" worker, which alone owns the active recording
// and does the disk work; they never wait. rows/update_notes/delete_recordings run on
// the caller's thread on a connection of their own. The worker co-owns the shared
// state; close() always joins it, so nothing of the recorder runs on into the
// program's exit.
//
// The worker keeps one index connection per archive location with its insert
// prepared once. A finished recording's file is synced and renamed into place first;
// the rows of the recordings finished while commands keep coming are committed
// together, once the queue is empty (or before a cleanup, a move or the end; under
// a steady flood at 500 rows or after 250 ms). When
// it starts (and after a move) the worker reconciles the archive: files a crash left
// without a row get one back, stale ".part" temporaries go.
//
// An index that fails SQLite's quick check when the worker opens it, that an operation
// finds malformed, or that is a folder, is moved aside (kept, named with the time) and
// rebuilt from the files. A folder that refuses writes, or whose disk has no room for
// the index to open, is listed read-only.
//
// A full queue drops packets; the warning is one line a second at most, each counting
// the packets dropped since the line before.

#include "session/clock.h"
#include "voice/recording_index.h"
#include "voice/recording_status.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <thread>

namespace tarvex {

inline constexpr int RECORDING_QUEUE_LIMIT = 10000;
inline constexpr int RECORDING_CLOSE_WAIT_MS = 3000;
inline constexpr int RECORDING_NOTES_MAX_CHARS = 1000;

struct RecorderShared;

class LocalRecordingStore {
public:
    // `clock` stamps start times and cleanup passes; it is read only on the calling
    // threads, never by the worker.
    explicit LocalRecordingStore(const QString& root, const Clock& clock = system_clock());
    // Closes the store when close() was not called.
    ~LocalRecordingStore();
    LocalRecordingStore(const LocalRecordingStore&) = delete;
    LocalRecordingStore& operator=(const LocalRecordingStore&) = delete;

    // The archive folder and its index, as a matching pair.
    QString root() const;
    QString database_path() const;

    // Finishes the active recording, then moves the archive to `root`.
    void configure(const QString& root);
    // Finishes the active recording and opens a new one stamped now.
    void start(const QString& direction, const QString& station, const QString& channel_id,
               const QString& channel_name);
    // Adds a packet to the active recording; only non-empty "opus" or "pcm" packets
    // (codec trimmed, any case) are taken. A packet whose codec differs from the
    // recording's so far finishes it and continues in a new recording.
    void packet(const QByteArray& packet, const QString& codec);
    void stop();
    // Removes recordings older than `retention_days` (0: keep all ages), then the
    // oldest until the total is at most `maximum_bytes` (0: no limit).
    void cleanup(qint64 retention_days, qint64 maximum_bytes);
    // Finishes the active recording and ends the worker. The worker has `wait` for what
    // is queued and for a rebuild of the index under way; then the rebuild stops at the
    // next file (the next start lists the rest) and a wait for a locked index gives up
    // (the files are in place: the next start lists them). Returns once the worker has
    // ended.
    void close(std::chrono::milliseconds wait = std::chrono::milliseconds(RECORDING_CLOSE_WAIT_MS));

    // Every row, newest first; empty (and logged) when the index cannot be read.
    QList<RecordingRow> rows() const;
    // Stores the first 1000 characters of `notes`. Throws RecordingFileError.
    void update_notes(const QString& recording_id, const QString& notes);
    // Deletes the files and rows of the given recordings; returns the ids whose file
    // could not be removed (their rows stay). Throws RecordingFileError.
    QStringList delete_recordings(const QStringList& recording_ids);

    // Moves after every change of the index by this store (a recording or cleanup
    // committed by the worker, notes, a delete) and after a folder switch, so a reader
    // can tell that rows() may differ without reading it.
    quint64 change_count() const;

    // What the user should know about the archive: a damaged index kept aside and
    // rebuilt, a folder that refuses writes, why the latest recording was not saved.
    RecordingArchiveStatus status() const;

private:
    std::shared_ptr<RecorderShared> shared_;
    const Clock& clock_;
    std::thread worker_;
    bool closed_ = false;
};

}  // namespace tarvex
