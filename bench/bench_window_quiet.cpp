// What a real window costs when nothing happens on the air: a TarvexWindow offscreen,
// signed in, its own timers running as in use.
//
// listening: the same, connected, while another station's over arrives (50 Opus packets
// a second from the loopback server, played to the fake speaker) for 10 s on the
// dashboard; the server's own sending, which runs on the UI thread here, is taken out.
//
// idle: the process's CPU time (getrusage, every thread) and the UI thread's over 10 s
// of a shown window with nothing arriving, as a share of one core; on the dashboard,
// whose two ripple icons animate on screen, and on the settings page.
//
// photo_retries: a 5000-station channel whose photo downloads all fail (the web API is
// not reachable: its port refuses), left alone for 40 s, through the first downloads
// and the retries 15 s after them. Reported: the longest gap seen by a 1 ms probe timer
// (gap_ms), the most UI-thread CPU time inside one gap (gap_cpu_ms), the UI thread's CPU
// over those 40 s (ui_cpu_ms), and how many downloads were started (requests).
//
// photo_downloads_flaky: the same channel with a web API on a thread of its own that
// answers every other photo download with a picture and the rest with an error, for 40 s:
// the same counters, and how many photos arrived (photos).
//
// TARVEX_BENCH_TRACE=1 prints what the UI thread ran in the flaky case's worst gap.
//
// TARVEX_BENCH_WAKEUPS=1 prints, after each idle run, what woke the UI thread: timer
// events per receiving object and the repaints, with their count and UI CPU time, and the
// widgets each repaint painted (event type 12).

#include "session/constants.h"
#include "session/wire_connection.h"
#include "support/fake_audio.h"
#include "support/fake_web_api.h"
#include "support/png_image.h"
#include "support/server_thread.h"
#include "support/temp_settings.h"
#include "support/wire_harness.h"
#include "support/ui/fake_prompts.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"
#include "voice/opus_codec.h"
#include "voice_signal.h"
#include "window_bench_main.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarvex;

namespace {

constexpr int kStations = 5000;
const QString kWorldwide = QStringLiteral("chn_worldwide");

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double process_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QJsonObject station_list_message()
{
    QJsonArray stations;
    QJsonObject profiles;
    QJsonArray order;
    for (int i = 0; i < kStations; ++i) {
        const QString station = QStringLiteral("K%1ABC").arg(i);
        stations.append(station);
        profiles.insert(station, QJsonObject{{"display_name", QStringLiteral("Operator %1").arg(i)},
                                             {"country", "Canada"},
                                             {"station_type", "mobile"}});
        order.append(QStringLiteral("station:") + station);
    }
    return {{"type", "station_list"}, {"channel_id", kWorldwide}, {"stations", stations},
            {"profiles", profiles}, {"activity_order", order}};
}

// A port nothing listens on: a server opened and closed again.
QString refusing_url()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Times the events the UI thread handles, by kind and receiver, while profiling is on.
class ProfilingApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Cost {
        int events = 0;
        double cpu_ms = 0.0;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (tracing && trace_depth_ == 0 && QThread::currentThread() == thread()) {
            ++trace_depth_;
            const std::string name = label(receiver, event);
            const double before = thread_cpu_ms();
            const bool result = notify(receiver, event);
            const double spent = thread_cpu_ms() - before;
            if (spent > 0.05) {
                in_gap.push_back({name, spent});
            }
            --trace_depth_;
            return result;
        }
        if (profiling_ && event->type() == QEvent::Paint) {
            // Inside a repaint: counted and timed on its own too (a widget's paint returns
            // before its children's begin), its time also in the repaint's.
            const std::string name = label(receiver, event);
            const double before = thread_cpu_ms();
            const bool result = QApplication::notify(receiver, event);
            Cost& cost = costs_[name];
            ++cost.events;
            cost.cpu_ms += thread_cpu_ms() - before;
            return result;
        }
        if (!profiling_ || depth_ > 0 || !wanted(event->type())) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        const std::string name = label(receiver, event);  // a receiver may delete itself
        const double before = thread_cpu_ms();
        const bool result = QApplication::notify(receiver, event);
        Cost& cost = costs_[name];
        ++cost.events;
        cost.cpu_ms += thread_cpu_ms() - before;
        --depth_;
        return result;
    }

    static ProfilingApplication* instance() { return dynamic_cast<ProfilingApplication*>(qApp); }

    // TARVEX_BENCH_TRACE=1: the UI thread's deliveries since the last probe, each timed, so
    // that the worst gap's can be printed.
    struct Delivery {
        std::string what;
        double cpu_ms;
    };
    bool tracing = qEnvironmentVariableIsSet("TARVEX_BENCH_TRACE");
    std::vector<Delivery> in_gap;

    void start_profile()
    {
        costs_.clear();
        profiling_ = qEnvironmentVariableIntValue("TARVEX_BENCH_WAKEUPS") != 0;
    }
    void print_profile(const char* title, double seconds)
    {
        if (!profiling_) {
            return;
        }
        profiling_ = false;
        std::fprintf(stderr, "%s: what woke the UI thread over %.1f s (per second: events, UI CPU ms)\n", title, seconds);
        for (const auto& [name, cost] : costs_) {
            std::fprintf(stderr, "  %8.2f %8.3f  %s\n", cost.events / seconds, cost.cpu_ms / seconds, name.c_str());
        }
    }

private:
    static bool wanted(QEvent::Type type)
    {
        return type == QEvent::Timer || type == QEvent::UpdateRequest || type == QEvent::MetaCall
               || type == QEvent::DeferredDelete || type == QEvent::SockAct;
    }
    static std::string label(QObject* receiver, QEvent* event)
    {
        QString name = receiver->objectName();
        if (name.isEmpty() && receiver->parent()) {
            name = QStringLiteral("child of ") + receiver->parent()->metaObject()->className();
        }
        return QStringLiteral("%1 %2 %3")
            .arg(int(event->type()))
            .arg(QString::fromLatin1(receiver->metaObject()->className()), name)
            .toStdString();
    }

    bool profiling_ = false;
    int depth_ = 0;
    int trace_depth_ = 0;
    std::map<std::string, Cost> costs_;
};

class QuietWindow {
public:
    QuietWindow()
    {
        audio_.set_outputs({test::FakeAudioBackend::output("spk-1", "Desk speaker")},
                           test::FakeAudioBackend::output("spk-1", "Desk speaker"));
        audio_.set_inputs({test::FakeAudioBackend::input("mic-1", "Desk microphone")},
                          test::FakeAudioBackend::input("mic-1", "Desk microphone"));
        WindowServices services;
        services.prompts = &prompts_;
        services.audio = &audio_;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        window->resize(1400, 900);
        window->show();
    }
    ~QuietWindow() { window.reset(); }

    // A station list through the wire client's translation, drained by the window itself.
    void join_big_channel()
    {
        window->connection.is_connected = true;
        auto connection = std::make_shared<WireConnection>(
            std::make_shared<ClientContext>(window->events, QString(), WireOptions()));
        connection->_handle_message(
            QJsonObject{{"type", "channel_joined"}, {"channel", QJsonObject{{"channel_id", kWorldwide}}}});
        connection->_handle_message(station_list_message());
        QElapsedTimer waited;
        waited.start();
        while ((!window->events->empty() || window->_network_events_pending()) && waited.elapsed() < 30000) {
            settle_events(20);
        }
    }

    // Connected to the harness's loopback voice server through the Settings fields.
    bool connect_to(test::WireHarness& harness, const WireTimings& timings)
    {
        window->client = std::make_unique<TarvexClient>(window->events, test::WireHarness::DEVICE_ID,
                                                        WireOptions{harness.clock, timings});
        window->settings_ui.server_input->setText(QStringLiteral("127.0.0.1"));
        window->settings_ui.port_input->setText(QString::number(harness.voice.port()));
        window->_toggle_connection();
        QElapsedTimer waited;
        waited.start();
        while (!window->connection.is_connected && waited.elapsed() < 10000) {
            settle_events(20);
        }
        return window->connection.is_connected;
    }

    std::unique_ptr<TarvexWindow> window;

private:
    test::TempSettings temp_;
    test::FakePrompts prompts_;
    test::FakeAudioBackend audio_;
};

// 10 s of the window left alone, profiled: its CPU as a share of one core, the whole
// process and the UI thread.
void idle_for_ten_seconds(benchmark::State& state, const char* label)
{
    ProfilingApplication* app = ProfilingApplication::instance();
    app->start_profile();
    const double process = process_cpu_ms();
    const double ui = thread_cpu_ms();
    QElapsedTimer wall;
    wall.start();
    settle_events(10000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    app->print_profile(label, seconds);
    state.counters["process_cpu_pct"] = (process_cpu_ms() - process) / (seconds * 10.0);
    state.counters["ui_cpu_pct"] = (thread_cpu_ms() - ui) / (seconds * 10.0);
}

// On the dashboard (its two ripple icons on screen, animated) or on another page.
void BM_IdleSignedInWindow(benchmark::State& state, int page)
{
    for (auto _ : state) {
        QuietWindow rig;
        rig.window->shell_ui.pages->setCurrentIndex(page);
        settle_events(3000);  // past the start-up single shots
        idle_for_ten_seconds(state, page == PAGE_DASHBOARD ? "dashboard" : "other page");
    }
}
BENCHMARK_CAPTURE(BM_IdleSignedInWindow, dashboard, int(PAGE_DASHBOARD))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdleSignedInWindow, settings_page, int(PAGE_SETTINGS))->Iterations(1)->Unit(benchmark::kMillisecond);

// Connected to the loopback voice server, which answers each ping (every 2 s, as in use)
// so that a latency answer arrives as it does on the air; on the dashboard. Also counted:
// how often the settings file was rewritten over the 10 s (settings_writes).
void BM_IdleConnectedWindow(benchmark::State& state)
{
    for (auto _ : state) {
        WireTimings timings;
        test::WireHarness harness(timings);
        harness.voice.answer_pings(true);
        QuietWindow rig;
        if (!rig.connect_to(harness, timings)) {
            state.SkipWithError("not connected");
            break;
        }
        settle_events(3000);  // past the start-up single shots and what connecting wrote
        const QString file_name = rig.window->settings->fileName();
        const int pings = harness.voice.count("ping");
        int writes = 0;
        QDateTime written = QFileInfo(file_name).lastModified();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&]() {
            const QDateTime now = QFileInfo(file_name).lastModified();
            writes += now != written;
            written = now;
        });
        watch.start(100);
        idle_for_ten_seconds(state, "connected, dashboard");
        watch.stop();
        state.counters["pings_answered"] = harness.voice.count("ping") - pings;
        state.counters["settings_writes"] = writes;
        rig.window->client->disconnect(true);
    }
}
BENCHMARK(BM_IdleConnectedWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// Connected and in a small channel while W1XYZ holds the floor and talks: the cost of
// playing an over (the meters, the talking row, the channel card, the receive path).
void BM_ListeningWindow(benchmark::State& state)
{
    QList<QByteArray> lines;
    {
        auto encoder = OpusFrameEncoder::create();
        int sequence = 0;
        for (int second = 0; second < 12; ++second) {
            for (const QByteArray& pcm : voice_frames()) {
                lines.append(test::FakeVoiceServer::line(QJsonObject{
                    {"type", "voice"}, {"station", "W1XYZ"}, {"sequence", ++sequence}, {"codec", "opus"},
                    {"channel_id", kWorldwide}, {"audio", QString::fromLatin1(encoder->encode(pcm).toBase64())}}));
            }
        }
    }
    for (auto _ : state) {
        WireTimings timings;
        test::WireHarness harness(timings);
        harness.voice.answer_pings(true);
        QuietWindow rig;
        if (!rig.connect_to(harness, timings)) {
            state.SkipWithError("not connected");
            break;
        }
        QJsonArray stations{"K1ABC", "W1XYZ", "N0DEMO", "VE3AAA"};
        harness.voice.send(QJsonObject{{"type", "channel_joined"}, {"channel", QJsonObject{{"channel_id", kWorldwide}}}});
        harness.voice.send(QJsonObject{{"type", "station_list"}, {"channel_id", kWorldwide}, {"stations", stations}});
        settle_events(3000);
        harness.voice.send(QJsonObject{{"type", "remote_ptt"}, {"station", "W1XYZ"}, {"active", true},
                                       {"channel_id", kWorldwide}});
        qsizetype next = 0;
        double sending_ms = 0;
        QTimer sender;
        sender.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sender, &QTimer::timeout, [&] {
            const double before = thread_cpu_ms();
            if (next < lines.size()) {
                harness.voice.send_raw(lines.at(next++));
            }
            sending_ms += thread_cpu_ms() - before;
        });
        sender.start(20);
        settle_events(1000);  // the jitter buffer filled, the speaker stream running
        const double sent_before = sending_ms;
        ProfilingApplication* app = ProfilingApplication::instance();
        app->start_profile();
        const double process = process_cpu_ms();
        const double ui = thread_cpu_ms();
        QElapsedTimer wall;
        wall.start();
        settle_events(10000);
        const double seconds = wall.nsecsElapsed() / 1e9;
        const double sending = sending_ms - sent_before;
        app->print_profile("listening, dashboard", seconds);
        state.counters["process_cpu_pct"] = (process_cpu_ms() - process - sending) / (seconds * 10.0);
        state.counters["ui_cpu_pct"] = (thread_cpu_ms() - ui - sending) / (seconds * 10.0);
        state.counters["packets"] = double(next);
        sender.stop();
        harness.voice.send(QJsonObject{{"type", "remote_ptt"}, {"station", "W1XYZ"}, {"active", false},
                                       {"channel_id", kWorldwide}});
        settle_events(300);
        rig.window->client->disconnect(true);
    }
}
BENCHMARK(BM_ListeningWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest gaps of the UI thread, seen by a 1 ms probe, once the big channel is in.
struct GapProbe {
    double gap_ms = 0, gap_cpu_ms = 0;
    QElapsedTimer since_probe;
    double probe_cpu = 0;
    QTimer probe;

    std::vector<ProfilingApplication::Delivery> worst_gap;

    GapProbe()
    {
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            gap_ms = std::max(gap_ms, since_probe.nsecsElapsed() / 1e6);
            since_probe.start();
            const double now = thread_cpu_ms();
            ProfilingApplication* app = ProfilingApplication::instance();
            if (now - probe_cpu > gap_cpu_ms && app) {
                worst_gap = app->in_gap;
            }
            if (app) {
                app->in_gap.clear();
            }
            gap_cpu_ms = std::max(gap_cpu_ms, now - probe_cpu);
            probe_cpu = now;
        });
    }
    void print_worst_gap(const char* title) const
    {
        if (!ProfilingApplication::instance() || !ProfilingApplication::instance()->tracing) {
            return;
        }
        std::fprintf(stderr, "%s: the worst gap's deliveries (UI CPU ms)\n", title);
        for (const auto& delivery : worst_gap) {
            std::fprintf(stderr, "  %7.2f  %s\n", delivery.cpu_ms, delivery.what.c_str());
        }
    }
    void start()
    {
        gap_ms = 0;
        gap_cpu_ms = 0;
        since_probe.start();
        probe_cpu = thread_cpu_ms();
        probe.start(1);
    }
};

void BM_PhotoRetriesUnreachable(benchmark::State& state)
{
    DEFAULT_PUBLIC_API_URL = refusing_url();
    for (auto _ : state) {
        QuietWindow rig;
        settle_events(500);
        int requests = 0;
        QTimer counter;
        // New downloads are children of the window; counted as they appear.
        QSet<QObject*> seen;
        QObject::connect(&counter, &QTimer::timeout, [&] {
            for (QObject* request : std::as_const(rig.window->channels._profile_photo_requests)) {
                if (!seen.contains(request)) {
                    seen.insert(request);
                    ++requests;
                }
            }
        });
        counter.start(1);
        double gap_ms = 0, gap_cpu_ms = 0;
        QElapsedTimer since_probe;
        double probe_cpu = thread_cpu_ms();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            gap_ms = std::max(gap_ms, since_probe.nsecsElapsed() / 1e6);
            since_probe.start();
            const double now = thread_cpu_ms();
            gap_cpu_ms = std::max(gap_cpu_ms, now - probe_cpu);
            probe_cpu = now;
        });
        rig.join_big_channel();
        const double ui = thread_cpu_ms();
        // The probe starts once the list is in: its own fill is bench_window_events'.
        gap_ms = 0;
        gap_cpu_ms = 0;
        since_probe.start();
        probe_cpu = thread_cpu_ms();
        probe.start(1);
        settle_events(40000);
        state.counters["gap_ms"] = gap_ms;
        state.counters["gap_cpu_ms"] = gap_cpu_ms;
        state.counters["ui_cpu_ms"] = thread_cpu_ms() - ui;
        state.counters["requests"] = requests;
    }
}
BENCHMARK(BM_PhotoRetriesUnreachable)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PhotoDownloadsFlaky(benchmark::State& state)
{
    test::ServerThread server_thread;
    test::FakeWebApi* api = nullptr;
    std::atomic<int> answered{0};
    std::atomic<int> pictures{0};
    const QByteArray picture = test::png_bytes(QSize(96, 96), QColor(30, 120, 200));
    server_thread.run([&] {
        api = new test::FakeWebApi;
        api->set_recording(false);
        api->listen();
        api->on_pattern("GET", QRegularExpression("^/profiles/[^/]+/avatar$"), [&](const test::FakeWebApi::Request&) {
            if (answered++ % 2 == 0) {
                ++pictures;
                return test::FakeWebApi::Response::png(picture);
            }
            return test::FakeWebApi::Response::json(503, QVariantMap{});
        });
        api->install_default_endpoints();
    });
    DEFAULT_PUBLIC_API_URL = api->base_url();
    for (auto _ : state) {
        QuietWindow rig;
        settle_events(500);
        rig.join_big_channel();
        answered = 0;
        pictures = 0;
        const double ui = thread_cpu_ms();
        GapProbe gaps;
        gaps.start();
        settle_events(40000);
        state.counters["gap_ms"] = gaps.gap_ms;
        state.counters["gap_cpu_ms"] = gaps.gap_cpu_ms;
        state.counters["ui_cpu_ms"] = thread_cpu_ms() - ui;
        state.counters["requests"] = answered.load();
        state.counters["photos"] = pictures.load();
        gaps.print_worst_gap("photo_downloads_flaky");
    }
    server_thread.run([&] { delete api; });
}
BENCHMARK(BM_PhotoDownloadsFlaky)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks<ProfilingApplication>(argc, argv);
}
