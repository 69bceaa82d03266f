#pragma once
// The main of a benchmark that needs only an application on the offscreen platform
// (a subclass of QApplication where the benchmark times its turns).

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

// Lets the event loop run for `ms`.
inline void settle_events(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` or `timeout_ms`.
inline void process_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

namespace bench_detail {
inline std::vector<std::function<void()>>& fixture_releases()
{
    static std::vector<std::function<void()>> releases;
    return releases;
}
}  // namespace bench_detail

// One fixture (a window, say) shared by every benchmark of the run, made at first use.
// It goes before the application: a window left to the exit handlers outlived
// QApplication and crashed the run after its results.
template <class Fixture>
Fixture& run_fixture()
{
    static Fixture* fixture = []() {
        auto* made = new Fixture;
        bench_detail::fixture_releases().push_back([made]() { delete made; });
        return made;
    }();
    return *fixture;
}

// Frees the run's fixtures, the last made first.
inline void release_run_fixtures()
{
    auto& releases = bench_detail::fixture_releases();
    while (!releases.empty()) {
        auto release = std::move(releases.back());
        releases.pop_back();
        release();
    }
}

template <class Application = QApplication>
int run_offscreen_benchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release_run_fixtures();
    return 0;
}
