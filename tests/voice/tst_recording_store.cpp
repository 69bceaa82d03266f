// The local recording store: its worker, files, index, deletion, cleanup, the full
// queue and a writer killed in the middle of its work.
//
// Local time runs in a fixed +05:30 zone (set before Qt starts) so names and
// offsets are known. close() is the barrier: it returns once the worker has done
// everything queued before it.
#include "session/constants.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/temp_settings.h"
#include "voice/ogg_opus_file.h"
#include "voice/recording_archive.h"
#include "voice/recording_errors.h"
#include "voice/recording_settings.h"
#include "voice/recording_store.h"
#include "voice/wav_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <sqlite3.h>
#include <thread>

using namespace tarvex;
using tarvex::test::FakeClock;
using tarvex::test::LogCapture;

namespace {

const char* const kWriterMode = "--write-recordings-until-killed";

double local_wall(QDate date, QTime time)
{
    return double(QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch());
}

QByteArray opus_packet(int n)
{
    return QByteArray(60, char('a' + n % 26));
}

QByteArray pcm_frame(int n)
{
    return QByteArray(OPUS_PCM_FRAME_BYTES, char(n));
}

// A connection of the test's own, independent of the store's index code.
class Db {
public:
    explicit Db(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &db_);
        sqlite3_busy_timeout(db_, 10000);
    }
    ~Db() { sqlite3_close(db_); }
    bool exec(const QString& sql)
    {
        return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    QStringList column(const QString& sql)
    {
        QStringList out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
            return {"<prepare failed>"};
        while (sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }
    int count() { return column("SELECT COUNT(*) FROM recordings").value(0, "-1").toInt(); }
    void insert(const RecordingRow& r)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO recordings VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &s, nullptr);
        const QList<QByteArray> texts{r.recording_id.toUtf8(), r.started_at.toUtf8(), r.station.toUtf8(),
                                      r.direction.toUtf8(), r.channel_id.toUtf8(), r.channel_name.toUtf8()};
        for (int i = 0; i < texts.size(); ++i)
            sqlite3_bind_text(s, i + 1, texts[i].constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 7, r.duration_ms);
        sqlite3_bind_int64(s, 8, r.size_bytes);
        sqlite3_bind_text(s, 9, r.file_path.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 10, r.notes.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_finalize(s);
    }

private:
    sqlite3* db_ = nullptr;
};

void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// The recorder workers of this process that are still running.
// The recorder threads that still run code of this program. A joined thread can still be
// listed for a moment: the kernel wakes the joiner while the thread's own exit goes on,
// and a busy machine can hold it there. Such a thread carries PF_EXITING (the flags are
// the ninth field of its stat line, the seventh after the name's closing parenthesis).
int recorder_threads()
{
    constexpr quint64 exiting = 0x4;  // PF_EXITING
    int count = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != "TarvexRecorder")
            continue;
        QFile stat("/proc/self/task/" + task + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;  // gone since the listing
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 6 && (fields[6].toULongLong() & exiting) != 0)
            continue;
        ++count;
    }
    return count;
}

// The packets dropped on a full queue, as the warnings about them count them.
struct DropLines {
    int lines = 0;
    qint64 packets = 0;
};
DropLines drops_logged(const LogCapture& log)
{
    static const QString prefix = "Recording queue full; dropping a recording packet";
    static const QRegularExpression counted(R"(^ \((\d+) dropped since the last report\)$)");
    DropLines out;
    for (const LogCapture::Entry& e : log.entries()) {
        if (e.type != QtWarningMsg || !e.message.startsWith(prefix))
            continue;
        ++out.lines;
        const QString rest = e.message.mid(prefix.size());
        const QRegularExpressionMatch m = counted.match(rest);
        out.packets += rest.isEmpty() ? 1 : m.hasMatch() ? m.captured(1).toLongLong() : -1000000;  // spoils the sum
    }
    return out;
}

// `count` one-packet recordings in one day folder, without an index: what a rebuild reads.
QSet<QString> write_unindexed_archive(const QString& root, int count)
{
    const ArchiveLocation location = ArchiveLocation::at(root);
    QSet<QString> paths;
    for (int i = 0; i < count; ++i) {
        ActiveRecording r;
        r.direction = "RX";
        r.station = "Q0ABC";
        r.started = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::LocalTime);
        r.codec = "opus";
        r.packets = {QByteArray(60, char('a' + i % 26))};
        paths.insert(write_recording_file(location, r).file_path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // older than a store started next
    return paths;
}

// The rows in the order they were added (rows() lists newest first).
QList<RecordingRow> in_order(const QList<RecordingRow>& rows)
{
    return QList<RecordingRow>(rows.rbegin(), rows.rend());
}

// Child mode: keeps recording, noting and deleting until the parent kills it; every
// fourth round queues a burst of recordings at once, so the worker commits them as
// one batch and the kill can land inside it.
int write_until_killed(const QString& root)
{
    LocalRecordingStore store(root);
    for (int i = 0;; ++i) {
        const int burst = i % 4 == 3 ? 40 : 1;
        for (int b = 0; b < burst; ++b) {
            store.start("TX", "Q0ABC/P", "chn_worldwide", "Worldwide Channel");
            const bool pcm = (i + b) % 3 == 2;
            for (int k = 0; k < 20 + (i + b) % 7; ++k)
                store.packet(pcm ? pcm_frame(k) : opus_packet(k), pcm ? "pcm" : "opus");
        }
        store.stop();
        const QList<RecordingRow> rows = store.rows();
        if (!rows.isEmpty()) {
            try {
                store.update_notes(rows[i % rows.size()].recording_id, QString("note %1").arg(i));
                if (i % 5 == 4)
                    store.delete_recordings({rows.last().recording_id});
            } catch (const std::exception&) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

}  // namespace

class RecordingStoreTest : public QObject {
    Q_OBJECT

private:
    const QDate day_{2025, 3, 1};
    const double noon_ = local_wall(QDate(2025, 3, 1), QTime(14, 5, 9));

    static RecordingRow row_at(const QString& id, const QString& started_at, qint64 size, const QString& file)
    {
        RecordingRow r;
        r.recording_id = id;
        r.started_at = started_at;
        r.station = "Q0ABC";
        r.direction = "RX";
        r.channel_id = "chn_worldwide";
        r.channel_name = "Worldwide Channel";
        r.duration_ms = 20;
        r.size_bytes = size;
        r.file_path = file;
        return r;
    }

    // Runs `feed` on a store over `root`, closes it and returns its rows oldest first.
    template <typename Feed>
    QList<RecordingRow> record(const QString& root, FakeClock& clock, Feed feed)
    {
        LocalRecordingStore store(root, clock);
        feed(store);
        store.close();
        return in_order(store.rows());
    }

private slots:
    void local_zone_is_fixed()
    {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(noon_), Qt::LocalTime);
        QCOMPARE(t.offsetFromUtc(), 19800);
    }

    void finished_recording_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<qint64>("size");
        QTest::newRow("opus") << "opus" << "ogg" << qint64(-1);
        QTest::newRow("pcm") << "pcm" << "wav" << qint64(44 + 150 * 1920);
    }

    void finished_recording()
    {
        QFETCH(QString, codec);
        QFETCH(QString, extension);
        QFETCH(qint64, size);
        QTemporaryDir dir;
        FakeClock clock(1000, noon_);
        QList<QByteArray> packets;
        for (int i = 0; i < 150; ++i)
            packets.append(codec == "opus" ? opus_packet(i) : pcm_frame(i));
        const QList<RecordingRow> rows = record(dir.path(), clock, [&](LocalRecordingStore& s) {
            s.start("TX", "Q0ABC/P", "chn_worldwide", "Worldwide Channel");
            clock.advance(4);  // the row keeps the time of start()
            for (const QByteArray& p : packets)
                s.packet(p, codec);
            s.stop();
        });
        QCOMPARE(rows.size(), 1);
        const RecordingRow& r = rows[0];
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(r.recording_id).hasMatch(), qPrintable(r.recording_id));
        QCOMPARE(r.started_at, QString("2025-03-01T14:05:09+05:30"));
        QCOMPARE(r.station, QString("Q0ABC/P"));
        QCOMPARE(r.direction, QString("TX"));
        QCOMPARE(r.channel_id, QString("chn_worldwide"));
        QCOMPARE(r.channel_name, QString("Worldwide Channel"));
        QCOMPARE(r.duration_ms, qint64(3000));
        QCOMPARE(r.notes, QString());
        QCOMPARE(r.file_path,
                 "2025-03-01/2025-03-01_14-05-09_Q0ABC_P_TX_" + r.recording_id.left(8) + "." + extension);
        const QString file = QDir(dir.path()).filePath(r.file_path);
        QCOMPARE(r.size_bytes, QFileInfo(file).size());
        if (size >= 0)
            QCOMPARE(r.size_bytes, size);
        if (codec == "opus")
            QCOMPARE(_read_ogg_opus_packets(file), packets);
        QCOMPARE(QDir(dir.path() + "/2025-03-01").entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
        QVERIFY(QFile::exists(dir.path() + "/recordings.db"));
        Db db(dir.path() + "/recordings.db");
        QCOMPARE(db.column("PRAGMA journal_mode"), QStringList{"wal"});
    }

    void command_sequences_data()
    {
        // Ops: "start DIR STATION", "packet CODEC" (codec as written, spaces kept),
        // "empty CODEC" (a packet without bytes), "stop", "advance SECONDS".
        QTest::addColumn<QStringList>("ops");
        // Per finished recording, oldest first: "EXT DIR STATION PACKETS START_OFFSET_SECONDS".
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("start and stop without packets") << QStringList{"start TX A", "stop"} << QStringList{};
        QTest::newRow("packets outside a recording are dropped")
            << QStringList{"packet opus", "start TX A", "packet opus", "stop", "packet opus"}
            << QStringList{"ogg TX A 1 0"};
        QTest::newRow("a start finishes the active recording")
            << QStringList{"start RX A", "packet opus", "packet opus", "packet opus", "advance 1", "start RX B",
                           "packet opus", "packet opus", "stop"}
            << QStringList{"ogg RX A 3 0", "ogg RX B 2 1"};
        QTest::newRow("codec trimmed and case-folded")
            << QStringList{"start RX A", "packet  OPUS ", "packet Opus", "stop"} << QStringList{"ogg RX A 2 0"};
        QTest::newRow("other codecs and empty packets are ignored")
            << QStringList{"start RX A", "packet mp3", "packet ", "empty opus", "empty pcm", "stop"}
            << QStringList{};
        QTest::newRow("a codec change continues in a new recording started then")
            << QStringList{"start TX A", "packet opus", "packet opus", "advance 2", "packet pcm", "packet pcm",
                           "packet pcm", "advance 3", "packet opus", "stop"}
            << QStringList{"ogg TX A 2 0", "wav TX A 3 2", "ogg TX A 1 5"};
        QTest::newRow("close finishes the active recording")
            << QStringList{"start TX A", "packet pcm", "packet pcm"} << QStringList{"wav TX A 2 0"};
        QTest::newRow("stop twice") << QStringList{"start TX A", "packet opus", "stop", "stop"}
                                    << QStringList{"ogg TX A 1 0"};
    }

    void command_sequences()
    {
        QFETCH(QStringList, ops);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        FakeClock clock(1000, noon_);
        int n = 0;
        const QList<RecordingRow> rows = record(dir.path(), clock, [&](LocalRecordingStore& s) {
            for (const QString& op : ops) {
                const QString verb = op.section(' ', 0, 0);
                const QString rest = op.section(' ', 1);
                if (verb == "start")
                    s.start(rest.section(' ', 0, 0), rest.section(' ', 1), "chn_1", "Channel One");
                else if (verb == "packet")
                    s.packet(rest.trimmed().toLower() == "pcm" ? pcm_frame(++n) : opus_packet(++n), rest);
                else if (verb == "empty")
                    s.packet(QByteArray(), rest);
                else if (verb == "stop")
                    s.stop();
                else if (verb == "advance")
                    clock.advance(rest.toDouble());
            }
        });
        QStringList got;
        for (const RecordingRow& r : rows) {
            const QString file = QDir(dir.path()).filePath(r.file_path);
            const QString ext = QFileInfo(file).suffix();
            const qint64 packets = r.duration_ms / 20;
            if (ext == "ogg")
                QCOMPARE(qint64(_read_ogg_opus_packets(file).size()), packets);
            else
                QCOMPARE(QFileInfo(file).size(), 44 + packets * 1920);
            QCOMPARE(r.channel_id, QString("chn_1"));
            const qint64 offset = QDateTime::fromString(r.started_at, Qt::ISODate).toSecsSinceEpoch() - qint64(noon_);
            got << QString("%1 %2 %3 %4 %5").arg(ext, r.direction, r.station).arg(packets).arg(offset);
        }
        QCOMPARE(got, expected);
    }

    void recording_past_midnight_stays_in_its_start_day()
    {
        QTemporaryDir dir;
        FakeClock clock(1000, local_wall(day_, QTime(23, 59, 59)));
        const QList<RecordingRow> rows = record(dir.path(), clock, [&](LocalRecordingStore& s) {
            s.start("RX", "Q0ABC", "chn_1", "One");
            clock.advance(2);
            for (int i = 0; i < 3; ++i)
                s.packet(opus_packet(i), "opus");
            s.stop();
        });
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].file_path.startsWith("2025-03-01/2025-03-01_23-59-59_Q0ABC_RX_"), qPrintable(rows[0].file_path));
        QCOMPARE(rows[0].started_at, QString("2025-03-01T23:59:59+05:30"));
        QVERIFY(!QDir(dir.path() + "/2025-03-02").exists());
    }

    void configure_moves_later_recordings()
    {
        QTemporaryDir dir;
        const QString old_root = dir.path() + "/old";
        const QString new_root = dir.path() + "/new/deeper";
        FakeClock clock(1000, noon_);
        LocalRecordingStore store(old_root, clock);
        store.start("TX", "A", "chn_1", "One");
        store.packet(opus_packet(1), "opus");
        store.packet(opus_packet(2), "opus");
        store.configure(new_root + "/../deeper/");
        store.packet(opus_packet(3), "opus");  // the move finished the recording: dropped
        store.start("RX", "B", "chn_1", "One");
        for (int i = 0; i < 3; ++i)
            store.packet(opus_packet(i), "opus");
        store.close();
        QCOMPARE(store.root(), new_root);
        QCOMPARE(store.database_path(), new_root + "/recordings.db");

        Db old_db(old_root + "/recordings.db");
        QCOMPARE(old_db.column("SELECT station || ' ' || duration_ms FROM recordings"), QStringList{"A 40"});
        const QList<RecordingRow> rows = store.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].station, QString("B"));
        QCOMPARE(rows[0].duration_ms, qint64(60));
        QVERIFY(QFile::exists(new_root + "/" + rows[0].file_path));
    }

    void notes_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("stored");
        QTest::newRow("1500 characters keep 1000") << QString(1500, 'n') << QString(1000, 'n');
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("code points, not UTF-16 units")
            << QString(999, 'a') + emoji + "bc" << QString(999, 'a') + emoji;
        QTest::newRow("SQL text stays text") << "'); DROP TABLE recordings; --" << "'); DROP TABLE recordings; --";
        QTest::newRow("cleared") << "" << "";
    }

    void notes()
    {
        QFETCH(QString, notes);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        FakeClock clock(1000, noon_);
        LocalRecordingStore store(dir.path(), clock);
        store.start("RX", "A", "chn_1", "One");
        store.packet(opus_packet(1), "opus");
        store.start("RX", "B", "chn_1", "One");
        store.packet(opus_packet(2), "opus");
        store.close();
        const QList<RecordingRow> before = in_order(store.rows());
        QCOMPARE(before.size(), 2);
        store.update_notes(before[0].recording_id, "first");
        store.update_notes(before[0].recording_id, notes);
        store.update_notes("00000000000000000000000000000000", "nobody");
        const QList<RecordingRow> after = in_order(store.rows());
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[0].notes, stored);
        QCOMPARE(after[1].notes, QString());
    }

    void delete_removes_files_and_rows()
    {
        QTemporaryDir dir;
        FakeClock clock(1000, noon_);
        LogCapture log;
        LocalRecordingStore store(dir.path(), clock);
        for (const char* station : {"A", "B", "C"}) {
            store.start("RX", station, "chn_1", "One");
            store.packet(opus_packet(1), "opus");
        }
        store.close();
        const QList<RecordingRow> rows = in_order(store.rows());
        QCOMPARE(rows.size(), 3);
        // All three started in the same second: the latest added lists first.
        QCOMPARE(store.rows().first().station, QString("C"));
        QCOMPARE(rows[0].station, QString("A"));
        const QString root = store.root();
        QVERIFY(QFile::remove(root + "/" + rows[0].file_path));  // already gone: counts as removed
        // C's file cannot be removed: a non-empty folder stands in its place.
        const QString c_path = root + "/" + rows[2].file_path;
        QVERIFY(QFile::remove(c_path));
        write_file(c_path + "/blocker", "x");

        QCOMPARE(store.delete_recordings({}), QStringList());
        const QStringList failed = store.delete_recordings(
            {rows[0].recording_id, "ffffffffffffffffffffffffffffffff", rows[1].recording_id, rows[2].recording_id,
             rows[1].recording_id});
        QCOMPARE(failed, QStringList{rows[2].recording_id});
        QVERIFY(!QFile::exists(root + "/" + rows[1].file_path));
        QVERIFY(QFile::exists(c_path + "/blocker"));
        const QList<RecordingRow> left = store.rows();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].recording_id, rows[2].recording_id);
        QCOMPARE(log.count(QtWarningMsg, "Unable to delete recording file " + rows[2].file_path), 1);
    }

    void stored_paths_outside_the_root_are_never_touched()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/archive";
        const QString outside = dir.path() + "/outside.ogg";
        write_file(outside, "precious");
        FakeClock clock(1000, noon_);
        LogCapture log;
        LocalRecordingStore store(root, clock);
        QVERIFY(store.rows().isEmpty());  // creates the index
        const QStringList bad_paths{"../outside.ogg", outside, "2025-03-01/../../outside.ogg", "..\\outside.ogg"};
        {
            Db db(root + "/recordings.db");
            // The oldest by age, the rest newer than the good row: counting any of them would
            // push the size walk onto the good row.
            for (int i = 0; i < bad_paths.size(); ++i)
                db.insert(row_at(QString("bad%1").arg(i), i == 0 ? "2000-01-01T00:00:00+00:00" : "2099-01-01T00:00:00+00:00",
                                 1'000'000'000, bad_paths[i]));
            write_file(root + "/2025-03-01/good.ogg", "0123456789");
            db.insert(row_at("good", "2025-03-01T14:00:00+05:30", 10, "2025-03-01/good.ogg"));
        }
        const QStringList bad_ids{"bad0", "bad1", "bad2", "bad3"};
        QCOMPARE(store.delete_recordings(bad_ids), bad_ids);

        // Unsafe rows neither count towards the size limit nor go by age.
        store.cleanup(1, 100);
        store.close();
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious"));
        QCOMPARE(store.rows().size(), 5);
        QVERIFY(QFile::exists(root + "/2025-03-01/good.ogg"));
    }

    void cleanup_pass_data()
    {
        QTest::addColumn<qint64>("retention_days");
        QTest::addColumn<qint64>("maximum_bytes");
        QTest::addColumn<QStringList>("kept");
        const QStringList all{"old10d", "west8d", "just_over", "exactly7d", "recent", "unreadable"};
        QTest::newRow("age only: strictly older than 7 days")
            << qint64(7) << qint64(0) << QStringList{"exactly7d", "recent", "unreadable"};
        QTest::newRow("size only: oldest first down to 1 MiB")
            << qint64(0) << qint64(1048576) << QStringList{"exactly7d", "recent", "unreadable"};
        QTest::newRow("age before size") << qint64(7) << qint64(500000) << QStringList{"recent", "unreadable"};
        QTest::newRow("under both limits") << qint64(30) << qint64(2000000) << all;
        QTest::newRow("both off") << qint64(0) << qint64(0) << all;
    }

    void cleanup_pass()
    {
        QFETCH(qint64, retention_days);
        QFETCH(qint64, maximum_bytes);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        const double now = local_wall(QDate(2025, 3, 10), QTime(12, 0, 0));
        FakeClock clock(1000, now);
        LocalRecordingStore store(dir.path(), clock);
        QVERIFY(store.rows().isEmpty());
        struct Fixture {
            const char* id;
            QString started_at;
            qint64 size;
        };
        const auto at = [&](double seconds_before) {
            return format_started_at_for_test(now - seconds_before);
        };
        const QList<Fixture> fixture{
            {"old10d", at(10 * 86400), 600000},
            // Eight days old, written with another offset: read as an instant, not as text.
            {"west8d", QDateTime::fromSecsSinceEpoch(qint64(now) - 8 * 86400, Qt::OffsetFromUTC, -18000)
                           .toString("yyyy-MM-ddTHH:mm:ss") + "-05:00", 1000},
            {"just_over", at(7 * 86400 + 1), 500000},
            {"exactly7d", at(7 * 86400), 400000},
            {"recent", at(86400), 300000},
            {"unreadable", "not a date", 100},
        };
        {
            Db db(store.database_path());
            for (const Fixture& f : fixture) {
                const QString file = QString("2025-03-01/%1.ogg").arg(f.id);
                write_file(store.root() + "/" + file, f.id);
                db.insert(row_at(f.id, f.started_at, f.size, file));
            }
        }
        store.cleanup(retention_days, maximum_bytes);
        store.close();
        QStringList left;
        for (const RecordingRow& r : in_order(store.rows()))
            left << r.recording_id;
        QCOMPARE(left, kept);
        for (const Fixture& f : fixture)
            QCOMPARE(QFile::exists(store.root() + "/2025-03-01/" + f.id + ".ogg"), kept.contains(f.id));
    }

    // A full queue never makes a caller wait for room. The worker, held by a lock another
    // connection keeps, frees room only once its busy wait for that lock has run out and
    // it has given up its row (a save failure in the log); every call here returns before
    // that. The calls that find the queue full are many, so that even a millisecond's wait
    // in each would add up past the worker's wait.
    void full_queue_drops_without_blocking()
    {
        QTemporaryDir dir;
        FakeClock clock(1000, noon_);
        LogCapture log;
        LocalRecordingStore store(dir.path(), clock);
        const auto recorded = [&] {
            store.start("TX", "A", "chn_1", "One");
            store.packet(opus_packet(1), "opus");
            store.stop();
        };
        recorded();
        // Its row in: the worker is past its start and waits for commands.
        QTRY_COMPARE(store.rows().size(), 1);
        // Another connection holds the write lock.
        Db blocker(store.database_path());
        QVERIFY(blocker.exec("BEGIN EXCLUSIVE"));
        recorded();
        // Its file in place, the worker (with nothing queued after the stop) stalls
        // committing its row: from here the queue is the test's alone.
        QTRY_COMPARE(QDir(dir.path() + "/2025-03-01").entryList({"*.ogg"}).size(), 2);

        const int extra = RECORDING_QUEUE_LIMIT;
        for (int i = 0; i < RECORDING_QUEUE_LIMIT + extra; ++i)
            store.packet(opus_packet(i), "opus");
        // The first drop is told at once; the rest of the same second only counted.
        QCOMPARE(drops_logged(log).lines, 1);
        store.start("RX", "B", "chn_1", "One");
        store.stop();
        store.configure(dir.path() + "/elsewhere");
        store.cleanup(1, 1);
        QCOMPARE(log.count(QtWarningMsg, "Recording queue full; recording work was skipped to protect live audio"), 4);
        // All of it came back while the worker still waited for the lock.
        QCOMPARE(log.count(QtCriticalMsg, "Unable to save local audio recording"), 0);
        QCOMPARE(log.entries().size(), 1 + 4);

        QVERIFY(blocker.exec("COMMIT"));
        store.close();
        // The close tells the count left: together the lines count every packet that
        // found the queue full.
        const DropLines drops = drops_logged(log);
        QCOMPARE(drops.lines, 2);
        QCOMPARE(drops.packets, qint64(extra));
        QCOMPARE(store.root(), QDir::cleanPath(QFileInfo(dir.path()).canonicalFilePath()));
        const QList<RecordingRow> rows = store.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].station, QString("A"));
        QCOMPARE(rows[1].station, QString("A"));
    }

    // A flood of packets into a full queue: a warning a second at most, each counting the
    // packets dropped since the one before; the first packet that goes in once the flood
    // is over and a second has passed tells the rest. Together they count every drop.
    void a_flood_of_dropped_packets_logs_a_line_a_second()
    {
        QTemporaryDir dir;
        FakeClock clock(1000, noon_);
        LocalRecordingStore store(dir.path(), clock);
        const auto recorded = [&] {
            store.start("TX", "A", "chn_1", "One");
            store.packet(opus_packet(1), "opus");
            store.stop();
        };
        recorded();
        // Its row in: the worker is past its start and waits for commands.
        QTRY_COMPARE(store.rows().size(), 1);
        Db blocker(store.database_path());
        QVERIFY(blocker.exec("BEGIN EXCLUSIVE"));
        recorded();
        // Its file in place, the worker (with nothing queued after the stop) stalls
        // committing its row: from here the queue is the test's alone.
        QTRY_COMPARE(QDir(dir.path() + "/2025-03-01").entryList({"*.ogg"}).size(), 2);
        LogCapture log;
        for (int i = 0; i < RECORDING_QUEUE_LIMIT; ++i)
            store.packet(opus_packet(i), "opus");
        QCOMPARE(drops_logged(log).lines, 0);
        // 4.5 s of 50 streams' packets every 20 ms.
        constexpr int steps = 225;
        constexpr int per_step = 50;
        for (int step = 0; step < steps; ++step) {
            clock.advance(0.02);
            for (int i = 0; i < per_step; ++i)
                store.packet(opus_packet(i), "opus");
        }
        QCOMPARE(drops_logged(log).lines, 5);

        QVERIFY(blocker.exec("COMMIT"));
        // Once a command goes in again (a skipped one would say so), so does a packet.
        const auto skipped = [&] {
            return log.count(QtWarningMsg, "Recording queue full; recording work was skipped");
        };
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const int before = skipped();
                                     store.stop();
                                     return skipped() == before;
                                 }()),
                                 15000);
        QCOMPARE(drops_logged(log).lines, 5);
        clock.advance(1.0);
        store.packet(opus_packet(0), "opus");
        DropLines drops = drops_logged(log);
        QCOMPARE(drops.lines, 6);
        QCOMPARE(drops.packets, qint64(steps) * per_step);
        store.close();
        QCOMPARE(drops_logged(log).lines, 6);
    }

    // A close that finds the worker waiting for a lock another program holds gives it its
    // 3 s, then has it give up and joins it: nothing of the store runs on into the exit.
    // The recording's file is in place without its row, which the next start restores.
    void close_gives_up_a_locked_index_and_joins_the_worker()
    {
        QTemporaryDir dir;
        FakeClock clock(1000, noon_);
        LogCapture log;
        auto store = std::make_unique<LocalRecordingStore>(dir.path(), clock);
        QVERIFY(store->rows().isEmpty());
        const QString database = store->database_path();
        Db blocker(database);
        QVERIFY(blocker.exec("BEGIN EXCLUSIVE"));
        store->start("TX", "A", "chn_1", "One");
        store->packet(opus_packet(1), "opus");
        QElapsedTimer timer;
        timer.start();
        store->close();
        const qint64 waited = timer.elapsed();
        // It waited for the lock before giving up; it gave up, for the lock is held until
        // after the close returns.
        QVERIFY2(waited >= 2900, qPrintable(QString::number(waited)));
        QCOMPARE(recorder_threads(), 0);
        QCOMPARE(log.count(QtCriticalMsg, "Unable to save local audio recording"), 1);
        store.reset();

        QVERIFY(blocker.exec("COMMIT"));
        QCOMPARE(blocker.count(), 0);
        LocalRecordingStore next(dir.path(), clock);
        next.close();
        const QList<RecordingRow> rows = next.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].station, QString("A"));
        QCOMPARE(rows[0].duration_ms, qint64(20));
    }

    // A reconcile stopped after any number of files (each of 0 to 30 in turn) has added
    // the rows of exactly those; the next one adds the others, none twice.
    void reconcile_stopped_after_any_number_of_files()
    {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        constexpr int files = 30;
        const QSet<QString> written = write_unindexed_archive(root, files);
        const ArchiveLocation location = ArchiveLocation::at(root);
        LogCapture log;
        for (int stop_after = 0; stop_after <= files; ++stop_after) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(location.database_path + suffix);
            RecordingIndex index(root, location.database_path, RecordingIndex::Access::Idle);
            const auto paths = [&] {
                QStringList out;
                index.begin(RecordingIndex::Access::Read);
                for (const RecordingRow& r : index.rows(false))
                    out << r.file_path;
                index.commit();
                return out;
            };
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            bool reading = false;
            ArchiveReconcile cut(location, now, now,
                                 [&](qsizetype done, qsizetype) { return !reading || done < stop_after; });
            QVERIFY(cut.step(index));  // the listing
            QCOMPARE(cut.total(), qsizetype(files));
            reading = true;
            // Without a time budget: only `progress` may end this step (a loaded machine
            // took more than the default 100 ms for 29 files).
            QCOMPARE(cut.step(index, files, std::chrono::hours(1)), stop_after < files);
            QCOMPARE(cut.done(), qsizetype(stop_after));
            QCOMPARE(paths().size(), stop_after);

            ArchiveReconcile rest(location, now, now);
            while (rest.step(index)) {
            }
            QCOMPARE(rest.total(), qsizetype(files - stop_after));
            const QStringList listed = paths();
            QCOMPARE(QSet<QString>(listed.begin(), listed.end()), written);
            QCOMPARE(listed.size(), files);
        }
    }

    // 200 closes while the index is rebuilt from the files: at once (while the files are
    // listed), once they are being read, and a few index reads later. Each stops the
    // rebuild where it is and joins the worker, the rows added are sound, and a later
    // start adds the rest. As many rounds, so that the sanitizer build sees as many.
    void close_during_a_rebuild_stops_it_and_joins_the_worker()
    {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        constexpr int files = 40;
        const QSet<QString> written = write_unindexed_archive(root, files);
        const QString database = root + "/recordings.db";
        auto log = std::make_optional<LogCapture>();  // 200 rebuilds' lines
        int cut = 0;
        QSet<qsizetype> cut_at;  // how many rows a cut rebuild had added
        for (int round = 0; round < 200; ++round) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(database + suffix);
            LocalRecordingStore store(root);
            if (round % 4 != 0) {
                // Until the files are listed and being read, or the rebuild is over.
                QElapsedTimer waited;
                waited.start();
                while (store.status().rebuild_total == 0 && store.change_count() == 0 && waited.elapsed() < 10000)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                for (int reads = 0; reads < round % 4 - 1; ++reads)
                    store.rows();
            }
            store.close(std::chrono::milliseconds(0));
            QCOMPARE(recorder_threads(), 0);

            const QList<RecordingRow> rows = store.rows();
            QSet<QString> listed;
            for (const RecordingRow& r : rows) {
                QVERIFY2(written.contains(r.file_path), qPrintable(r.file_path));
                listed.insert(r.file_path);
            }
            QCOMPARE(listed.size(), rows.size());
            if (rows.size() < files) {
                ++cut;
                cut_at.insert(rows.size());
            }
        }
        log.reset();
        QVERIFY2(cut > 0, "no close came during a rebuild");
        qInfo("%d closes of 200 stopped a rebuild, with %lld different numbers of rows added", cut,
              qlonglong(cut_at.size()));

        LocalRecordingStore store(root);
        store.close();
        QCOMPARE(store.rows().size(), files);
    }

    void worker_thread_is_named()
    {
#ifndef Q_OS_LINUX
        QSKIP("thread names are read from /proc");
#endif
        QTemporaryDir dir;
        LocalRecordingStore store(dir.path());
        QTRY_COMPARE(recorder_threads(), 1);
    }

    void unusable_root_is_logged_and_the_worker_goes_on()
    {
        QTemporaryDir dir;
        write_file(dir.path() + "/file", "x");
        FakeClock clock(1000, noon_);
        LogCapture log;
        LocalRecordingStore store(dir.path() + "/file/archive", clock);
        QVERIFY(store.rows().isEmpty());
        QCOMPARE(log.count(QtCriticalMsg, "Unable to load local recording history"), 1);
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, store.update_notes("x", "y"));
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, store.delete_recordings({"x"}));

        store.start("TX", "A", "chn_1", "One");
        store.packet(opus_packet(1), "opus");
        store.cleanup(1, 1);
        store.configure(dir.path() + "/good");
        store.start("TX", "B", "chn_1", "One");
        store.packet(opus_packet(1), "opus");
        store.close();
        QCOMPARE(log.count(QtCriticalMsg, "Unable to save local audio recording"), 1);
        QCOMPARE(log.count(QtCriticalMsg, "Unable to clean up local recordings"), 1);
        const QList<RecordingRow> rows = store.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].station, QString("B"));
    }

    void index_survives_a_killed_writer()
    {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + "/archive";
        const QString database = root + "/recordings.db";
        for (const int target : {8, 20, 35}) {
            QProcess child;
            child.setStandardOutputFile(QProcess::nullDevice());
            child.setStandardErrorFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(), {kWriterMode, root});
            QVERIFY(child.waitForStarted(5000));
            // Latched: the child deletes rows too, so the count may fall again.
            bool reached = false;
            QElapsedTimer waited;
            waited.start();
            while (!(reached = QFile::exists(database) && Db(database).count() >= target) && waited.elapsed() < 20000)
                QTest::qWait(10);
            QVERIFY(reached);
            child.kill();
            QVERIFY(child.waitForFinished(5000));

            Db db(database);
            QCOMPARE(db.column("PRAGMA integrity_check"), QStringList{"ok"});
            QVERIFY(db.exec("BEGIN IMMEDIATE"));
            QVERIFY(db.exec("COMMIT"));
            // Every row points at a complete file of its recorded length, but for at most
            // the one whose deletion was cut between removing its file and its row; deleting
            // it again finishes the job.
            LocalRecordingStore reader(root);
            reader.close();  // the barrier: the reconcile at its start is done
            const QList<RecordingRow> rows = reader.rows();
            QVERIFY(!rows.isEmpty());
            QStringList half_deleted;
            for (const RecordingRow& r : rows) {
                const QString file = root + "/" + r.file_path;
                if (!QFile::exists(file)) {
                    half_deleted << r.recording_id;
                    continue;
                }
                QCOMPARE(QFileInfo(file).size(), r.size_bytes);
                const qint64 packets = r.duration_ms / 20;
                if (file.endsWith(".ogg"))
                    QCOMPARE(qint64(_read_ogg_opus_packets(file).size()), packets);
                else
                    QCOMPARE(r.size_bytes, 44 + packets * 1920);
            }
            QVERIFY2(half_deleted.size() <= 1, qPrintable(half_deleted.join(' ')));
            QCOMPARE(reader.delete_recordings(half_deleted), QStringList());
            QCOMPARE(reader.rows().size(), rows.size() - half_deleted.size());

            // The reader's reconcile gave every file left without its row (the kill
            // between rename and commit) a row back, and removed the cut-off temporaries.
            QSet<QString> listed;
            for (const RecordingRow& r : reader.rows())
                listed.insert(r.file_path);
            QStringList orphans;
            QStringList parts;
            for (const QString& day : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                for (const QString& name : QDir(root + "/" + day).entryList(QDir::Files)) {
                    if (name.endsWith(".part"))
                        parts << name;
                    else if (!listed.contains(day + "/" + name))
                        orphans << name;
                }
            }
            QVERIFY2(orphans.isEmpty(), qPrintable(orphans.join(' ')));
            QVERIFY2(parts.isEmpty(), qPrintable(parts.join(' ')));
        }
    }

    // What a kill between the rename of a finished file and the commit of its row
    // leaves; the next store lists those recordings again.
    void reconcile_lists_files_left_without_rows()
    {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const ArchiveLocation location = ArchiveLocation::at(root);
        const QDateTime started(day_, QTime(14, 5, 9), Qt::LocalTime);
        const auto recording = [&](const QString& codec, const QString& direction, int packets) {
            ActiveRecording r;
            r.direction = direction;
            r.station = "Q0ABC/P";
            r.channel_id = "chn_worldwide";
            r.channel_name = "Worldwide Channel";
            r.started = started;
            r.codec = codec;
            for (int i = 0; i < packets; ++i)
                r.packets.append(codec == "opus" ? opus_packet(i) : pcm_frame(i));
            return r;
        };
        const RecordingRow kept = finish_recording(location, recording("opus", "RX", 5));
        const RecordingRow ogg = write_recording_file(location, recording("opus", "TX", 7));
        const RecordingRow wav = write_recording_file(location, recording("pcm", "RX", 3));
        write_file(root + "/2025-03-01/2025-03-01_14-05-09_Q0ABC_TX_0123abcd.ogg", "not an ogg file");
        write_file(root + "/2025-03-01/other.ogg.1a2b3c4d.part", "cut off");
        write_file(root + "/notes/2025-03-01_14-05-09_Q0ABC_TX_0123abcd.ogg.part", "not a day folder");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // older than the store's start

        LogCapture log;
        LocalRecordingStore store(root);
        store.close();
        QList<RecordingRow> rows = in_order(store.rows());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], kept);
        const auto by_path = [](const RecordingRow& a, const RecordingRow& b) { return a.file_path < b.file_path; };
        std::sort(rows.begin() + 1, rows.end(), by_path);
        QList<RecordingRow> lost{ogg, wav};
        std::sort(lost.begin(), lost.end(), by_path);
        for (int i = 0; i < 2; ++i) {
            const RecordingRow& r = rows[i + 1];
            const RecordingRow& was = lost[i];
            QCOMPARE(r.file_path, was.file_path);
            QCOMPARE(r.recording_id.left(8), was.recording_id.left(8));
            QVERIFY(r.recording_id != was.recording_id);
            QCOMPARE(r.started_at, QString("2025-03-01T14:05:09+05:30"));
            QCOMPARE(r.station, QString("Q0ABC_P"));  // as far as the name holds it
            QCOMPARE(r.direction, was.direction);
            QCOMPARE(r.channel_id, QString());
            QCOMPARE(r.duration_ms, was.duration_ms);
            QCOMPARE(r.size_bytes, was.size_bytes);
        }
        QVERIFY(QFile::exists(root + "/2025-03-01/2025-03-01_14-05-09_Q0ABC_TX_0123abcd.ogg"));
        QCOMPARE(log.count(QtWarningMsg, "Unable to read recording file 2025-03-01/2025-03-01_14-05-09_Q0ABC_TX_0123abcd.ogg"), 1);
        QVERIFY(!QFile::exists(root + "/2025-03-01/other.ogg.1a2b3c4d.part"));
        QVERIFY(QFile::exists(root + "/notes/2025-03-01_14-05-09_Q0ABC_TX_0123abcd.ogg.part"));

        // Once listed, a file is not listed twice.
        LocalRecordingStore again(root);
        again.close();
        QCOMPARE(again.rows().size(), 3);
    }

    void location_setting()
    {
        tarvex::test::TempSettings temp;
        auto settings = temp.settings();
        QCOMPARE(recording_root_setting(*settings), QDir::homePath() + "/Documents/Tarvex/Recordings");
        settings->setValue(AUDIO_HISTORY_LOCATION_KEY, "/srv/rec");
        QCOMPARE(recording_root_setting(*settings), QString("/srv/rec"));
        QCOMPARE(AUDIO_HISTORY_LOCATION_KEY, QString("audioHistory/location"));
    }

private:
    static QString format_started_at_for_test(double wall)
    {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(wall), Qt::LocalTime);
        return t.toString("yyyy-MM-ddTHH:mm:ss") + "+05:30";
    }
};

int main(int argc, char** argv)
{
    // A fixed local zone five and a half hours east of UTC, without daylight saving.
    qputenv("TZ", "<+0530>-05:30");
    tzset();
    if (argc >= 3 && qstrcmp(argv[1], kWriterMode) == 0)
        return write_until_killed(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    RecordingStoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recording_store.moc"
