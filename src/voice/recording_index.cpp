#include "voice/recording_index.h"

#include "voice/recording_errors.h"

#include <QDir>
#include <chrono>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace tarvex {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS recordings ("
    "recording_id TEXT PRIMARY KEY, "
    "started_at TEXT NOT NULL, "
    "station TEXT NOT NULL, "
    "direction TEXT NOT NULL, "
    "channel_id TEXT NOT NULL, "
    "channel_name TEXT NOT NULL, "
    "duration_ms INTEGER NOT NULL, "
    "size_bytes INTEGER NOT NULL, "
    "file_path TEXT NOT NULL, "
    "notes TEXT NOT NULL DEFAULT '')";

// The table is read newest first: without this index every read sorts the whole table.
constexpr const char* kCreateStartedIndex =
    "CREATE INDEX IF NOT EXISTS recordings_started_at ON recordings (started_at)";

constexpr const char* kColumns =
    "recording_id, started_at, station, direction, channel_id, channel_name, duration_ms, size_bytes, "
    "file_path, notes";

// A prepared statement with bound values; finalized on every path.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw RecordingFileError(std::string("SQLite prepare failed: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        check(sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, qint64 value)
    {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw RecordingFileError(std::string("SQLite step failed: ") + sqlite3_errmsg(db_));
    }
    QString text(int column) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column)) : QString();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            throw RecordingFileError(std::string("SQLite bind failed: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

RecordingRow read_row(const Statement& s)
{
    RecordingRow row;
    row.recording_id = s.text(0);
    row.started_at = s.text(1);
    row.station = s.text(2);
    row.direction = s.text(3);
    row.channel_id = s.text(4);
    row.channel_name = s.text(5);
    row.duration_ms = s.integer(6);
    row.size_bytes = s.integer(7);
    row.file_path = s.text(8);
    row.notes = s.text(9);
    return row;
}

}  // namespace

namespace {
// Two connections turning a new database to WAL at once: SQLite answers one of them
// "busy" at once, without its busy handler (the window's first read of the list and
// the worker's first check of the archive do that). It is asked again meanwhile.
void set_wal_journal(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) != SQLITE_OK)
        throw RecordingFileError(std::string("SQLite prepare failed: ") + sqlite3_errmsg(db));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(RECORDING_DATABASE_BUSY_TIMEOUT_MS);
    int rc = sqlite3_step(stmt);
    while (rc == SQLITE_BUSY && std::chrono::steady_clock::now() < give_up) {
        sqlite3_reset(stmt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw RecordingFileError(std::string("SQLite step failed: ") + sqlite3_errstr(rc));
}
}  // namespace

RecordingIndex::RecordingIndex(const QString& root, const QString& database_path, Access access)
{
    if (!QDir().mkpath(root))
        throw RecordingFileError(("Unable to create folder " + root).toStdString());
    const QByteArray path = database_path.toUtf8();
    const int rc = sqlite3_open_v2(path.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw RecordingFileError("Unable to open " + database_path.toStdString() + ": " + message);
    }
    try {
        sqlite3_busy_timeout(db_, RECORDING_DATABASE_BUSY_TIMEOUT_MS);
        // The journal mode cannot change inside a transaction: set it first.
        set_wal_journal(db_);
        exec(kCreateTable);
        exec(kCreateStartedIndex);
        if (access != Access::Idle)
            begin(access);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

RecordingIndex::~RecordingIndex()
{
    if (in_transaction_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

void RecordingIndex::begin(Access access)
{
    if (access == Access::Idle)
        return;
    exec(access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    in_transaction_ = true;
}

void RecordingIndex::commit()
{
    exec("COMMIT");
    in_transaction_ = false;
}

void RecordingIndex::rollback()
{
    if (!in_transaction_)
        return;
    in_transaction_ = false;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void RecordingIndex::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw RecordingFileError(std::string("SQLite failed on ") + sql + ": " + message);
    }
}

void RecordingIndex::insert(const RecordingRow& row)
{
    if (!insert_) {
        const std::string sql =
            std::string("INSERT INTO recordings (") + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &insert_,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(insert_);
            insert_ = nullptr;
            throw RecordingFileError(std::string("SQLite prepare failed: ") + sqlite3_errmsg(db_));
        }
    }
    // Bound without a copy (SQLITE_STATIC): the texts outlive the step.
    const QByteArray texts[] = {row.recording_id.toUtf8(), row.started_at.toUtf8(),   row.station.toUtf8(),
                                row.direction.toUtf8(),    row.channel_id.toUtf8(),   row.channel_name.toUtf8(),
                                row.file_path.toUtf8(),    row.notes.toUtf8()};
    const int text_columns[] = {1, 2, 3, 4, 5, 6, 9, 10};
    int rc = SQLITE_OK;
    for (int i = 0; i < 8 && rc == SQLITE_OK; ++i)
        rc = sqlite3_bind_text(insert_, text_columns[i], texts[i].constData(), static_cast<int>(texts[i].size()),
                               SQLITE_STATIC);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(insert_, 7, row.duration_ms);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(insert_, 8, row.size_bytes);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(insert_);
    const std::string message = rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db_));
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    if (rc != SQLITE_DONE)
        throw RecordingFileError("SQLite insert failed: " + message);
}

QList<RecordingRow> RecordingIndex::rows(bool newest_first)
{
    Statement s(db_, std::string("SELECT ") + kColumns + " FROM recordings ORDER BY started_at " +
                         (newest_first ? "DESC, rowid DESC" : "ASC, rowid ASC"));
    QList<RecordingRow> result;
    while (s.step())
        result.append(read_row(s));
    return result;
}

std::optional<QString> RecordingIndex::file_path(const QString& recording_id)
{
    Statement s(db_, "SELECT file_path FROM recordings WHERE recording_id = ?");
    s.bind(1, recording_id);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

void RecordingIndex::remove(const QString& recording_id)
{
    Statement s(db_, "DELETE FROM recordings WHERE recording_id = ?");
    s.bind(1, recording_id);
    s.step();
}

void RecordingIndex::set_notes(const QString& recording_id, const QString& notes)
{
    Statement s(db_, "UPDATE recordings SET notes = ? WHERE recording_id = ?");
    s.bind(1, notes).bind(2, recording_id);
    s.step();
}

QSet<QString> RecordingIndex::file_paths()
{
    Statement s(db_, "SELECT file_path FROM recordings");
    QSet<QString> result;
    while (s.step())
        result.insert(s.text(0));
    return result;
}

}  // namespace tarvex
