// The recording index: rows added through the store's worker (file + row per
// recording) beside plain SQLite inserts, and rows() on a 10000-row archive beside
// a plain SQLite read of the same table.
//
// The worker runs over a tmpfs (/dev/shm: no sync cost) and over the disk (/tmp),
// fed one recording at a time or a burst of 500 queued at once (one commit);
// the plain baselines insert the same rows in one transaction or one per row.
#include "voice/recording_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarvex::LocalRecordingStore;

// Rows per iteration of the baseline that commits each row by itself; its item count is iterations
// times this.
constexpr int kBatch = 50;

// The caller owns the connection and must close it. WAL lets one connection read while another
// writes, and the busy timeout makes a call wait up to 10 s for a lock before it fails.
sqlite3* open_db(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    return db;
}

// Returns -1 when the query cannot be prepared or stepped. That is below any expected count, so a
// caller polling for rows simply tries again.
long long count_rows(sqlite3* db)
{
    sqlite3_stmt* s = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM recordings", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
}

// Argument 0: 1 = tmpfs, 0 = disk.
QString bench_folder(int tmpfs)
{
    // Where /dev/shm does not exist, the tmpfs case runs in the temp folder too.
    return tmpfs && QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

// Arguments: tmpfs, recordings queued before waiting for their rows.
void BM_StoreRecordingsThroughWorker(benchmark::State& state)
{
    // Declared before the store, so it is destroyed after it and the folder is removed last.
    QTemporaryDir dir(bench_folder(int(state.range(0))) + "/bench-recordings-XXXXXX");
    const int burst = int(state.range(1));
    LocalRecordingStore store(dir.path());
    store.rows();  // creates the index
    sqlite3* db = open_db(store.database_path());
    const QByteArray packet(62, 'x');
    long long expected = 0;
    for (auto _ : state) {
        // stop() comes once per burst, so the count below is reached only if each later start()
        // also completes the recording before it.
        for (int i = 0; i < burst; ++i) {
            store.start("TX", "Q0ABC", "chn_worldwide", "Worldwide Channel");
            store.packet(packet, "opus");
        }
        store.stop();
        // Rows stay in the index between iterations, so the target is a running total: with a
        // burst of 500, the second iteration waits for 1000.
        expected += burst;
        // This separate connection sees committed rows only, so the measured time runs until the
        // worker's commit, plus up to one polling pause.
        while (count_rows(db) < expected)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetItemsProcessed(state.iterations() * burst);
    sqlite3_close(db);
    store.close();
}
// The product gives four runs, each folder with bursts of 1 and 500. Real time is needed because
// the work happens on another thread while this one mostly sleeps.
BENCHMARK(BM_StoreRecordingsThroughWorker)
    ->ArgsProduct({{1, 0}, {1, 500}})
    ->ArgNames({"tmpfs", "burst"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr const char* kPlainTable =
    "CREATE TABLE recordings (recording_id TEXT PRIMARY KEY, started_at TEXT NOT NULL, station TEXT NOT "
    "NULL, direction TEXT NOT NULL, channel_id TEXT NOT NULL, channel_name TEXT NOT NULL, duration_ms "
    "INTEGER NOT NULL, size_bytes INTEGER NOT NULL, file_path TEXT NOT NULL, notes TEXT NOT NULL DEFAULT "
    "'')";
// The values go in by position, so they must follow the ten columns of kPlainTable. Only the id
// (1) and the file path (2) are bound.
constexpr const char* kPlainInsert =
    "INSERT INTO recordings VALUES (?, '2025-03-01T14:05:09+01:00', 'Q0ABC', 'TX', "
    "'chn_worldwide', 'Worldwide Channel', 20, 200, ?, '')";

// Baseline: one long-lived connection, 500 rows in one transaction, no audio file.
void BM_PlainSqliteInsertsInOneTransaction(benchmark::State& state)
{
    QTemporaryDir dir(bench_folder(int(state.range(0))) + "/bench-recordings-XXXXXX");
    sqlite3* db = open_db(dir.filePath("recordings.db"));
    sqlite3_exec(db, kPlainTable, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kPlainInsert, -1, &insert, nullptr);
    // Runs on across iterations because recording_id is the primary key: starting again at 1 would
    // make the second iteration's inserts fail.
    long long id = 0;
    constexpr int kRows = 500;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string key = std::to_string(++id);
            const std::string path = "2025-03-01/" + key + ".ogg";
            // SQLITE_TRANSIENT makes SQLite copy the text, as key and path are gone before the
            // next pass.
            sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A stepped statement must be reset before it can be bound and run again.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    // The statement has to go first, since sqlite3_close refuses a connection that still has one
    // open.
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_PlainSqliteInsertsInOneTransaction)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("tmpfs")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Baseline: one long-lived connection, one transaction per row, no audio file.
void BM_PlainSqliteInserts(benchmark::State& state)
{
    QTemporaryDir dir;
    sqlite3* db = open_db(dir.filePath("recordings.db"));
    sqlite3_exec(db,
                 "CREATE TABLE recordings (recording_id TEXT PRIMARY KEY, started_at TEXT NOT NULL, station TEXT NOT "
                 "NULL, direction TEXT NOT NULL, channel_id TEXT NOT NULL, channel_name TEXT NOT NULL, duration_ms "
                 "INTEGER NOT NULL, size_bytes INTEGER NOT NULL, file_path TEXT NOT NULL, notes TEXT NOT NULL DEFAULT "
                 "'')",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO recordings VALUES (?, '2025-03-01T14:05:09+01:00', 'Q0ABC', 'TX', "
                           "'chn_worldwide', 'Worldwide Channel', 20, 200, '2025-03-01/x.ogg', '')",
                       -1, &insert, nullptr);
    long long id = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const std::string key = std::to_string(++id);
            // The transaction sits inside the row loop, so each iteration pays for 50 commits.
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_PlainSqliteInserts)->Unit(benchmark::kMillisecond)->UseRealTime();

// An archive of 10000 rows over four weeks, written straight into the index.
struct Archive {
    // Members are destroyed in reverse order, so the store goes before its folder is deleted.
    QTemporaryDir dir;
    std::unique_ptr<LocalRecordingStore> store;

    Archive()
    {
        store = std::make_unique<LocalRecordingStore>(dir.path());
        // Creates the table that the inserts below need.
        store->rows();
        sqlite3* db = open_db(store->database_path());
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO recordings VALUES (?, ?, ?, 'RX', 'chn_worldwide', 'Worldwide Channel', "
                               "3000, 24000, ?, '')",
                           -1, &s, nullptr);
        for (int i = 0; i < 10000; ++i) {
            char id[33];
            // The product wraps at 32 bits, and as the factor is odd, different i give different
            // ids. They do not rise with i: 1 ends in 9e3779b1, 2 in 3c6ef362.
            snprintf(id, sizeof id, "%032x", i * 2654435761u);
            char started[40];
            // For i = 100 this gives 2025-03-17T04:40:01+01:00. Insertion order is thus not time
            // order, and a query by started_at has real sorting to do. With one offset throughout,
            // text order is time order.
            snprintf(started, sizeof started, "2025-03-%02dT%02d:%02d:%02d+01:00", 1 + i % 28, i % 24, i % 60,
                     (i / 60) % 60);
            const std::string station = "Q" + std::to_string(i % 97) + "ABC";
            const std::string path = std::string("2025-03-01/") + id + ".ogg";
            sqlite3_bind_text(s, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, started, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, station.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 4, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~Archive() { store->close(); }
};

void BM_StoreRowsOf10000(benchmark::State& state)
{
    Archive archive;
    for (auto _ : state) {
        auto rows = archive.store->rows();
        // Guards the figure: a read that returned fewer or more rows would not be comparable with
        // the baseline.
        if (rows.size() != 10000)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_StoreRowsOf10000)->Unit(benchmark::kMillisecond);

// One table row in column order: text takes columns 0 to 5, from recording_id to channel_name, and
// the other members take 6 to 9.
struct PlainRow {
    std::string text[6];
    long long duration_ms;
    long long size_bytes;
    std::string file_path;
    std::string notes;
};

// Baseline: the same query on a connection kept open, into plain strings.
void BM_PlainSqliteRowsOf10000(benchmark::State& state)
{
    Archive archive;
    sqlite3* db = open_db(archive.store->database_path());
    for (auto _ : state) {
        // Built anew in each iteration, so allocating and freeing the rows is part of the measured
        // time.
        std::vector<PlainRow> rows;
        sqlite3_stmt* s = nullptr;
        // Preparing inside the loop counts the compiling of the query too; only the connection is
        // reused.
        sqlite3_prepare_v2(db, "SELECT * FROM recordings ORDER BY started_at DESC, rowid DESC", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            PlainRow r;
            // SQLite's text pointers last only until the next step, hence the copies into strings.
            // Archive fills every column, so none of them is null.
            for (int c = 0; c < 6; ++c)
                r.text[c] = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            r.duration_ms = sqlite3_column_int64(s, 6);
            r.size_bytes = sqlite3_column_int64(s, 7);
            r.file_path = reinterpret_cast<const char*>(sqlite3_column_text(s, 8));
            r.notes = reinterpret_cast<const char*>(sqlite3_column_text(s, 9));
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_PlainSqliteRowsOf10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
