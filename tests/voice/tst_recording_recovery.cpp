// The recording archive on hostile disks, on real files: a damaged index (or a folder
// in its place) is kept aside and rebuilt from the files, a read-only folder and a
// full disk still list what they hold, a full disk names its cause once. In none of
// them is a recording already saved lost.
//
// The full disk is a tiny tmpfs (or, where nothing can be mounted, a file size limit)
// and root's read-only folder a read-only bind mount; main() first gives the test a
// mount namespace of its own, so nothing it mounts shows elsewhere or outlives it.
// Where mounting is not allowed those cases are skipped (an ordinary user's read-only
// folder is made by its permissions).
#include "session/constants.h"
#include "support/fake_clock.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "voice/part_file_writer.h"
#include "voice/recording_errors.h"
#include "voice/recording_status.h"
#include "voice/recording_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

using namespace tarvex;
using tarvex::test::FakeClock;
using tarvex::test::FullDisk;
using tarvex::test::Mount;
using tarvex::test::LogCapture;

namespace {

const double kFirstDay = double(QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::LocalTime).toSecsSinceEpoch());

QByteArray opus_packet(int n)
{
    return QByteArray(60, char('a' + n % 26));
}

QByteArray pcm_frame(int n)
{
    return QByteArray(OPUS_PCM_FRAME_BYTES, char(n));
}

void record(LocalRecordingStore& store, const QString& station, const QString& codec, int packets)
{
    store.start(station.endsWith('1') ? "TX" : "RX", station, "chn_1", "Channel One");
    for (int k = 0; k < packets; ++k)
        store.packet(codec == "pcm" ? pcm_frame(k) : opus_packet(k), codec);
    store.stop();
}

// `count` short overs, Ogg and WAV, each with notes long enough that the index grows
// past a few pages. Returns their rows, newest first.
QList<RecordingRow> make_archive(const QString& root, int count)
{
    FakeClock clock(1000, kFirstDay);
    LocalRecordingStore store(root, clock);
    for (int i = 0; i < count; ++i) {
        record(store, QStringLiteral("Q%1AB%2").arg(i).arg(i % 2), i % 3 == 2 ? "pcm" : "opus", 3 + i % 4);
        clock.advance(3600);
    }
    store.close();
    for (const RecordingRow& row : store.rows())
        store.update_notes(row.recording_id, QStringLiteral("Heard %1 on the repeater. ").arg(row.station).repeated(8));
    const QList<RecordingRow> rows = store.rows();
    // The reconcile of a later store only adopts files older than its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return rows;
}

// Every file under `root` but the index's own, with a digest of its bytes.
QMap<QString, QByteArray> recording_files(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("recordings")))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(relative, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

QStringList file_paths(const QList<RecordingRow>& rows)
{
    QStringList paths;
    for (const RecordingRow& r : rows)
        paths << r.file_path;
    paths.sort();
    return paths;
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList sqlite_column(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    QStringList out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    else
        out << QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Makes a folder refuse writes while it lives: by its permissions for an ordinary
// user, by a read-only bind mount for root, whom permissions do not stop.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& root) : root_(root)
    {
        if (::geteuid() != 0) {
            QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                folders_ << it.next();
            folders_ << root;
            for (const QString& folder : folders_)
                ::chmod(QFile::encodeName(folder).constData(), 0555);
            reason_ = QString::fromLocal8Bit(std::strerror(EACCES));
            ok_ = true;
            return;
        }
        mount_ = Mount::read_only_view(root);
        ok_ = mount_->ok();
        reason_ = QString::fromLocal8Bit(std::strerror(EROFS));
    }
    ~ReadOnlyFolder() { release(); }
    bool ok() const { return ok_; }
    QString why_not() const { return mount_ ? mount_->why_not() : QString(); }
    // The system's words for the refusal ("Permission denied", "Read-only file system").
    QString reason() const { return reason_; }
    void release()
    {
        for (const QString& folder : std::as_const(folders_))
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        folders_.clear();
        if (mount_)
            mount_->release();
    }

private:
    QString root_;
    QStringList folders_;
    std::unique_ptr<Mount> mount_;
    QString reason_;
    bool ok_ = false;
};


}  // namespace

class RecordingRecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void damaged_index_is_kept_aside_and_rebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("after_move");
        QTest::newRow("truncated to 8192 bytes") << "truncate" << false;
        QTest::newRow("text") << "text" << false;
        QTest::newRow("damaged header") << "header" << false;
        QTest::newRow("page of garbage, opened fine") << "page" << false;
        QTest::newRow("truncated, found after a folder change") << "truncate" << true;
        QTest::newRow("text, with a log and shared memory of junk beside it") << "text+log" << false;
        QTest::newRow("a folder in its place") << "folder" << false;
        QTest::newRow("a folder in its place, found after a folder change") << "folder" << true;
    }

    void damaged_index_is_kept_aside_and_rebuilt()
    {
        QFETCH(QString, damage);
        QFETCH(bool, after_move);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + "/archive";
        const QString database = root + "/recordings.db";
        const QList<RecordingRow> made = make_archive(root, 40);
        const QMap<QString, QByteArray> files = recording_files(root);
        QCOMPARE(files.size(), 40);
        QVERIFY(QFileInfo(database).size() > 16384);

        QByteArray bytes = read_all(database);
        if (damage == "folder") {
            // What another program or a slip in a file manager leaves: a folder by that name.
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(database + suffix);
            QVERIFY(QDir().mkpath(database));
            bytes = "kept";
            write_bytes(database + "/stray.txt", bytes);
        } else if (damage == "truncate")
            bytes.truncate(8192);
        else if (damage.startsWith("text"))
            bytes = QByteArray("this is not a database\n").repeated(100);
        else if (damage == "header")
            bytes.replace(0, 100, QByteArray(100, 'x'));
        else
            bytes.replace(8192, 4096, QByteArray(4096, '\xAA'));
        if (damage != "folder")
            write_bytes(database, bytes);
        const QByteArray junk = QByteArray("junk log ").repeated(1000);
        if (damage.endsWith("+log")) {
            write_bytes(database + "-wal", junk);
            write_bytes(database + "-shm", junk);
        }

        LogCapture log;
        FakeClock clock(1000, kFirstDay + 86400 * 30);
        QTemporaryDir elsewhere;
        LocalRecordingStore store(after_move ? elsewhere.path() : root, clock);
        if (after_move)
            store.configure(root);
        record(store, "W9NEW", "opus", 4);  // the index takes new rows again
        store.close();

        // Every file is still there, byte for byte, and listed once.
        QMap<QString, QByteArray> now = recording_files(root);
        QCOMPARE(now.size(), 41);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(now.value(it.key()), it.value());
        const QList<RecordingRow> rows = store.rows();
        QCOMPARE(file_paths(rows), QStringList(now.keys()));
        QCOMPARE(rows.first().station, QString("W9NEW"));
        QCOMPARE(rows.first().channel_name, QString("Channel One"));
        for (const RecordingRow& r : rows.mid(1)) {
            const auto was = std::find_if(made.cbegin(), made.cend(),
                                          [&](const RecordingRow& m) { return m.file_path == r.file_path; });
            QVERIFY(was != made.cend());
            QCOMPARE(r.started_at, was->started_at);
            QCOMPARE(r.direction, was->direction);
            QCOMPARE(r.duration_ms, was->duration_ms);
            QCOMPARE(r.size_bytes, was->size_bytes);
        }

        // The damaged index is kept beside the new one, as it was.
        QStringList kept =
            QDir(root).entryList({"recordings-damaged-*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (damage.endsWith("+log")) {
            // Never left at the index's path to be replayed into the new index (SQLite
            // itself removes a log it cannot use when the damaged index is closed).
            QVERIFY(read_all(database + "-wal") != junk);
            QVERIFY(read_all(database + "-shm") != junk);
            for (const QString& name : kept)
                QVERIFY2(name == kept[0] || read_all(root + "/" + name) == junk, qPrintable(name));
            kept = kept.mid(0, 1);
        }
        QCOMPARE(kept.size(), 1);
        QVERIFY2(QRegularExpression("^recordings-damaged-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.db$")
                     .match(kept[0])
                     .hasMatch(),
                 qPrintable(kept[0]));
        if (damage == "folder") {
            QVERIFY(QFileInfo(root + "/" + kept[0]).isDir());
            QCOMPARE(read_all(root + "/" + kept[0] + "/stray.txt"), bytes);
            QVERIFY(QFileInfo(database).isFile());
        } else {
            QCOMPARE(read_all(root + "/" + kept[0]), bytes);
        }
        QCOMPARE(sqlite_column(database, "PRAGMA integrity_check"), QStringList{"ok"});

        QCOMPARE(store.status().moved_index, kept[0]);
        QVERIFY(store.status().unwritable_reason.isEmpty());
        QVERIFY(store.status().save_failure.isEmpty());
        int told = 0;
        for (const LogCapture::Entry& e : log.entries()) {
            if (e.message.startsWith("The recordings index")) {
                ++told;
                QCOMPARE(e.type, QtCriticalMsg);
                QVERIFY2(e.message.contains(kept[0]) && e.message.contains("Notes"), qPrintable(e.message));
            }
        }
        QCOMPARE(told, 1);
        QCOMPARE(log.count(QtCriticalMsg, "Unable to save local audio recording"), 0);

        // The next run finds a sound index and has nothing to tell.
        LocalRecordingStore next(root, clock);
        next.close();
        QCOMPARE(next.rows(), rows);
        QCOMPARE(next.status(), RecordingArchiveStatus());
        QCOMPARE(QDir(root).entryList({"recordings-damaged-*.db"}, QDir::Files | QDir::Dirs), kept);
    }

    void read_only_folder_lists_its_recordings_data()
    {
        QTest::addColumn<bool>("crash_log");
        QTest::newRow("closed index") << false;
        QTest::newRow("changes left in the log by a crash") << true;
    }

    void read_only_folder_lists_its_recordings()
    {
        QFETCH(bool, crash_log);
        QTemporaryDir dir;
        const QString made_root = QFileInfo(dir.path()).canonicalFilePath() + "/made";
        QList<RecordingRow> expected = make_archive(made_root, 6);
        QString root = made_root;
        if (crash_log) {
            // What a writer killed with its last change only in the log leaves: a copy
            // taken while that change is neither folded in nor the connection closed.
            root = QFileInfo(dir.path()).canonicalFilePath() + "/copied";
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open((made_root + "/recordings.db").toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; UPDATE recordings SET notes = 'only in the log' "
                                      "WHERE rowid = (SELECT MIN(rowid) FROM recordings)",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            QDirIterator it(made_root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString from = it.next();
                const QString to = root + "/" + QDir(made_root).relativeFilePath(from);
                QDir().mkpath(QFileInfo(to).absolutePath());
                QVERIFY(QFile::copy(from, to));
            }
            QVERIFY(QFileInfo(root + "/recordings.db-wal").size() > 0);
            sqlite3_close(db);
            expected.last().notes = "only in the log";
        }
        const QMap<QString, QByteArray> files = recording_files(root);
        const QStringList index_files = QDir(root).entryList(QDir::Files);

        ReadOnlyFolder read_only(root);
        if (!read_only.ok())
            QSKIP(qPrintable(read_only.why_not()));
        LogCapture log;
        FakeClock clock(1000, kFirstDay + 86400 * 30);
        LocalRecordingStore store(root, clock);
        QCOMPARE(store.rows(), expected);
        record(store, "W9NEW", "opus", 4);
        record(store, "W9NEW", "pcm", 4);
        store.close();

        QCOMPARE(store.rows(), expected);
        QCOMPARE(recording_files(root), files);
        QCOMPARE(QDir(root).entryList(QDir::Files), index_files);
        QCOMPARE(store.status().unwritable_reason, read_only.reason());
        QVERIFY2(recording_status_text(store.status())
                     .startsWith("New recordings cannot be saved in this folder: " + read_only.reason() + "."),
                 qPrintable(recording_status_text(store.status())));
        QCOMPARE(log.count(QtWarningMsg, "The recordings folder " + root + " cannot be written"), 1);
        QCOMPARE(log.count(QtCriticalMsg, "Unable to load local recording history"), 0);

        // Writable again: the same rows, and new recordings are saved.
        read_only.release();
        LocalRecordingStore next(root, clock);
        record(next, "W9NEW", "opus", 4);
        next.close();
        const QList<RecordingRow> rows = next.rows();
        QCOMPARE(rows.size(), expected.size() + 1);
        QCOMPARE(rows.mid(1), expected);
        QCOMPARE(next.status(), RecordingArchiveStatus());
        QCOMPARE(sqlite_column(root + "/recordings.db", "PRAGMA integrity_check"), QStringList{"ok"});
    }

    void started_on_full_disk_lists_read_only_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::newRow("tmpfs filled") << true;
        QTest::newRow("file size limit") << false;
    }

    // A run that starts with no room for a byte: the history is listed as it is, and
    // the user learns why new recordings are not saved; none of it is lost.
    void started_on_full_disk_lists_read_only()
    {
        QFETCH(bool, tmpfs);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + "/disk";
        FullDisk disk(tmpfs ? FullDisk::How::Tmpfs : FullDisk::How::SizeLimit, root);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why_not()));
        const QList<RecordingRow> expected = make_archive(root, 6);
        const QMap<QString, QByteArray> files = recording_files(root);
        const QByteArray index_bytes = read_all(root + "/recordings.db");

        QVERIFY(disk.fill());
        LogCapture log;
        FakeClock clock(1000, kFirstDay + 86400 * 30);
        LocalRecordingStore store(root, clock);
        const QList<RecordingRow> listed = store.rows();
        record(store, "W9NEW", "opus", 4);
        record(store, "W9NEW", "pcm", 4);
        store.close();
        const QList<RecordingRow> after = store.rows();
        const RecordingArchiveStatus status = store.status();
        QMap<QString, QByteArray> files_after = recording_files(root);
        files_after.remove("filler");
        disk.release();

        QCOMPARE(listed, expected);
        QCOMPARE(after, expected);
        QCOMPARE(files_after, files);
        QCOMPARE(read_all(root + "/recordings.db"), index_bytes);
        QCOMPARE(status.unwritable_reason, disk.reason());
        QVERIFY2(recording_status_text(status)
                     .startsWith("New recordings cannot be saved in this folder: " + disk.reason() + "."),
                 qPrintable(recording_status_text(status)));
        QCOMPARE(log.count(QtWarningMsg, "The recordings folder " + root + " cannot be written"), 1);
        QCOMPARE(log.count(QtCriticalMsg, "Unable to load local recording history"), 0);

        // Room again: the same rows, and new recordings are saved.
        LocalRecordingStore next(root, clock);
        record(next, "W9NEW", "opus", 4);
        next.close();
        const QList<RecordingRow> rows = next.rows();
        QCOMPARE(rows.size(), expected.size() + 1);
        QCOMPARE(rows.mid(1), expected);
        QCOMPARE(next.status(), RecordingArchiveStatus());
        QCOMPARE(sqlite_column(root + "/recordings.db", "PRAGMA integrity_check"), QStringList{"ok"});
    }

    void full_disk_names_its_cause_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::newRow("WAV") << "pcm";
        QTest::newRow("Ogg") << "opus";
    }

    void full_disk_names_its_cause()
    {
        QFETCH(QString, codec);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + "/disk";
        const std::unique_ptr<Mount> disk = Mount::tmpfs(root, 512 * 1024);
        if (!disk->ok())
            QSKIP(qPrintable(disk->why_not()));
        LogCapture log;
        FakeClock clock(1000, kFirstDay);
        LocalRecordingStore store(root, clock);
        record(store, "W1SAVED", codec, 5);
        QTRY_COMPARE(store.rows().size(), 1);
        const RecordingRow saved = store.rows().first();
        const QByteArray saved_bytes = read_all(root + "/" + saved.file_path);

        // All but 40 KiB taken: a write buffer of 16 KiB is then cut short.
        struct statvfs fs {};
        QCOMPARE(::statvfs(QFile::encodeName(root).constData(), &fs), 0);
        const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_bsize);
        write_bytes(root + "/filler", QByteArray(room - 40 * 1024, 'f'));

        const int packets = codec == "pcm" ? 150 : 3000;
        for (int over = 1; over <= 3; ++over) {
            record(store, "W2FULL", codec, packets);
            QTRY_COMPARE(log.count(QtCriticalMsg, "Unable to save local audio recording"), over);
            QCOMPARE(recording_status_text(store.status()),
                     QString("Recordings are not being saved: No space left on device."));
        }
        for (const LogCapture::Entry& e : log.entries()) {
            if (e.message.startsWith("Unable to save local audio recording")) {
                QVERIFY2(e.message.endsWith(": No space left on device"), qPrintable(e.message));
            }
        }
        QCOMPARE(store.status().save_failure, QString("No space left on device"));
        QCOMPARE(store.rows(), QList<RecordingRow>{saved});
        QCOMPARE(read_all(root + "/" + saved.file_path), saved_bytes);
        // The failed writes leave nothing behind that keeps the disk full.
        QDirIterator parts(root, {"*.part"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!parts.hasNext());

        // Room again: the next over is saved and the status line goes.
        QVERIFY(QFile::remove(root + "/filler"));
        record(store, "W3ROOM", codec, 5);
        QTRY_COMPARE(store.rows().size(), 2);
        QTRY_COMPARE(recording_status_text(store.status()), QString());
        store.close();
        QCOMPARE(store.rows().last(), saved);
    }

    // Where no tmpfs can be mounted this still shows the cause: a device that is always full.
    void full_device_write_names_its_cause()
    {
        QFile full("/dev/full");
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full here");
        try {
            write_all(full, QByteArray(64 * 1024, 'x'));
            full.flush();
            QFAIL("the write to /dev/full succeeded");
        } catch (const RecordingFileError& e) {
            QCOMPARE(QString::fromStdString(e.cause()), QString("No space left on device"));
            QCOMPARE(e.kind(), RecordingFileError::Kind::Failed);
            QVERIFY2(QString(e.what()).startsWith("Unable to write /dev/full: "), e.what());
        }
    }

    void status_text_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("unwritable");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("all well") << "" << "" << "" << "";
        QTest::newRow("rebuilt")
            << "recordings-damaged-2026-12-16_11-05-09.db" << "" << ""
            << "The recordings index was damaged and has been rebuilt from the recording files; notes saved with "
               "recordings may be lost. The damaged index was kept as recordings-damaged-2026-12-16_11-05-09.db.";
        QTest::newRow("read-only, saving fails for the same reason")
            << "" << "Read-only file system" << "Read-only file system"
            << "New recordings cannot be saved in this folder: Read-only file system. Existing recordings are "
               "listed read-only.";
        QTest::newRow("full disk") << "" << "" << "database or disk is full"
                                   << "Recordings are not being saved: database or disk is full.";
        QTest::newRow("rebuilt, then the disk filled")
            << "recordings-damaged-x.db" << "" << "No space left on device."
            << "The recordings index was damaged and has been rebuilt from the recording files; notes saved with "
               "recordings may be lost. The damaged index was kept as recordings-damaged-x.db.\n"
               "Recordings are not being saved: No space left on device.";
    }

    void status_text()
    {
        QFETCH(QString, moved);
        QFETCH(QString, unwritable);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        QCOMPARE(recording_status_text({moved, unwritable, failure}), text);
    }
};

int main(int argc, char** argv)
{
    tarvex::test::private_mounts();
    QCoreApplication app(argc, argv);
    RecordingRecoveryTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recording_recovery.moc"
