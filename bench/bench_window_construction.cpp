// What a start costs the UI thread: a signed-in TarvexWindow built offscreen with the
// program's assets beside it (the country flags among them), wall and thread CPU time
// of the constructor (construct_ms, construct_cpu_ms), then shown and laid out
// (shown_ms). Then the first switch to the "My Profile" page and the opening of its
// country list, each one turn of the UI thread (profile_page_ms, country_list_ms).

#include "session/constants.h"
#include "social/ui/profile_country_combo.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

using namespace tarvex;

namespace {

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Start {
    double construct_ms = 0.0;
    double construct_cpu_ms = 0.0;
    double shown_ms = 0.0;
    double profile_page_ms = 0.0;
    double country_list_ms = 0.0;
};

Start start_once()
{
    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    WindowServices services;
    services.prompts = &prompts;
    services.audio = &audio;
    services.schedule_first_connection = false;
    Start m;
    QElapsedTimer wall;
    wall.start();
    const double cpu = thread_cpu_ms();
    auto window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                 QStringLiteral("token"), services);
    m.construct_ms = wall.nsecsElapsed() / 1e6;
    m.construct_cpu_ms = thread_cpu_ms() - cpu;
    window->server.event_timer->stop();
    window->resize(1400, 900);
    wall.start();
    window->show();
    QCoreApplication::processEvents();
    m.shown_ms = wall.nsecsElapsed() / 1e6;
    settle(100);

    wall.start();
    window->_select_page(PAGE_PROFILE);
    QCoreApplication::processEvents();
    m.profile_page_ms = wall.nsecsElapsed() / 1e6;
    settle(50);

    ProfileCountryComboBox* countries = window->profile_ui.profile_country;
    wall.start();
    countries->showPopup();
    QCoreApplication::processEvents();
    m.country_list_ms = wall.nsecsElapsed() / 1e6;
    countries->hidePopup();
    settle(50);
    window.reset();
    return m;
}

void BM_WindowStart(benchmark::State& state)
{
    std::vector<Start> runs;
    for (auto _ : state) {
        state.PauseTiming();
        runs.push_back(start_once());
        state.ResumeTiming();
    }
    const auto median = [&runs](double Start::*field) {
        std::vector<double> values;
        for (const Start& m : runs) {
            values.push_back(m.*field);
        }
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["construct_ms"] = median(&Start::construct_ms);
    state.counters["construct_cpu_ms"] = median(&Start::construct_cpu_ms);
    state.counters["shown_ms"] = median(&Start::shown_ms);
    state.counters["profile_page_ms"] = median(&Start::profile_page_ms);
    state.counters["country_list_ms"] = median(&Start::country_list_ms);
}
BENCHMARK(BM_WindowStart)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A first window outside the measurement: what any start pays once per process
    // (plugins, fonts) is not the window's.
    start_once();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
