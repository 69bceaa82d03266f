#pragma once
// The SQLite index of the recording archive ("recordings.db" at the root). One
// RecordingIndex is one connection, never shared between threads: either opened
// for one operation in one transaction, or (Access::Idle) kept open by the
// recording worker with its insert prepared once, one transaction per batch.

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvex {

// One row of the table `recordings`.
struct RecordingRow {
    QString recording_id;  // 32 lower-case hex digits
    QString started_at;    // YYYY-MM-DDTHH:MM:SS+HH:MM
    QString station;
    QString direction;     // "RX" or "TX"
    QString channel_id;
    QString channel_name;
    qint64 duration_ms = 0;
    qint64 size_bytes = 0;
    QString file_path;     // relative to the root
    QString notes;

    bool operator==(const RecordingRow&) const = default;
};

inline constexpr int RECORDING_DATABASE_BUSY_TIMEOUT_MS = 10000;

class RecordingIndex {
public:
    enum class Access { Read, Write, Idle };
    enum class Check { None, Quick };

    // Creates `root` with its ancestors, opens `database_path` (10 s busy time-out),
    // switches to WAL, with Check::Quick runs SQLite's quick check, creates the table and
    // its started_at index when missing and begins a transaction (BEGIN IMMEDIATE for
    // writes, so a writer waits for the lock up front; none for Idle). Throws
    // RecordingFileError: Kind::Damaged for an index that is not a sound database,
    // Kind::Unwritable when the folder or file refuses writes, Kind::Full when the disk has no
    // room for it to open or grow. Once `give_up` is set, a wait for a lock held by another
    // connection ends at once (the call fails as busy), so a closing worker is not held up.
    RecordingIndex(const QString& root, const QString& database_path, Access access, Check check = Check::None,
                   const std::atomic<bool>* give_up = nullptr);
    // Rolls back unless commit() was called.
    ~RecordingIndex();
    RecordingIndex(const RecordingIndex&) = delete;
    RecordingIndex& operator=(const RecordingIndex&) = delete;

    // Begins a transaction on an idle connection (Read or Write as above).
    void begin(Access access);
    void commit();
    // Rolls back an open transaction; the connection stays usable.
    void rollback();

    void insert(const RecordingRow& row);
    // Every row ordered by the started_at text, ties by insertion order.
    QList<RecordingRow> rows(bool newest_first);
    // The file_path of the row, or nothing when no row has that id.
    std::optional<QString> file_path(const QString& recording_id);
    void remove(const QString& recording_id);
    void set_notes(const QString& recording_id, const QString& notes);
    // The file_path of every row.
    QSet<QString> file_paths();
    // Throws RecordingFileError (Kind::Damaged) unless SQLite's quick check finds the
    // index sound; it reads every page but skips the costly cross-checks.
    void quick_check();

    // Every row, newest first, of an index that may not be written to (a read-only
    // folder or file system): nothing is created beside it. Empty when it does not
    // exist. Throws RecordingFileError.
    static QList<RecordingRow> rows_read_only(const QString& database_path);

private:
    struct ImmutableTag {};
    RecordingIndex(const QString& database_path, ImmutableTag);

    void exec(const char* sql);
    // SQLite's busy handler: waits up to the busy time-out, or until `give_up_` is set.
    static int wait_while_busy(void* index, int attempts);

    sqlite3* db_ = nullptr;
    const std::atomic<bool>* give_up_ = nullptr;
    std::chrono::steady_clock::time_point busy_since_;
    sqlite3_stmt* insert_ = nullptr;  // prepared on first use, kept with the connection
    bool in_transaction_ = false;
};

}  // namespace tarvex

Q_DECLARE_METATYPE(tarvex::RecordingRow)
