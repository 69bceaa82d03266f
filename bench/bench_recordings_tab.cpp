// The Recordings tab of a real window, offscreen, over an archive of 10000 rows: the
// fill of all 10000 rows after Refresh, a sequence of search keystrokes typed and taken
// back, a search keystroke on its own (filter, refill, layout and paint), a housekeeping
// tick when nothing changed, and beside it a tick after one new row arrived in the index.
// For the fill and the keystrokes it reports the longest single turn of the UI thread
// (longest_turn_ms: one event delivered, or one call the bench makes itself, in wall time;
// longest_turn_cpu_ms: the same in the UI thread's CPU time, which a loaded machine does
// not stretch), the figure that decides whether the window stutters.
#include "support/ui/voice_window.h"
#include "voice/ogg_opus_file.h"
#include "voice/recording_settings.h"
#include "voice/recordings_reader.h"
#include "voice/recordings_table_model.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>

#include "window_bench_main.h"
#include <sqlite3.h>
#include <ctime>
#include <string>

namespace {

using tarvex::TarvexWindow;
using tarvex::test::VoiceWindow;

constexpr int kRows = 10000;

qint64 thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Times every event delivered from the event loop; nested deliveries count in their outer one.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = thread_cpu_ns();
        const bool result = QApplication::notify(receiver, event);
        longest_ns = std::max(longest_ns, timer.nsecsElapsed());
        longest_cpu_ns = std::max(longest_cpu_ns, thread_cpu_ns() - cpu);
        --depth_;
        return result;
    }

    qint64 longest_ns = 0;
    qint64 longest_cpu_ns = 0;  // the same turns in CPU time of the UI thread: the machine's load aside

    void restart()
    {
        longest_ns = 0;
        longest_cpu_ns = 0;
    }

private:
    int depth_ = 0;
};

TimedApplication* timed_app()
{
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

// A call of the bench's own, timed as one turn of the UI thread.
template <typename F>
void turn(F&& call)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = thread_cpu_ns();
    call();
    timed_app()->longest_ns = std::max(timed_app()->longest_ns, timer.nsecsElapsed());
    timed_app()->longest_cpu_ns = std::max(timed_app()->longest_cpu_ns, thread_cpu_ns() - cpu);
}

sqlite3* open_db(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

QString station_of(int i)
{
    return QStringLiteral("Q%1ABC").arg(i % 97);
}

void insert_row(sqlite3* db, int i)
{
    static sqlite3_stmt* s = nullptr;
    if (!s) {
        sqlite3_prepare_v2(db, "INSERT INTO recordings VALUES (?, ?, ?, 'RX', 'chn_worldwide', 'Worldwide Channel', "
                               "3000, 24000, ?, '')",
                           -1, &s, nullptr);
    }
    char id[33];
    snprintf(id, sizeof id, "%032x", i * 2654435761u);
    char started[40];
    snprintf(started, sizeof started, "2025-03-%02dT%02d:%02d:%02d+01:00", 1 + i % 28, i % 24, i % 60, (i / 60) % 60);
    const std::string station = station_of(i).toStdString();
    const std::string path = std::string("2025-03-01/") + id + ".ogg";
    sqlite3_bind_text(s, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, started, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, station.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_reset(s);
}

// One window for every benchmark: building it and its archive takes a while.
struct Tab {
    VoiceWindow v;
    TarvexWindow& w;
    sqlite3* db = nullptr;
    int next = kRows;

    Tab() : w(*v.window)
    {
        w.recording_store->rows();
        db = open_db(w.recording_store->database_path());
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i)
            insert_row(db, i);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        w.resize(1400, 900);
        w.show();
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        QCoreApplication::processEvents();
        w._reload_recordings_table();
        wait_for_rows(kRows);
    }

    int rows() const { return w.recordings_ui.recordings_model->rowCount(); }

    // Runs the event loop until the table lists `count` rows (the read may be on its way).
    bool wait_for_rows(int count, int timeout_ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::processEvents();
        while (rows() != count && timer.elapsed() < timeout_ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();  // the paint that follows
        return rows() == count;
    }

    // How many of the archive's rows a search lists: stations Q<n>ABC on "Worldwide Channel".
    int listed_for(const QString& search) const
    {
        const QString folded = search.trimmed().toCaseFolded();
        int count = 0;
        for (int i = 0; i < next; ++i) {
            if (station_of(i).toCaseFolded().contains(folded) || QStringLiteral("worldwide channel").contains(folded))
                ++count;
        }
        return count;
    }

    static Tab& get() { return run_fixture<Tab>(); }
};

// Refresh with every row new to the table: the index emptied and filled again, as
// after a switch to an archive folder of 10000 recordings.
void BM_Fill10000Rows(benchmark::State& state)
{
    Tab& tab = Tab::get();
    sqlite3_exec(tab.db, "CREATE TEMP TABLE saved AS SELECT * FROM recordings", nullptr, nullptr, nullptr);
    qint64 worst_ns = 0;
    qint64 worst_cpu_ns = 0;
    double sum_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(tab.db, "DELETE FROM recordings", nullptr, nullptr, nullptr);
        tab.w._reload_recordings_table();
        tab.wait_for_rows(0);
        sqlite3_exec(tab.db, "INSERT INTO recordings SELECT * FROM saved", nullptr, nullptr, nullptr);
        timed_app()->restart();
        state.ResumeTiming();
        turn([&] { tab.w.recordings_ui.recording_refresh_button->click(); });
        if (!tab.wait_for_rows(tab.next)) {
            state.SkipWithError("the rows were not listed");
            break;
        }
        worst_ns = std::max(worst_ns, timed_app()->longest_ns);
        worst_cpu_ns = std::max(worst_cpu_ns, timed_app()->longest_cpu_ns);
        sum_ns += double(timed_app()->longest_ns);
    }
    sqlite3_exec(tab.db, "DROP TABLE saved", nullptr, nullptr, nullptr);
    state.counters["longest_turn_ms"] = double(worst_ns) / 1e6;
    state.counters["longest_turn_cpu_ms"] = double(worst_cpu_ns) / 1e6;
    state.counters["mean_longest_turn_ms"] = sum_ns / 1e6 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_Fill10000Rows)->Unit(benchmark::kMillisecond)->Iterations(20);

// "q4abc" typed key by key, then taken back with Backspace, each keystroke shown
// (its filtered rows listed and painted) before the next.
void BM_SearchKeystrokeSequence(benchmark::State& state)
{
    Tab& tab = Tab::get();
    QLineEdit* search = tab.w.recordings_ui.recording_search;
    search->clear();
    tab.wait_for_rows(tab.next);
    const QString typed = QStringLiteral("q4abc");
    QList<int> expected;
    for (int n = 1; n <= typed.size(); ++n)
        expected << tab.listed_for(typed.left(n));
    qint64 worst_ns = 0;
    qint64 worst_cpu_ns = 0;
    double sum_ns = 0;
    for (auto _ : state) {
        timed_app()->restart();
        bool ok = true;
        for (int n = 0; n < typed.size() && ok; ++n) {
            turn([&] { QTest::keyClick(search, typed[n].toLatin1()); });
            ok = tab.wait_for_rows(expected[n]);
        }
        for (int n = typed.size() - 1; n >= 0 && ok; --n) {
            turn([&] { QTest::keyClick(search, Qt::Key_Backspace); });
            ok = tab.wait_for_rows(n == 0 ? tab.next : expected[n - 1]);
        }
        if (!ok) {
            state.SkipWithError("a keystroke did not list its rows");
            break;
        }
        worst_ns = std::max(worst_ns, timed_app()->longest_ns);
        worst_cpu_ns = std::max(worst_cpu_ns, timed_app()->longest_cpu_ns);
        sum_ns += double(timed_app()->longest_ns);
    }
    state.counters["keystrokes"] = double(2 * typed.size());
    state.counters["longest_turn_ms"] = double(worst_ns) / 1e6;
    state.counters["longest_turn_cpu_ms"] = double(worst_cpu_ns) / 1e6;
    state.counters["mean_longest_turn_ms"] = sum_ns / 1e6 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_SearchKeystrokeSequence)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SearchKeystroke(benchmark::State& state)
{
    Tab& tab = Tab::get();
    QLineEdit* search = tab.w.recordings_ui.recording_search;
    int i = 0;
    for (auto _ : state) {
        // Typing one more character, then taking it back.
        search->setText((++i % 2) ? QStringLiteral("q4") : QStringLiteral("q"));
        QCoreApplication::processEvents();
    }
    search->clear();
    if (!tab.wait_for_rows(tab.next))
        state.SkipWithError("the search did not list every row again");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_HousekeepingTickUnchanged(benchmark::State& state)
{
    Tab& tab = Tab::get();
    tab.w._recording_housekeeping();
    tab.wait_for_rows(tab.next);
    for (auto _ : state) {
        tab.w._recording_housekeeping();
    }
}
BENCHMARK(BM_HousekeepingTickUnchanged)->Unit(benchmark::kMicrosecond);

void BM_HousekeepingTickAfterNewRow(benchmark::State& state)
{
    Tab& tab = Tab::get();
    qint64 worst_ns = 0;
    qint64 worst_cpu_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        insert_row(tab.db, tab.next++);
        timed_app()->restart();
        state.ResumeTiming();
        turn([&] { tab.w._recording_housekeeping(); });
        if (!tab.wait_for_rows(tab.next)) {
            state.SkipWithError("the new rows were not listed");
            break;
        }
        worst_ns = std::max(worst_ns, timed_app()->longest_ns);
        worst_cpu_ns = std::max(worst_cpu_ns, timed_app()->longest_cpu_ns);
    }
    state.counters["longest_turn_ms"] = double(worst_ns) / 1e6;
    state.counters["longest_turn_cpu_ms"] = double(worst_cpu_ns) / 1e6;
}
BENCHMARK(BM_HousekeepingTickAfterNewRow)->Unit(benchmark::kMillisecond)->Iterations(30);


// The archive of `count` recordings whose index was lost: one Ogg file of 150 packets
// (3 s) copied under the names the store writes, 1000 a day.
void make_archive_files(const QString& root, int count)
{
    QTemporaryDir scratch;
    QList<QByteArray> packets;
    for (int k = 0; k < 150; ++k)
        packets << QByteArray(60 + k % 20, char('a' + k % 26));
    tarvex::_write_ogg_opus(scratch.filePath("one.ogg"), packets);
    QFile one(scratch.filePath("one.ogg"));
    one.open(QIODevice::ReadOnly);
    const QByteArray bytes = one.readAll();
    const QDateTime first(QDate(2024, 1, 1), QTime(0, 0), Qt::LocalTime);
    QString folder;
    for (int i = 0; i < count; ++i) {
        const QDateTime started = first.addDays(i / 1000).addSecs((i % 1000) * 60);
        const QString day = started.toString("yyyy-MM-dd");
        if (day != folder) {
            folder = day;
            QDir().mkpath(root + "/" + day);
        }
        const QString name = started.toString("yyyy-MM-dd_HH-mm-ss") + QStringLiteral("_%1_%2_%3.ogg")
                                                                           .arg(station_of(i))
                                                                           .arg(i % 2 ? "TX" : "RX")
                                                                           .arg(uint(i), 8, 16, QChar('0'));
        QFile file(root + "/" + day + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

// Counts the log lines written from any thread while it lives, and notes when the
// rebuild's summary came.
class LogLines {
public:
    LogLines()
    {
        self_ = this;
        clock_.start();
        previous_ = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines()
    {
        qInstallMessageHandler(previous_);
        self_ = nullptr;
    }
    int lines() const { return lines_.load(); }
    qint64 summary_ms() const { return summary_ms_.load(); }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        self_->lines_.fetch_add(1);
        if (message.startsWith(QLatin1String("Restored the index rows of")))
            self_->summary_ms_.store(self_->clock_.elapsed());
    }
    static inline LogLines* self_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QElapsedTimer clock_;
    std::atomic<int> lines_{0};
    std::atomic<qint64> summary_ms_{-1};
};

// The UI thread's CPU time in each turn that brings the window a read of the table's
// rows: from the reader's queued call to the end of the window's handling (a slot
// connected after the window's).
class ReadTurns : public QObject {
public:
    explicit ReadTurns(tarvex::RecordingsReader* reader)
    {
        reader->installEventFilter(this);
        connect(reader, &tarvex::RecordingsReader::finished, this, [this]() {
            if (started_ns_ >= 0)
                longest_ns = std::max(longest_ns, thread_cpu_ns() - started_ns_);
            started_ns_ = -1;
        });
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            started_ns_ = thread_cpu_ns();
        return false;
    }
    qint64 longest_ns = 0;

private:
    qint64 started_ns_ = -1;
};

// A window started on a folder of `count` recordings without an index, shown on the
// Recordings tab: seconds from the window's construction until the store's rebuild logged
// its summary and until the table listed every row, the longest UI turn meanwhile (the
// construction and the window's first paint aside; that paint's turn is reported on its
// own) and the longest turn that applied a read of the rows, how many progress texts the
// status line showed, and the log lines written.
void BM_RebuildAtStartup(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString root = dir.path() + "/archive";
    make_archive_files(root, count);
    for (auto _ : state) {
        for (const char* name : {"recordings.db", "recordings.db-wal", "recordings.db-shm"})
            QFile::remove(root + "/" + name);
        LogLines log;
        QElapsedTimer since;
        since.start();
        VoiceWindow v([&](QSettings& s) { s.setValue(tarvex::AUDIO_HISTORY_LOCATION_KEY, root); });
        TarvexWindow& w = *v.window;
        ReadTurns reads(w.recording.recordings_reader.get());
        w.resize(1400, 900);
        w.show();
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        if (auto* tabs = w.findChild<QTabWidget*>("AudioTabs"))
            tabs->setCurrentIndex(1);
        const double built_s = double(since.elapsed()) / 1000.0;
        timed_app()->restart();
        QSet<QString> progress_texts;
        qint64 listed_ms = -1;
        // The window's first paint (about 50 ms, with or without recordings) apart.
        if (!QTest::qWaitForWindowExposed(&w)) {
            state.SkipWithError("the window was not shown");
            break;
        }
        QCoreApplication::processEvents();
        const qint64 first_paint_ns = timed_app()->longest_ns;
        const qint64 first_paint_cpu_ns = timed_app()->longest_cpu_ns;
        timed_app()->restart();
        while (since.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const QString text = w.recordings_ui.recording_status->text();
            if (text.startsWith("Adding the recordings"))
                progress_texts.insert(text);
            if (w.recordings_ui.recordings_model->rowCount() == count && log.summary_ms() >= 0) {
                listed_ms = since.elapsed();
                break;
            }
        }
        if (listed_ms < 0) {
            state.SkipWithError("the rows were not listed");
            break;
        }
        state.counters["window_built_s"] = built_s;
        state.counters["store_rebuilt_s"] = double(log.summary_ms()) / 1000.0;
        state.counters["list_filled_s"] = double(listed_ms) / 1000.0;
        state.counters["first_paint_turn_ms"] = double(first_paint_ns) / 1e6;
        state.counters["first_paint_turn_cpu_ms"] = double(first_paint_cpu_ns) / 1e6;
        state.counters["longest_turn_ms"] = double(timed_app()->longest_ns) / 1e6;
        state.counters["longest_turn_cpu_ms"] = double(timed_app()->longest_cpu_ns) / 1e6;
        state.counters["longest_read_applied_cpu_ms"] = double(reads.longest_ns) / 1e6;
        state.counters["progress_texts"] = double(progress_texts.size());
        state.counters["log_lines"] = double(log.lines());
    }
}
BENCHMARK(BM_RebuildAtStartup)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks<TimedApplication>(argc, argv);
}
