// What the Recordings table relies on from the store: the started_at index (also
// added to an index written before it existed), the change counter that tells a
// reader when rows() may differ, and a new index opened by two readers at once.

#include "support/test_main.h"
#include "voice/recording_index.h"
#include "voice/recording_store.h"
#include "voice/recording_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <sqlite3.h>
#include <thread>

using namespace tarvex;

namespace {

// Uses a connection of its own, so it sees only what the store has committed. A row becomes its
// columns joined by a bar. SQL that doesn't compile gives one row with the error text, so an
// isEmpty() check on the result fails instead of passing by accident.
QStringList query(const QString& database, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    QStringList out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(s);
            QStringList fields;
            for (int c = 0; c < columns; ++c) {
                fields << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
            }
            out << fields.join('|');
        }
    } else {
        out << QStringLiteral("<prepare failed: %1>").arg(sqlite3_errmsg(db));
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one. Finalizing null, after a failed prepare, does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Waits until the counter passes `after`: the worker works on its own thread.
bool counter_moves(const LocalRecordingStore& store, quint64 after)
{
    // Polls every 2 ms and gives up after 5 seconds, so a worker that never reports makes the test
    // fail instead of hang.
    QElapsedTimer timer;
    timer.start();
    while (store.change_count() == after && timer.elapsed() < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return store.change_count() != after;
}

}  // namespace

class TestRecordingIndexSchema : public QObject {
    Q_OBJECT

private slots:
    void old_index_gains_the_started_at_index_and_keeps_its_rows()
    {
        QTemporaryDir dir;
        const QString database = dir.filePath("recordings.db");
        // The table as the first version wrote it, without the index.
        QVERIFY(query(database,
                      "CREATE TABLE recordings (recording_id TEXT PRIMARY KEY, started_at TEXT NOT NULL, station TEXT "
                      "NOT NULL, direction TEXT NOT NULL, channel_id TEXT NOT NULL, channel_name TEXT NOT NULL, "
                      "duration_ms INTEGER NOT NULL, size_bytes INTEGER NOT NULL, file_path TEXT NOT NULL, notes TEXT "
                      "NOT NULL DEFAULT '')")
                    .isEmpty());
        // The day is 1 + i % 3, so rows 0 to 4 fall on days 1, 2, 3, 1, 2. Two days occur twice,
        // which puts the order of ties to the test.
        for (int i = 0; i < 5; ++i) {
            query(database, QStringLiteral("INSERT INTO recordings VALUES ('%1', '2025-03-0%2T10:00:00+01:00', 'W1', "
                                           "'RX', 'c', 'C', 20, 200, 'x/%1.ogg', 'n%1')")
                                .arg(i)
                                .arg(1 + i % 3));
        }
        // The text primary key has an automatic index whose sql column is NULL; the condition
        // leaves it out, so the old table counts as having none.
        QVERIFY(query(database, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").isEmpty());

        LocalRecordingStore store(dir.path());
        const QList<RecordingRow> rows = store.rows();
        QCOMPARE(rows.size(), 5);
        QStringList order;
        for (const RecordingRow& r : rows) {
            order << r.recording_id;
        }
        // Day 3 has row 2, day 2 has rows 4 and 1, day 1 has rows 3 and 0; within a day the higher
        // rowid comes first.
        QCOMPARE(order, (QStringList{"2", "4", "1", "3", "0"}));  // newest first, ties newest inserted first
        QCOMPARE(query(database, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
                 QStringList{"recordings_started_at"});
        // SQLite index entries end with the rowid, so reading the index backwards gives both sort
        // keys in order. A temporary B-tree in the plan would mean that the rows are still being
        // sorted.
        const QString plan =
            query(database, "EXPLAIN QUERY PLAN SELECT * FROM recordings ORDER BY started_at DESC, rowid DESC")
                .join('\n');
        QVERIFY2(plan.contains("recordings_started_at"), qPrintable(plan));
        QVERIFY2(!plan.contains("TEMP B-TREE"), qPrintable(plan));
        store.close();
    }

    void counter_moves_after_each_change()
    {
        QTemporaryDir dir;
        LocalRecordingStore store(dir.path());
        // Reads once before the counter is noted, so the first opening of the index can't be taken
        // for the change under test.
        QVERIFY(store.rows().isEmpty());
        quint64 seen = store.change_count();

        store.start("RX", "W1XYZ", "c", "C");
        store.packet(QByteArray(60, 'o'), "opus");
        store.stop();
        // The row is written by the worker after stop() has returned, so the test must wait before
        // it reads.
        QVERIFY(counter_moves(store, seen));
        QList<RecordingRow> rows = store.rows();
        QCOMPARE(rows.size(), 1);  // the row is there once the counter moved
        seen = store.change_count();

        store.update_notes(rows[0].recording_id, "note");
        // No waiting here or after the deletion: the counter must already have moved when these
        // calls return.
        QVERIFY(store.change_count() != seen);
        seen = store.change_count();

        QVERIFY(store.delete_recordings({rows[0].recording_id}).isEmpty());
        QVERIFY(store.change_count() != seen);
        seen = store.change_count();

        // The only row is gone by now, yet the counter has to move for a cleanup too.
        store.cleanup(30, 0);
        QVERIFY(counter_moves(store, seen));
        seen = store.change_count();

        QTemporaryDir other;
        store.configure(other.path());
        QVERIFY(counter_moves(store, seen));
        // Compared in canonical form, since the temporary folder may be reached through a symbolic
        // link.
        QCOMPARE(store.root(), QDir(other.path()).canonicalPath());

        // A read changes nothing.
        seen = store.change_count();
        store.rows();
        QCOMPARE(store.change_count(), seen);
        store.close();
    }

    void another_writer_moves_the_stamp()
    {
        QTemporaryDir dir;
        LocalRecordingStore store(dir.path());
        // The first read makes sure that the index file exists; the stamp below must have a size
        // above zero.
        store.rows();
        const QString database = store.database_path();
        const RecordingIndexStamp before = recording_index_stamp(database);
        QVERIFY(before.database_size > 0);
        // Two stamps with no write between them must be equal, or a reader would see changes that
        // never happened.
        QCOMPARE(recording_index_stamp(database), before);
        QTest::qWait(20);  // the stamp's times count milliseconds
        // Written through a separate connection, past the store, as another process would do it.
        query(database, "INSERT INTO recordings VALUES ('z', '2025-03-01T10:00:00+01:00', 'W1', 'RX', 'c', 'C', 20, "
                        "200, 'x/z.ogg', '')");
        QVERIFY(recording_index_stamp(database) != before);
        store.close();
    }

    // The window's first read of the list and the worker's first check of the archive
    // open a new index together: both get it (SQLite refused one in a few percent).
    void a_new_index_opened_twice_at_once()
    {
        QTemporaryDir dir;
        int failures = 0;
        // A fresh file each time, since the clash can only happen while an index is being created.
        // If one try in fifty failed, 300 tries would all pass by luck in only about 0.2 percent
        // of runs.
        for (int i = 0; i < 300; ++i) {
            const QString database = dir.filePath(QStringLiteral("index%1.db").arg(i));
            std::atomic<int> failed{0};
            // Runs on both threads. The exception must be caught inside, because one leaving a
            // thread would end the program; the counter is atomic since both may raise it.
            const auto open = [&]() {
                try {
                    RecordingIndex index(dir.path(), database, RecordingIndex::Access::Read);
                    index.rows(true);
                    index.commit();
                } catch (const std::exception&) {
                    ++failed;
                }
            };
            std::thread first(open);
            std::thread second(open);
            // Both threads must be done before the counter is read and before the objects they
            // refer to go out of scope.
            first.join();
            second.join();
            failures += failed;
        }
        QCOMPARE(failures, 0);
    }
};

TARVEX_TEST_MAIN(TestRecordingIndexSchema)
#include "tst_recording_index_schema.moc"
