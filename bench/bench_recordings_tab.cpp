// The Recordings tab of a real window, offscreen, over an archive of 10000 rows: a
// search keystroke (filter, refill, layout and paint), a housekeeping tick when
// nothing changed, and beside it a tick after one new row arrived in the index.
#include "support/ui/voice_window.h"
#include "voice/recordings_table_model.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <string>

namespace {

using tarvex::TarvexWindow;
using tarvex::test::VoiceWindow;

constexpr int kRows = 10000;

sqlite3* open_db(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    return db;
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
    const std::string station = "Q" + std::to_string(i % 97) + "ABC";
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
        QCoreApplication::processEvents();
    }

    static Tab& get()
    {
        static Tab tab;
        return tab;
    }
};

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
    QCoreApplication::processEvents();
    if (tab.w.recordings_ui.recordings_model->rowCount() != tab.next)
        state.SkipWithError("the search did not list every row again");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_HousekeepingTickUnchanged(benchmark::State& state)
{
    Tab& tab = Tab::get();
    tab.w._recording_housekeeping();
    for (auto _ : state) {
        tab.w._recording_housekeeping();
    }
}
BENCHMARK(BM_HousekeepingTickUnchanged)->Unit(benchmark::kMicrosecond);

void BM_HousekeepingTickAfterNewRow(benchmark::State& state)
{
    Tab& tab = Tab::get();
    for (auto _ : state) {
        state.PauseTiming();
        insert_row(tab.db, tab.next++);
        state.ResumeTiming();
        tab.w._recording_housekeeping();
        QCoreApplication::processEvents();
    }
    if (tab.w.recordings_ui.recordings_model->rowCount() != tab.next)
        state.SkipWithError("the new rows were not listed");
}
BENCHMARK(BM_HousekeepingTickAfterNewRow)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
