// The reader of the Recordings table on its own thread: what a read delivers, and that
// a read overtaken by a newer request never reaches the table, whether it was still
// running or already on its way, and that a write landing during a read is not lost.

#include "support/test_main.h"
#include "voice/recording_list_plan.h"
#include "voice/recordings_reader.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

using namespace tarvex;

namespace {

RecordingRow row(const QString& id, const QString& station, const QString& notes = {})
{
    RecordingRow r;
    r.recording_id = id;
    r.started_at = "2025-03-01T10:00:00+01:00";
    r.station = station;
    r.direction = "RX";
    r.channel_name = "Ärger Net";
    r.file_path = "2025-03-01/" + id + ".ogg";
    r.notes = notes;
    return r;
}

// A read function held at its start until the test lets it go; each read returns one
// row named after its number (1, 2, ...).
struct GatedRead {
    QSemaphore started;
    QSemaphore release;
    std::atomic<int> reads{0};
    std::atomic<Qt::HANDLE> thread{nullptr};

    std::function<QList<RecordingRow>()> function()
    {
        return [this]() {
            const int n = ++reads;
            thread = QThread::currentThreadId();
            started.release();
            release.acquire();
            return QList<RecordingRow>{row(QString::number(n), "W1XYZ")};
        };
    }
};

QStringList ids_of(const RecordingListRead& read)
{
    QStringList ids;
    for (const RecordingListEntry& entry : read.entries) {
        ids << entry.row.recording_id;
    }
    return ids;
}

}  // namespace

class TestRecordingsReader : public QObject {
    Q_OBJECT

private slots:
    void a_read_comes_back_on_the_owners_thread_ready_to_filter()
    {
        QTemporaryDir dir;
        const QString database = dir.filePath("recordings.db");
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        const QList<RecordingRow> rows{row("a", "K1ABC-L", "Net CONTROL"), row("b", "w2xyz")};
        std::atomic<Qt::HANDLE> read_thread{nullptr};
        RecordingsReader reader([&]() {
            read_thread = QThread::currentThreadId();
            return rows;
        });
        QSignalSpy finished(&reader, &RecordingsReader::finished);
        QVERIFY(!reader.pending());
        const quint64 ticket = reader.request(dir.path(), database);
        QVERIFY(reader.pending());
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!reader.pending());
        QVERIFY(read_thread != QThread::currentThreadId());
        const auto read = finished.takeFirst().at(0).value<RecordingListRead>();
        QCOMPARE(read.ticket, ticket);
        QCOMPARE(read.root, dir.path());
        QCOMPARE(read.stamp.database_size, 1);
        QCOMPARE(read.entries.size(), 2);
        QCOMPARE(read.entries[0].row, rows[0]);
        QCOMPARE(read.entries[0].folded_station, QString("k1abc-l"));
        QCOMPARE(read.entries[0].folded_notes, QString("net control"));
        QCOMPARE(read.entries[1].folded_channel, QString("ärger net"));
    }

    // Read 1 still runs when read 2 is asked for: only 2 is delivered. A request made
    // while another waits for the thread replaces it: 3 and 4 asked during read 2's run
    // give one more read.
    void a_read_overtaken_while_running_is_dropped()
    {
        GatedRead gate;
        RecordingsReader reader(gate.function());
        QSignalSpy finished(&reader, &RecordingsReader::finished);
        reader.request("/r", "/r/recordings.db");
        QVERIFY(gate.started.tryAcquire(1, 5000));
        const quint64 second = reader.request("/r", "/r/recordings.db");
        gate.release.release();  // read 1 ends, overtaken
        QVERIFY(gate.started.tryAcquire(1, 5000));
        reader.request("/r", "/r/recordings.db");
        const quint64 fourth = reader.request("/r", "/r/recordings.db");
        gate.release.release();  // read 2 ends, overtaken by 4
        QVERIFY(gate.started.tryAcquire(1, 5000));
        gate.release.release();
        QTRY_VERIFY(!reader.pending());
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        const auto read = finished.first().at(0).value<RecordingListRead>();
        QCOMPARE(read.ticket, fourth);
        QCOMPARE(ids_of(read), QStringList{"3"});  // the third read ran for request 4
        QCOMPARE(gate.reads.load(), 3);
        QVERIFY(second < fourth);
    }

    // Read 1 ended as the latest and is on its way when request 2 is made: it arrives
    // after the newer request and is dropped; read 2 follows.
    void a_result_on_its_way_when_a_newer_request_comes_is_dropped()
    {
        GatedRead gate;
        RecordingsReader reader(gate.function());
        QSignalSpy finished(&reader, &RecordingsReader::finished);
        reader.request("/r", "/r/recordings.db");
        QVERIFY(gate.started.tryAcquire(1, 5000));
        gate.release.release();
        QThread::msleep(200);  // posted by now; no event has been delivered
        const quint64 second = reader.request("/r", "/r/recordings.db");
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QVERIFY(reader.pending());
        QVERIFY(gate.started.tryAcquire(1, 5000));
        gate.release.release();
        QTRY_COMPARE(finished.count(), 1);
        const auto read = finished.first().at(0).value<RecordingListRead>();
        QCOMPARE(read.ticket, second);
        QCOMPARE(ids_of(read), QStringList{"2"});
    }

    // Asked with the table's basis, the read comes with the plan from it; a list handed
    // back is dropped by the reader's thread, not by the caller.
    void a_read_with_a_basis_brings_its_plan_and_lists_go_back_to_the_thread()
    {
        const QList<RecordingRow> rows{row("b", "W2XYZ"), row("a", "K1ABC")};
        RecordingsReader reader([&]() { return rows; });
        auto basis = std::make_shared<RecordingListBasis>();
        basis->generation = 7;
        basis->entries = recording_list({rows[1]});
        basis->listed = {0};
        QSignalSpy finished(&reader, &RecordingsReader::finished);
        reader.request("/r", "/r/recordings.db", basis);
        basis.reset();
        QTRY_COMPARE(finished.count(), 1);
        const auto read = finished.first().at(0).value<RecordingListRead>();
        QVERIFY(read.plan);
        QCOMPARE(read.plan->basis_generation, quint64(7));
        QCOMPARE(read.plan->kind, RecordingListPlan::Kind::Rows);
        QCOMPARE(read.plan->listed, (QList<int>{0, 1}));
        QCOMPARE(read.plan->inserted, (QList<std::pair<int, int>>{{0, 0}}));
        QVERIFY(read.plan->removed.isEmpty());

        // Without a basis there is no plan.
        reader.request("/r", "/r/recordings.db");
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(!finished.last().at(0).value<RecordingListRead>().plan);

        RecordingList held = recording_list(rows);
        RecordingList given = held;
        QVERIFY(!held.isDetached());
        reader.release(std::move(given));
        QTRY_VERIFY(held.isDetached());  // the thread's reference went
    }

    // Going while a request waits and a read runs: the read ends, nothing more is read.
    void the_reader_goes_after_its_read_ends()
    {
        GatedRead gate;
        auto reader = std::make_unique<RecordingsReader>(gate.function());
        reader->request("/r", "/r/recordings.db");
        QVERIFY(gate.started.tryAcquire(1, 5000));
        reader->request("/r", "/r/recordings.db");
        // Read 1 ends once the reader began to go, with room for a second read that must not run.
        std::thread late([&]() {
            QThread::msleep(100);
            gate.release.release(2);
        });
        reader.reset();
        late.join();
        QCOMPARE(gate.reads.load(), 1);
        QCoreApplication::processEvents();  // nothing posted to the reader gone
    }

    // Another program writes a row into the index while a read runs, after the read took
    // its rows: the result must not carry a stamp that covers that write without its row,
    // or the table never looks again. The index is read again; while it keeps changing
    // under every read, the stamp given back is one the table finds moved.
    void a_write_during_a_read_is_not_hidden_by_its_stamp_data()
    {
        QTest::addColumn<int>("writes");  // reads during which a write lands
        QTest::newRow("one write") << 1;
        QTest::newRow("a write under every read") << 100;
    }
    void a_write_during_a_read_is_not_hidden_by_its_stamp()
    {
        QFETCH(int, writes);
        QTemporaryDir dir;
        const QString database = dir.filePath("recordings.db");
        QFile index(database);
        QVERIFY(index.open(QIODevice::WriteOnly));
        std::mutex lock;
        QList<RecordingRow> stored{row("a", "W1XYZ")};
        std::atomic<int> reads{0};
        RecordingsReader reader([&]() {
            QList<RecordingRow> taken;
            {
                std::lock_guard guard(lock);
                taken = stored;
            }
            if (reads++ < writes) {
                // The other program's write, landing after the rows were taken.
                std::lock_guard guard(lock);
                stored.prepend(row(QString("w%1").arg(reads.load()), "K1ABC"));
                index.write("page");
                index.flush();
            }
            return taken;
        });
        QSignalSpy finished(&reader, &RecordingsReader::finished);
        reader.request(dir.path(), database);
        QTRY_COMPARE(finished.count(), 1);
        const auto read = finished.first().at(0).value<RecordingListRead>();
        if (writes == 1) {
            QCOMPARE(ids_of(read), (QStringList{"w1", "a"}));
            QVERIFY(read.stamp == recording_index_stamp(database));
        } else {
            QVERIFY(read.stamp != recording_index_stamp(database));
        }
    }
};

TARVEX_TEST_MAIN(TestRecordingsReader)
#include "tst_recordings_reader.moc"
