#include "voice/recording_index.h"

#include "session/identity.h"
#include "voice/part_file_writer.h"
#include "voice/recording_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <sqlite3.h>
#include <string>
#include <system_error>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarvex {
namespace {

// The error of a failed SQLite call, sorted so that callers can tell a damaged index
// (not a database, malformed) and a folder that refuses writes from other failures.
RecordingFileError sqlite_error(sqlite3* db, int rc, const std::string& what, const char* message = nullptr)
{
    const int primary = rc & 0xff;
    const int os_error = db ? sqlite3_system_errno(db) : 0;
    const std::string text = message ? message : db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::string cause = text;
    RecordingFileError::Kind kind = RecordingFileError::Kind::Failed;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        kind = RecordingFileError::Kind::Damaged;
    } else if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_READONLY
               || primary == SQLITE_PERM) {
        // "unable to open database file" says nothing of the why; the system does.
        if (os_error != 0)
            cause = std::generic_category().message(os_error);
        if (primary == SQLITE_READONLY || primary == SQLITE_PERM || os_error == EACCES || os_error == EPERM
            || os_error == EROFS)
            kind = RecordingFileError::Kind::Unwritable;
    }
    // Even a read of an index in WAL mode needs room for its shared memory: on a full disk
    // SQLite says "disk I/O error" and the system why.
    if (primary == SQLITE_FULL || os_error == ENOSPC || os_error == EDQUOT || os_error == EFBIG) {
        kind = RecordingFileError::Kind::Full;
        cause = std::generic_category().message(os_error != 0 ? os_error : ENOSPC);
    }
    return RecordingFileError(what + ": " + text, cause, kind);
}

// SQLite often cannot say why a file could not be opened ("unable to open database
// file"): a folder that refuses writes is asked directly.
RecordingFileError with_folder_cause(const RecordingFileError& error, const QString& folder)
{
#ifdef Q_OS_UNIX
    if (error.kind() != RecordingFileError::Kind::Failed
        || ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK, AT_EACCESS) == 0)
        return error;
    const int refused = errno;
    if (refused == EACCES || refused == EPERM || refused == EROFS)
        return RecordingFileError(error.what(), std::generic_category().message(refused),
                                  RecordingFileError::Kind::Unwritable);
#else
    Q_UNUSED(folder);
#endif
    return error;
}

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
        const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK)
            throw sqlite_error(db, rc, "SQLite prepare failed");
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
        throw sqlite_error(db_, rc, "SQLite step failed");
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
            throw sqlite_error(db_, rc, "SQLite bind failed");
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
void set_wal_journal(sqlite3* db, const std::atomic<bool>* give_up_now)
{
    sqlite3_stmt* stmt = nullptr;
    const int prepared = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
    if (prepared != SQLITE_OK)
        throw sqlite_error(db, prepared, "SQLite prepare failed");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(RECORDING_DATABASE_BUSY_TIMEOUT_MS);
    int rc = sqlite3_step(stmt);
    while (rc == SQLITE_BUSY && std::chrono::steady_clock::now() < give_up
           && !(give_up_now && give_up_now->load(std::memory_order_relaxed))) {
        sqlite3_reset(stmt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rc = sqlite3_step(stmt);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        RecordingFileError error = sqlite_error(db, rc, "SQLite step failed", sqlite3_errstr(rc));
        sqlite3_finalize(stmt);
        throw error;
    }
    sqlite3_finalize(stmt);
}
}  // namespace

int RecordingIndex::wait_while_busy(void* index, int attempts)
{
    auto* self = static_cast<RecordingIndex*>(index);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0)
        self->busy_since_ = now;
    if (self->give_up_->load(std::memory_order_relaxed)
        || now - self->busy_since_ >= std::chrono::milliseconds(RECORDING_DATABASE_BUSY_TIMEOUT_MS))
        return 0;
    // Short naps: a close that gives up is not kept waiting for a long one.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempts < 10 ? 1 : 5));
    return 1;
}

RecordingIndex::RecordingIndex(const QString& root, const QString& database_path, Access access, Check check,
                               const std::atomic<bool>* give_up)
    : give_up_(give_up)
{
    errno = 0;
    if (!QDir().mkpath(root)) {
        const int error = errno;
        throw os_file_error("Unable to create folder " + root, error, QStringLiteral("the folder cannot be created"));
    }
    // A folder (or a pipe) at the index's path is no index at all: damage to move aside,
    // not a failure to retry for ever. SQLite could only say "unable to open".
    if (const QFileInfo existing(database_path); existing.exists() && !existing.isFile()) {
        const std::string what = existing.isDir() ? "is a folder, not a database" : "is not a regular file";
        throw RecordingFileError(database_path.toStdString() + ' ' + what, "it " + what,
                                 RecordingFileError::Kind::Damaged);
    }
    const QByteArray path = database_path.toUtf8();
    const int rc = sqlite3_open_v2(path.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const RecordingFileError error =
            with_folder_cause(sqlite_error(db_, rc, "Unable to open " + database_path.toStdString()), root);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    try {
        if (give_up_)
            sqlite3_busy_handler(db_, &RecordingIndex::wait_while_busy, this);
        else
            sqlite3_busy_timeout(db_, RECORDING_DATABASE_BUSY_TIMEOUT_MS);
        // The journal mode cannot change inside a transaction: set it first.
        set_wal_journal(db_, give_up_);
        // Before anything is written into it: a damaged index is moved aside whole.
        if (check == Check::Quick)
            quick_check();
        exec(kCreateTable);
        exec(kCreateStartedIndex);
        if (access != Access::Idle)
            begin(access);
    } catch (const RecordingFileError& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw with_folder_cause(e, root);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

RecordingIndex::RecordingIndex(const QString& database_path, ImmutableTag)
{
    // Neither locks nor the write-ahead log: nothing is created beside the file.
    const QByteArray uri = QUrl::fromLocalFile(database_path).toEncoded() + "?immutable=1";
    const int rc = sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const RecordingFileError error = sqlite_error(db_, rc, "Unable to open " + database_path.toStdString());
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    try {
        begin(Access::Read);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

QList<RecordingRow> RecordingIndex::rows_read_only(const QString& database_path)
{
    if (!QFileInfo::exists(database_path))
        return {};
    const QString wal = database_path + QStringLiteral("-wal");
    if (QFileInfo(wal).size() > 0) {
        // Rows committed before a crash may live only in the log, which cannot be
        // folded into an index that may not be written: read a private copy of both.
        QTemporaryDir copy;
        const QString copied = copy.filePath(QFileInfo(database_path).fileName());
        if (!copy.isValid() || !QFile::copy(database_path, copied) || !QFile::copy(wal, copied + QStringLiteral("-wal")))
            throw RecordingFileError("Unable to copy " + database_path.toStdString() + " to read it");
        for (const QString& file : {copied, copied + QStringLiteral("-wal")})
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        RecordingIndex index(copy.path(), copied, Access::Read);
        QList<RecordingRow> result = index.rows(true);
        index.commit();
        return result;
    }
    RecordingIndex index(database_path, ImmutableTag{});
    QList<RecordingRow> result = index.rows(true);
    index.commit();
    return result;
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
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw sqlite_error(db_, rc, std::string("SQLite failed on ") + sql, message.c_str());
    }
}

void RecordingIndex::insert(const RecordingRow& row)
{
    if (!insert_) {
        const std::string sql =
            std::string("INSERT INTO recordings (") + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        const int prepared = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                                SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
        if (prepared != SQLITE_OK) {
            sqlite3_finalize(insert_);
            insert_ = nullptr;
            throw sqlite_error(db_, prepared, "SQLite prepare failed");
        }
    }
    // Bound without a copy (SQLITE_STATIC): the texts outlive the step.
    // The station as the program shows it: a name with invisible or look-alike characters
    // is kept written out and marked, never as the callsign it would pass for.
    const QString station = shown_station_name(row.station);
    const QByteArray texts[] = {row.recording_id.toUtf8(), row.started_at.toUtf8(),   station.toUtf8(),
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
    if (rc != SQLITE_DONE) {
        const RecordingFileError error = sqlite_error(db_, rc, "SQLite insert failed");
        sqlite3_reset(insert_);
        sqlite3_clear_bindings(insert_);
        throw error;
    }
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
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

void RecordingIndex::quick_check()
{
    Statement s(db_, "PRAGMA quick_check");
    QStringList problems;
    while (problems.size() < 3 && s.step()) {
        const QString line = s.text(0);
        if (line != QLatin1String("ok"))
            problems << line;
    }
    if (!problems.isEmpty())
        throw RecordingFileError("SQLite quick check failed: " + problems.join(QStringLiteral("; ")).toStdString(),
                                 "database disk image is malformed", RecordingFileError::Kind::Damaged);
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
