// Floods from a server against a real window: a TarvexWindow offscreen, connected through
// its own wire client to the loopback fake voice server, which writes thousands of lines
// at once: chat lines, or tiny events (other stations' floor, a channel's counts). The
// window's own drain applies them, ticked every 10 ms here so that each tick is timed.
// Per flood it reports the longest gap seen by a 1 ms probe timer on the UI thread
// (gap_ms, painting included; gap_cpu_ms the UI thread's CPU time inside it, and
// gaps_over_16ms how many gaps had more than 16 ms of it), the longest drain tick in CPU
// time (tick_cpu_ms), the time until the last line is applied and shown (applied_ms), the process's
// peak resident memory (rss_peak_mb) and the most chat bubbles alive at once
// (bubbles_alive). Beside it, in the same run, the same flood gathered first and drained
// in one go with no time budget, as the drain was before it had one. A loaded machine
// inflates the wall-time figures; the CPU ones less so.

#include "session/constants.h"
#include "session/wire_connection.h"
#include "social/ui/chat_widgets.h"
#include "support/temp_settings.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "window/event_router.h"
#include "window/ui/tarvex_window.h"
#include "window_bench_main.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPaintEvent>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

using namespace tarvex;

namespace {

const QString kChannel = QStringLiteral("chn_club");
const QString kLast = QStringLiteral("the last line");

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double resident_mb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// With TARVEX_BENCH_TRACE set, what the UI thread delivered in the worst gap is printed:
// each delivery of the outermost level over 0.5 ms of CPU, with its receiver's class.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (tracing && depth_ > 0 && event->type() == QEvent::Paint && QThread::currentThread() == thread()) {
            const QRect rect = static_cast<QPaintEvent*>(event)->rect();
            QString what = QStringLiteral("  paint %1/%2 %3x%4")
                               .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName())
                               .arg(rect.width())
                               .arg(rect.height());
            const double cpu = thread_cpu_ms();
            const bool result = QApplication::notify(receiver, event);
            const double spent = thread_cpu_ms() - cpu;
            if (spent > paint_threshold_ms) {
                in_gap.push_back({what, spent});
            }
            ++paints;
            return result;
        }
        if (!tracing || depth_ > 0 || QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        // Named before: the event may delete its receiver.
        QString what = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) {
            what += QLatin1Char('/') + receiver->objectName();
        }
        what += QStringLiteral(" event %1").arg(int(event->type()));
        const double cpu = thread_cpu_ms();
        const bool result = QApplication::notify(receiver, event);
        const double spent = thread_cpu_ms() - cpu;
        if (spent > 0.5) {
            in_gap.push_back({what, spent});
        }
        --depth_;
        return result;
    }

    struct Delivery {
        QString what;
        double cpu_ms;
    };
    bool tracing = qEnvironmentVariableIsSet("TARVEX_BENCH_TRACE");
    double paint_threshold_ms = qEnvironmentVariableIntValue("TARVEX_BENCH_TRACE") / 100.0;
    int paints = 0;
    std::vector<Delivery> in_gap;

private:
    int depth_ = 0;
};

TracingApplication* tracing_app()
{
    return static_cast<TracingApplication*>(QCoreApplication::instance());
}

enum class Flood { Chat, Tiny };

// `count` lines, then one chat line kLast that says the flood was applied.
QByteArray flood_bytes(Flood kind, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        if (kind == Flood::Chat) {
            bytes += test::FakeVoiceServer::line(QJsonObject{
                {"type", "chat"},
                {"station", QStringLiteral("W%1XYZ").arg(i % 50)},
                {"text", QStringLiteral("Line %1 of the net, signal report five nine").arg(i)},
                {"channel_id", kChannel},
                {"message_id", QStringLiteral("m%1").arg(i)}});
        } else if (i % 2 == 0) {
            bytes += test::FakeVoiceServer::line(QJsonObject{
                {"type", "ptt_state"}, {"station", "W9XYZ"}, {"active", i % 4 == 0}, {"channel_id", "chn_other"}});
        } else {
            bytes += test::FakeVoiceServer::line(QJsonObject{
                {"type", "channel_counts"},
                {"counts", QJsonObject{{kChannel, QJsonObject{{"connected", 1 + i % 7}, {"limit", 50}}}}}});
        }
    }
    bytes += test::FakeVoiceServer::line(QJsonObject{
        {"type", "chat"}, {"station", "W1AW"}, {"text", kLast}, {"channel_id", kChannel}, {"message_id", "last"}});
    return bytes;
}

struct Measured {
    double gap_ms = 0.0;
    double gap_cpu_ms = 0.0;
    double tick_cpu_ms = 0.0;  // the longest drain tick alone, in CPU time
    double applied_ms = 0.0;
    double rss_peak_mb = 0.0;
    qsizetype bubbles_alive = 0;
    int gaps_over_16_ms = 0;  // probe gaps with more than 16 ms of the UI thread's CPU
};

// A signed-in window in a joined channel, its chat shown, the drain ticking as in use.
class FloodRig {
public:
    FloodRig()
    {
        window = test::make_harness_window(services_, harness);
        window->resize(1280, 800);
        window->show();
        // The window's own tick, timed: its slot on a timer of the same kind.
        window->server.event_timer->stop();
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(10);
        QObject::connect(&tick_, &QTimer::timeout, [this]() {
            const double cpu = thread_cpu_ms();
            window->_on_event_tick();
            longest_tick_cpu_ms_ = std::max(longest_tick_cpu_ms_, thread_cpu_ms() - cpu);
        });
        tick_.start();
        window->_toggle_connection();
        process_until([this]() { return window->connection.is_connected; }, 10000);
        // A channel list as a server sends it, then the join.
        QJsonArray channels;
        for (int i = 0; i < 20; ++i) {
            channels.append(QJsonObject{{"channel_id", i == 0 ? kChannel : QStringLiteral("chn_%1").arg(i)},
                                        {"name", QStringLiteral("Club %1").arg(i)},
                                        {"location_scope", "local"}});
        }
        harness.voice.send(QJsonObject{{"type", "channel_list"}, {"channels", channels}});
        harness.voice.send(QJsonObject{{"type", "channel_joined"}, {"channel", QJsonObject{{"channel_id", kChannel}}}});
        process_until([this]() { return window->social.chat_view_channel_id == kChannel; }, 10000);
        settle_events(200);
    }

    ~FloodRig()
    {
        tick_.stop();
        window.reset();
    }

    bool applied() const
    {
        const QVariantList history = window->social.chat_history_by_channel.value(kChannel);
        // Shown too: no line waits for its bubble.
        return !history.isEmpty() && history.constLast().toMap().value(QStringLiteral("text")).toString() == kLast
               && window->social.chat_waiting_lines.isEmpty();
    }

    // With `budgeted` false the flood is first gathered in the queue and then drained in
    // one go, every event at once, as the drain did before it had a budget.
    Measured run(Flood kind, int count, bool budgeted)
    {
        const QByteArray bytes = flood_bytes(kind, count);
        QWidget* panel = window->dashboard_ui.chat_container;
        if (!budgeted) {
            tick_.stop();
        }
        longest_tick_cpu_ms_ = 0.0;
        Measured m;
        QElapsedTimer since_start;
        QElapsedTimer since_probe;
        double probe_cpu = thread_cpu_ms();
        int probes = 0;
        QEventLoop loop;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        std::vector<TracingApplication::Delivery> worst_gap;
        int worst_paints = 0;
        tracing_app()->in_gap.clear();
        QObject::connect(&probe, &QTimer::timeout, [&] {
            m.gap_ms = std::max(m.gap_ms, since_probe.nsecsElapsed() / 1e6);
            const double cpu = thread_cpu_ms();
            if (cpu - probe_cpu > m.gap_cpu_ms) {
                worst_gap = tracing_app()->in_gap;
                worst_paints = tracing_app()->paints;
            }
            if (cpu - probe_cpu > 16.0) {
                ++m.gaps_over_16_ms;
            }
            tracing_app()->paints = 0;
            tracing_app()->in_gap.clear();
            m.gap_cpu_ms = std::max(m.gap_cpu_ms, cpu - probe_cpu);
            // The measuring itself is left out of the next gap.
            if (++probes % 5 == 0) {
                m.rss_peak_mb = std::max(m.rss_peak_mb, resident_mb());
                m.bubbles_alive = std::max(m.bubbles_alive, panel->findChildren<ChatBubble*>().size());
            }
            if (applied() && window->events->empty()) {
                m.applied_ms = since_start.nsecsElapsed() / 1e6;
                loop.quit();
            }
            probe_cpu = thread_cpu_ms();
            since_probe.start();
        });
        since_start.start();
        harness.voice.send_raw(bytes);
        if (!budgeted) {
            // Queued first as far as the reader goes before it holds off, then one drain
            // that takes it all, the reader refilling it meanwhile.
            const qsizetype queued = std::min<qsizetype>(count, WIRE_BACKLOG_EVENTS);
            process_until([&]() { return window->events->size() >= queued; }, 120000);
            since_start.start();
        }
        since_probe.start();
        probe.start();
        if (!budgeted) {
            QTimer::singleShot(0, window.get(), [this, panel, &m]() {
                window->server.event_router->drain(*window->events);
                m.bubbles_alive = std::max(m.bubbles_alive, panel->findChildren<ChatBubble*>().size());
                m.rss_peak_mb = std::max(m.rss_peak_mb, resident_mb());
            });
        }
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!budgeted) {
            tick_.start();
        }
        m.tick_cpu_ms = longest_tick_cpu_ms_;
        if (tracing_app()->tracing) {
            fprintf(stderr, "worst gap, %.2f ms CPU, %d widgets painted:\n", m.gap_cpu_ms, worst_paints);
            for (const TracingApplication::Delivery& d : worst_gap) {
                fprintf(stderr, "  %6.2f %s\n", d.cpu_ms, qPrintable(d.what));
            }
        }
        settle_events(100);
        return m;
    }

    test::TempSettings temp;
    test::WireHarness harness;
    std::unique_ptr<TarvexWindow> window;

private:
    test::HarnessWindowServices services_;
    QTimer tick_;
    double longest_tick_cpu_ms_ = 0.0;
};

void BM_Flood(benchmark::State& state, Flood kind, bool budgeted)
{
    const int count = static_cast<int>(state.range(0));
    Measured m;
    for (auto _ : state) {
        state.PauseTiming();
        FloodRig rig;
        state.ResumeTiming();
        m = rig.run(kind, count, budgeted);
    }
    state.counters["gap_ms"] = m.gap_ms;
    state.counters["gap_cpu_ms"] = m.gap_cpu_ms;
    state.counters["tick_cpu_ms"] = m.tick_cpu_ms;
    state.counters["gaps_over_16ms"] = m.gaps_over_16_ms;
    state.counters["applied_ms"] = m.applied_ms;
    state.counters["rss_peak_mb"] = m.rss_peak_mb;
    state.counters["bubbles_alive"] = static_cast<double>(m.bubbles_alive);
}

BENCHMARK_CAPTURE(BM_Flood, chat, Flood::Chat, true)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Flood, tiny, Flood::Tiny, true)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Flood, chat_unbudgeted, Flood::Chat, false)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Flood, tiny_unbudgeted, Flood::Tiny, false)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks<TracingApplication>(argc, argv);
}
