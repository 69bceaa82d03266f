// A busy channel whose photo server does not answer: a real window offscreen lists
// 20,000 stations and runs its event loop for 20 s (past the first retries at 15 s),
// once without a session token (no download at all, the baseline), once with the
// server's port closed, once with a server that takes each request and never answers.
// Prints the UI thread's and the photo download threads' share of a core, how much more
// resident memory the process holds than before the list, and how many downloads went.
// The memory of a case that follows another reuses what that one freed: for figures of
// their own, run each case alone (--benchmark_filter=NoToken, PortClosed, NeverAnswers).

#include "channels/avatar_rules.h"
#include "session/constants.h"
#include "session/web_api_requests.h"
#include "support/fake_audio.h"
#include "support/fake_web_api.h"
#include "support/peak_memory.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <unistd.h>

using namespace tarvex;

namespace {

constexpr int kStations = 20000;
constexpr int kRunMs = 20000;

double thread_cpu_s()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds of this process's threads whose name starts with `prefix` (the kernel keeps
// 15 characters of it), those that have ended not counted.
double named_threads_cpu_s(const QByteArray& prefix)
{
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0.0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix.left(15))) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The fields after the name (which may hold spaces) in parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12) {
            total += (fields[11].toDouble() + fields[12].toDouble()) / tick;  // utime, stime
        }
    }
    return total;
}

enum class Server { NoToken, Refused, Hangs };

void run_case(benchmark::State& state, Server server)
{
    for (auto _ : state) {
        test::TempSettings temp;
        test::FakePrompts prompts;
        test::FakeAudioBackend audio;
        int downloads = 0;
        bool answer = true;  // the own identity's photo, asked for as the window is built
        test::FakeWebApi api;
        if (!api.listen()) {
            state.SkipWithError("no loopback port");
            return;
        }
        api.set_recording(false);
        api.on_pattern("GET", QRegularExpression("^/profiles/[^/]+/avatar$"), [&](const test::FakeWebApi::Request&) {
            ++downloads;
            return answer ? test::FakeWebApi::Response::json(404, QVariantMap{})
                          : test::FakeWebApi::Response::json(404, QVariantMap{}).delayed(3600000);
        });
        DEFAULT_PUBLIC_API_URL = api.base_url();
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = false;
        const QString token = server == Server::NoToken ? QString() : QStringLiteral("token");
        auto window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}}, token, services);
        window->server.event_timer->stop();
        window->server.current_channel_id = DEFAULT_CHANNEL_ID;
        window->channels.dashboard_joined_channel_ids = {DEFAULT_CHANNEL_ID};
        QElapsedTimer settle;
        settle.start();
        while (!window->channels._profile_photo_requests.isEmpty() && settle.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
        downloads = 0;
        answer = false;
        std::unique_ptr<QTcpServer> closed;
        if (server == Server::Refused) {
            closed = std::make_unique<QTcpServer>();
            closed->listen(QHostAddress::LocalHost);
            DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(closed->serverPort());
            closed.reset();
        }
        QVariantList stations;
        for (int i = 0; i < kStations; ++i) {
            stations << QStringLiteral("K%1UNR").arg(i);
        }
        const qint64 rss_before = test::resident_kb();
        window->_update_station_lists(QVariantMap{{"channel_id", DEFAULT_CHANNEL_ID}, {"stations", stations}});
        const qint64 rss_listed = test::resident_kb();
        const double ui_before = thread_cpu_s();
        const double threads_before = named_threads_cpu_s(AVATAR_DOWNLOAD_THREAD_NAME.toLatin1());
        QElapsedTimer ran;
        ran.start();
        int most_in_flight = 0;
        // The window's own loop, waiting for its events as the program's does; a look at
        // the downloads in flight every 50 ms.
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            most_in_flight = std::max(most_in_flight, int(window->channels._profile_photo_requests.size()));
        });
        look.start(50);
        QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = static_cast<double>(ran.elapsed()) / 1000.0;
        const double ui = thread_cpu_s() - ui_before;
        const double threads = named_threads_cpu_s(AVATAR_DOWNLOAD_THREAD_NAME.toLatin1()) - threads_before;
        int failed = 0;
        for (const int failures : std::as_const(window->channels._profile_photo_retry_counts)) {
            failed += failures;
        }
        const qint64 rss_after = test::resident_kb();
        state.counters["ui_thread_pct"] = 100.0 * ui / seconds;
        state.counters["download_threads_pct"] = 100.0 * threads / seconds;
        state.counters["rss_list_mb"] = static_cast<double>(rss_listed - rss_before) / 1024.0;
        state.counters["rss_more_mb"] = static_cast<double>(rss_after - rss_listed) / 1024.0;
        state.counters["failed"] = failed;
        state.counters["requests_seen"] = downloads;
        state.counters["most_in_flight"] = most_in_flight;
        std::printf("%s: UI thread %.1f %% of a core, download threads %.1f %%, list +%.1f MB, then +%.1f MB in "
                    "%.0f s; %d downloads failed, %d reached the server, at most %d in flight\n",
                    server == Server::NoToken   ? "no token (no downloads)"
                    : server == Server::Refused ? "port closed"
                                                : "server never answers",
                    100.0 * ui / seconds, 100.0 * threads / seconds, static_cast<double>(rss_listed - rss_before) / 1024.0,
                    static_cast<double>(rss_after - rss_listed) / 1024.0, seconds, failed, downloads, most_in_flight);
        std::fflush(stdout);
        window.reset();
    }
}

void BM_PhotoRetries_NoToken(benchmark::State& state)
{
    run_case(state, Server::NoToken);
}
BENCHMARK(BM_PhotoRetries_NoToken)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PhotoRetries_PortClosed(benchmark::State& state)
{
    run_case(state, Server::Refused);
}
BENCHMARK(BM_PhotoRetries_PortClosed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PhotoRetries_NeverAnswers(benchmark::State& state)
{
    run_case(state, Server::Hangs);
}
BENCHMARK(BM_PhotoRetries_NeverAnswers)->Unit(benchmark::kMillisecond)->Iterations(1);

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
