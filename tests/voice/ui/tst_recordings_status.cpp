// The Recordings tab's status line on a real window: what the store learns about its
// archive (a damaged index rebuilt, recordings that cannot be saved) is told there
// once, as plain text and without a dialog, and fits the tab.

#include "session/constants.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/test_main.h"
#include "support/ui/text_fit.h"
#include "support/ui/voice_window.h"
#include "voice/ogg_opus_file.h"
#include "voice/recording_settings.h"
#include "voice/recording_store.h"
#include "voice/recordings_reader.h"
#include "voice/recordings_table_model.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <thread>
#include <vector>

using namespace tarvex;
using test::VoiceWindow;

namespace {

const QString kRebuilt = QStringLiteral(
    "The recordings index was damaged and has been rebuilt from the recording files; notes saved with recordings "
    "may be lost. The damaged index was kept as recordings-damaged-");

void record(LocalRecordingStore& store, const QString& station)
{
    store.start("RX", station, "chn_1", "Channel One");
    for (int k = 0; k < 5; ++k)
        store.packet(QByteArray(60, char('a' + k)), "opus");
    store.stop();
}

// An over of 20 raw frames: a WAV file of 38 KiB.
void record_wav(LocalRecordingStore& store, const QString& station)
{
    store.start("RX", station, "chn_1", "Channel One");
    for (int k = 0; k < 20; ++k)
        store.packet(QByteArray(OPUS_PCM_FRAME_BYTES, char(k)), "pcm");
    store.stop();
}

// An archive of two recordings whose index is then cut short, or replaced by a folder.
QString damaged_archive(const QTemporaryDir& dir, const QString& damage = "truncate")
{
    const QString root = dir.path() + "/archive";
    {
        LocalRecordingStore store(root);
        record(store, "W1ONE");
        record(store, "W2TWO");
        store.close();
        for (const RecordingRow& row : store.rows())
            store.update_notes(row.recording_id, QString("A long note. ").repeated(400));
    }
    if (damage == "folder") {
        QFile::remove(root + "/recordings.db");
        QDir().mkpath(root + "/recordings.db");
    } else {
        QFile::resize(root + "/recordings.db", 8192);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // older than the window's store
    return root;
}

// `count` recordings as the store names them, 500 a day, copies of one real Ogg file
// of `packet_count` packets, and no rows for them in the (existing, empty) index: what a lost
// index leaves.
void write_unlisted_recordings(const QString& root, int count, int packet_count = 50)
{
    {
        LocalRecordingStore store(root);
        store.close();
        store.rows();  // the index, empty
    }
    QList<QByteArray> packets;
    for (int k = 0; k < packet_count; ++k)
        packets << QByteArray(60, char('a' + k % 26));
    _write_ogg_opus(root + "/one.ogg", packets);
    QFile one(root + "/one.ogg");
    QVERIFY(one.open(QIODevice::ReadOnly));
    const QByteArray bytes = one.readAll();
    one.close();
    QFile::remove(root + "/one.ogg");
    const QDateTime first(QDate(2025, 1, 1), QTime(0, 0), Qt::LocalTime);
    for (int i = 0; i < count; ++i) {
        const QDateTime started = first.addDays(i / 500).addSecs((i % 500) * 60);
        const QString day = started.toString("yyyy-MM-dd");
        QDir().mkpath(root + "/" + day);
        QFile file(root + "/" + day + "/" + started.toString("yyyy-MM-dd_HH-mm-ss")
                   + QStringLiteral("_Q%1ABC_RX_%2.ogg").arg(i % 97).arg(uint(i), 8, 16, QChar('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // older than the window's store
}

qint64 thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The UI thread's CPU time in each turn that brings the window a read of the table's
// rows: from the reader's queued call to the end of the window's handling (a slot
// connected after the window's).
class ReadTurns : public QObject {
public:
    explicit ReadTurns(RecordingsReader* reader)
    {
        reader->installEventFilter(this);
        connect(reader, &RecordingsReader::finished, this, [this]() {
            if (started_ns_ < 0)
                return;
            longest_ns_ = std::max(longest_ns_, thread_cpu_ns() - started_ns_);
            ++count_;
            started_ns_ = -1;
        });
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            started_ns_ = thread_cpu_ns();
        return false;
    }
    qint64 longest_ns() const { return longest_ns_; }
    int count() const { return count_; }

private:
    qint64 started_ns_ = -1;
    qint64 longest_ns_ = 0;
    int count_ = 0;
};

// The status text once the store has said something, checked the way the tick does.
QString shown_status(TarvexWindow& w)
{
    QLabel* line = w.recordings_ui.recording_status;
    for (int i = 0; i < 500 && line->text().isEmpty(); ++i) {
        QTest::qWait(10);
        w._update_recordings_status();
    }
    return line->text();
}

}  // namespace

class TestRecordingsStatus : public QObject {
    Q_OBJECT

public:
    // Before any thread starts: what the full disk mounts stays this test's own.
    static void initMain() { test::private_mounts(); }

private slots:
    void nothing_to_tell_shows_nothing()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        record(*w.recording_store, "W1OK");
        QTRY_COMPARE(w.recording_store->rows().size(), 1);
        w._recording_housekeeping();
        QLabel* line = w.recordings_ui.recording_status;
        QVERIFY(line);
        QVERIFY(line->text().isEmpty());
        QVERIFY(line->isHidden());
    }

    void status_line_tells_once_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("starts_with");
        QTest::newRow("damaged index rebuilt") << "truncate" << kRebuilt;
        QTest::newRow("folder in place of the index, rebuilt") << "folder" << kRebuilt;
        QTest::newRow("recordings failing") << "" << QString("Recordings are not being saved: Not a directory.");
    }

    void status_line_tells_once()
    {
        QFETCH(QString, damage);
        QFETCH(QString, starts_with);
        const bool damaged = !damage.isEmpty();
        QTemporaryDir dir;
        QString root;
        if (damaged) {
            root = damaged_archive(dir, damage);
        } else {
            QFile file(dir.path() + "/not-a-folder");
            QVERIFY(file.open(QIODevice::WriteOnly));
            root = file.fileName() + "/archive";
        }
        VoiceWindow v([&](QSettings& s) { s.setValue(AUDIO_HISTORY_LOCATION_KEY, root); });
        TarvexWindow& w = *v.window;
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        if (!damaged)
            record(*w.recording_store, "W1FAIL");

        QString text = shown_status(w);
        QVERIFY2(text.startsWith(starts_with), qPrintable(text));
        QLabel* line = w.recordings_ui.recording_status;
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QVERIFY(!line->isHidden());
        if (damaged) {
            // The rebuilt rows are listed on the tab by its own refresh.
            QTRY_COMPARE(w.recordings_ui.recordings_model->rowCount(), 2);
            QCOMPARE(w.recordings_ui.recordings_table->model()->index(1, 1).data().toString(), QString("W1ONE"));
            // On a busy machine the first look may still see the rebuild's progress line.
            QTRY_VERIFY2(!line->text().contains("Adding the recordings"), qPrintable(line->text()));
            text = line->text();
            QVERIFY2(text.startsWith(starts_with), qPrintable(text));
        }

        // More overs (failing ones too) and ticks: the same one line, and never a dialog.
        for (int over = 0; over < 3; ++over) {
            record(*w.recording_store, "W3MORE");
            QTest::qWait(30);
            w._recording_housekeeping();
            QCOMPARE(line->text(), text);
        }
        QVERIFY(v.prompts.calls.isEmpty());
        if (damaged) {
            // New recordings get rows again, and show in the table.
            QTRY_COMPARE(w.recording_store->rows().size(), 5);
            QTRY_COMPARE(w.recordings_ui.recordings_model->rowCount(), 5);
        }
    }

    void started_on_full_disk_lists_read_only_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::newRow("tmpfs filled") << true;
        QTest::newRow("file size limit") << false;
    }

    // The window starts on a disk without room: the history is listed, and the tab says
    // why new recordings cannot be saved; a new over changes neither.
    void started_on_full_disk_lists_read_only()
    {
        QFETCH(bool, tmpfs);
        QTemporaryDir dir;
        const QString root = dir.path() + "/disk";
        // The limit lets the settings be written, not the index nor a WAV recording.
        test::FullDisk disk(tmpfs ? test::FullDisk::How::Tmpfs : test::FullDisk::How::SizeLimit, root, 16 * 1024);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why_not()));
        {
            LocalRecordingStore store(root);
            record(store, "W1ONE");
            record(store, "W2TWO");
            store.close();
            for (const RecordingRow& row : store.rows())
                store.update_notes(row.recording_id, QString("A long note. ").repeated(400));
        }
        QVERIFY(disk.fill());
        auto room_again = qScopeGuard([&] { disk.release(); });

        VoiceWindow v([&](QSettings& s) { s.setValue(AUDIO_HISTORY_LOCATION_KEY, root); });
        TarvexWindow& w = *v.window;
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        QTRY_COMPARE(w.recordings_ui.recordings_model->rowCount(), 2);
        QCOMPARE(w.recordings_ui.recordings_table->model()->index(0, 1).data().toString(), QString("W2TWO"));
        const QString text = shown_status(w);
        QCOMPARE(text, "New recordings cannot be saved in this folder: " + disk.reason()
                           + ". Existing recordings are listed read-only.");
        QVERIFY(!w.recordings_ui.recording_status->isHidden());

        record_wav(*w.recording_store, "W3FULL");
        QTest::qWait(50);
        w._recording_housekeeping();
        QCOMPARE(w.recordings_ui.recording_status->text(), text);
        QCOMPARE(w.recordings_ui.recordings_model->rowCount(), 2);
        QCOMPARE(w.recording_store->rows().size(), 2);
    }

    // A folder of recordings without rows (a lost index): the tab tells how far the
    // rebuild has come, the list fills, and the log holds one summary, not a line a file.
    void rebuild_reports_progress_and_one_summary()
    {
        constexpr int kFiles = 3000;
        QTemporaryDir dir;
        const QString root = dir.path() + "/archive";
        write_unlisted_recordings(root, kFiles);
        if (QTest::currentTestFailed())
            return;
        // Another program holds the index's write lock for a while: the rebuild waits
        // after listing the files, long enough to be seen.
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open((root + "/recordings.db").toUtf8().constData(), &other), SQLITE_OK);
        auto close_other = qScopeGuard([&] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        test::LogCapture log;
        VoiceWindow v([&](QSettings& s) { s.setValue(AUDIO_HISTORY_LOCATION_KEY, root); });
        TarvexWindow& w = *v.window;
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        QLabel* line = w.recordings_ui.recording_status;
        QTRY_COMPARE(line->text(),
                     QString("Adding the recordings found in this folder to the list: 0 of %1 files read.").arg(kFiles));
        QVERIFY(!line->isHidden());

        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        QTRY_COMPARE_WITH_TIMEOUT(w.recordings_ui.recordings_model->rowCount(), kFiles, 30000);
        QTRY_VERIFY(line->isHidden());
        QCOMPARE(w.recordings_ui.recordings_table->model()->index(0, 1).data().toString(),
                 QString("Q%1ABC").arg((kFiles - 1) % 97));

        QCOMPARE(log.count(QtInfoMsg, QString("Restored the index rows of %1 recording files in ").arg(kFiles)), 1);
        QCOMPARE(log.count(QtInfoMsg, "Restored the index row"), 1);
        int voice_lines = 0;
        for (const test::LogCapture::Entry& e : log.entries())
            voice_lines += e.message.contains(root);
        QCOMPARE(voice_lines, 1);
    }

    // Many recordings without an index, the Recordings tab open: the list fills while
    // the store rebuilds, read after read, and applying a read costs the UI thread no
    // share of every row listed: no string work, no list freed there. The yardstick is
    // the same run's: the UI thread's CPU time to put the id of every row listed in a
    // hash and free it, the least of what each read once cost it (its diff hashed the
    // ids, and it freed the list it replaced). CPU time, so a loaded machine stretches
    // neither much. The milliseconds themselves, and the longest turn of the UI thread
    // meanwhile, are bench_recordings_tab's.
    void rebuild_of_many_keeps_the_window_responsive()
    {
        constexpr int kFiles = 60000;
        QTemporaryDir dir;
        // In memory where a mount is allowed: on a busy disk 60,000 files take minutes to make.
        const std::unique_ptr<test::Mount> memory = test::Mount::tmpfs(dir.path(), qint64(512) << 20);
        const QString root = dir.path() + "/archive";
        write_unlisted_recordings(root, kFiles, 1);
        if (QTest::currentTestFailed())
            return;
        test::LogCapture log;
        VoiceWindow v([&](QSettings& s) { s.setValue(AUDIO_HISTORY_LOCATION_KEY, root); });
        TarvexWindow& w = *v.window;
        ReadTurns reads(w.recording.recordings_reader.get());
        w.resize(1280, 800);
        w.show();
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        auto* tabs = w.findChild<QTabWidget*>("AudioTabs");
        QVERIFY(tabs);
        tabs->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();  // the window's first paint is not the rebuild's

        QTRY_COMPARE_WITH_TIMEOUT(w.recordings_ui.recordings_model->rowCount(), kFiles, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(
            log.count(QtInfoMsg, QString("Restored the index rows of %1 recording files in ").arg(kFiles)), 1, 30000);
        QCOMPARE(w.recordings_ui.recordings_table->model()->index(0, 1).data().toString(),
                 QString("Q%1ABC").arg((kFiles - 1) % 97));
        QVERIFY2(reads.count() >= 2, qPrintable(QString::number(reads.count())));  // filled as the rebuild went

        QStringList ids;
        for (int i = 0; i < kFiles; ++i)
            ids << w.recordings_ui.recordings_model->row_at(i).recording_id;
        std::vector<qint64> hashed_ns;
        for (int k = 0; k < 3; ++k) {
            const qint64 started = thread_cpu_ns();
            {
                QHash<QString, int> hashed;
                for (int i = 0; i < kFiles; ++i)
                    hashed.insert(ids[i], i);
                QCOMPARE(hashed.size(), kFiles);
            }
            hashed_ns.push_back(thread_cpu_ns() - started);
        }
        std::sort(hashed_ns.begin(), hashed_ns.end());
        const qint64 yardstick_ns = hashed_ns[1];
        fprintf(stderr, "%d recordings listed in %d reads: longest read applied %.1f ms, their ids hashed in %.1f ms "
                        "(CPU)\n",
                kFiles, reads.count(), double(reads.longest_ns()) / 1e6, double(yardstick_ns) / 1e6);
        // Before, a read cost the UI thread more than this hash (about 0.3 ms per thousand
        // rows listed); now about a tenth of it.
        QVERIFY2(reads.longest_ns() < yardstick_ns / 2,
                 qPrintable(QStringLiteral("a read applied in %1 ms against %2 ms to hash the ids")
                                .arg(double(reads.longest_ns()) / 1e6)
                                .arg(double(yardstick_ns) / 1e6)));
    }

    void status_line_fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("900x600") << QSize(900, 600);
        QTest::newRow("default") << QSize(BASE_WINDOW_DEFAULT_WIDTH, BASE_WINDOW_DEFAULT_HEIGHT);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void status_line_fits()
    {
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString root = damaged_archive(dir);
        VoiceWindow v([&](QSettings& s) { s.setValue(AUDIO_HISTORY_LOCATION_KEY, root); });
        TarvexWindow& w = *v.window;
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        auto* tabs = w.findChild<QTabWidget*>("AudioTabs");
        QVERIFY(tabs);
        tabs->setCurrentIndex(1);
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(shown_status(w).startsWith(kRebuilt));
        QCoreApplication::processEvents();
        if (!qEnvironmentVariableIsEmpty("TARVEX_SCREENSHOTS")) {
            w.grab().save(QString("%1/recordings-status-%2x%3.png")
                              .arg(qEnvironmentVariable("TARVEX_SCREENSHOTS"))
                              .arg(size.width())
                              .arg(size.height()));
        }
        const QStringList cut = test::cut_texts(tabs->currentWidget());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }
};

TARVEX_TEST_MAIN(TestRecordingsStatus)
#include "tst_recordings_status.moc"
