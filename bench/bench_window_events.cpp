// What a busy network costs the real window: a TarvexWindow offscreen, 100 to 5000
// channels on its dashboard and 500 to 20,000 stations in Worldwide (1000 channels and
// 5000 stations unless the name says otherwise), fed server lines through the wire
// client's own translation. Per event it reports the longest single drain tick
// (drain_ms), the time until the event is fully applied (applied_ms, which may span
// several ticks when a big event is sliced) and the longest gap seen by a 1 ms probe
// timer while it was applied and painted (gap_ms). Beside it, in the same run, the
// same work on the models alone with no view attached (the figures bench_channel_table
// and bench_station_list give). gap_cpu_ms is the most UI-thread CPU time spent
// inside one probe gap, whatever ran in it (a loaded machine inflates the wall-time
// figures); gaps_over_8_ms and gaps_over_16_ms count the probe gaps of more CPU time
// than that in the worst run, gaps the probe gaps of that run. member_check_cpu_ms is
// the CPU time of the first photo retry's membership check after a list (the check a
// retry makes in a turn of its own).

#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "session/server_records.h"
#include "session/wire_connection.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "window/ui/tarvex_window.h"
#include "window_bench_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QPaintEvent>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

using namespace tarvex;

namespace {

// The sizes of the case being run.
int channel_count = 1000;
int station_count = 5000;
const QString kWorldwide = QStringLiteral("chn_worldwide");

QJsonObject channel_json(int i)
{
    return QJsonObject{{"channel_id", QStringLiteral("chn_%1").arg(i)},
                       {"channel_number", 100002 + i},
                       {"name", QStringLiteral("Channel %1").arg(i)},
                       {"location_scope", "local"},
                       {"city", "Austin"},
                       {"country_code", "US"},
                       {"owner_callsign", "W9XYZ"}};
}

// `round` renames one channel, as a list re-sent after a change does.
QJsonObject channel_list_message(int round = 0)
{
    QJsonArray channels;
    channels.append(QJsonObject{{"channel_id", kWorldwide}, {"name", "Worldwide"}, {"location_scope", "worldwide"}});
    for (int i = 0; i < channel_count; ++i) {
        QJsonObject channel = channel_json(i);
        if (round > 0 && i == round % channel_count) {
            channel.insert("name", QStringLiteral("Renamed %1").arg(round));
        }
        channels.append(channel);
    }
    return {{"type", "channel_list"}, {"channels", channels}, {"current_channel_id", kWorldwide}};
}

QJsonObject channel_counts_message(int round)
{
    QJsonObject counts;
    counts.insert(kWorldwide, QJsonObject{{"connected", station_count}, {"limit", 10000}});
    for (int i = 0; i < channel_count; ++i) {
        counts.insert(QStringLiteral("chn_%1").arg(i), QJsonObject{{"connected", (i + round) % 40}, {"limit", 50}});
    }
    return {{"type", "channel_counts"}, {"counts", counts}};
}

QString station(int i)
{
    return QStringLiteral("K%1ABC").arg(i);
}

// `first` numbers the stations, so a second channel can have 5000 others.
QJsonObject station_list_message(const QString& channel_id = kWorldwide, int first = 0)
{
    QJsonArray stations;
    QJsonObject profiles;
    QJsonArray order;
    for (int i = first; i < first + station_count; ++i) {
        stations.append(station(i));
        profiles.insert(station(i), QJsonObject{{"display_name", QStringLiteral("Operator %1").arg(i)},
                                                {"country", "Canada"},
                                                {"station_type", "mobile"}});
        order.append(QStringLiteral("station:") + station(i));
    }
    return {{"type", "station_list"}, {"channel_id", channel_id}, {"stations", stations},
            {"profiles", profiles}, {"activity_order", order}};
}

// As the server sends it: the channel's record (without one, the join is Worldwide's).
QJsonObject channel_joined_message(const QString& channel_id)
{
    return {{"type", "channel_joined"}, {"channel", QJsonObject{{"channel_id", channel_id}}}};
}

// With the channel's whole activity order, the talker first, as a busy server sends it.
QJsonObject ptt_state_message(int talker, bool active)
{
    QJsonArray order;
    order.append(QStringLiteral("station:") + station(talker));
    for (int i = 0; i < station_count; ++i) {
        if (i != talker) {
            order.append(QStringLiteral("station:") + station(i));
        }
    }
    return {{"type", "ptt_state"}, {"station", station(talker)}, {"active", active}, {"channel_id", kWorldwide},
            {"activity_order", order}};
}

struct Measured {
    double drain_ms = 0.0;    // the longest single tick
    double applied_ms = 0.0;  // from the first tick until nothing is left to apply
    double gap_ms = 0.0;      // the longest probe gap, painting included
    double drain_cpu_ms = 0.0;  // the longest tick in this thread's CPU time (a loaded machine inflates wall time)
    double gap_cpu_ms = 0.0;    // the most of this thread's CPU time spent inside one probe gap
    int gaps = 0;
    int gaps_over_8_ms = 0;   // in CPU time
    int gaps_over_16_ms = 0;
    double member_check_cpu_ms = 0.0;
};

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// With TARVEX_BENCH_TRACE set, every event the loop delivers is timed, and what ran in the
// gap with the most CPU is printed after each case: which turns share that gap, and the
// widgets a repaint in it painted for over 0.2 ms.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Delivery {
        QString what;
        double cpu_ms;
        bool small = false;
        int count = 1;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The UI thread's only: other threads (the network's, the web API's) deliver too.
        if (tracing && depth_ > 0 && event->type() == QEvent::Paint && QThread::currentThread() == thread()) {
            // Inside a repaint: each widget's own paint, to tell which ones the repaint covered.
            const QRect rect = static_cast<QPaintEvent*>(event)->rect();
            QString what = QStringLiteral("  paint %1/%2 %3x%4")
                               .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName())
                               .arg(rect.width())
                               .arg(rect.height());
            const double cpu = thread_cpu_ms();
            const bool result = QApplication::notify(receiver, event);
            const double spent = thread_cpu_ms() - cpu;
            if (spent > 0.2) {
                in_gap.push_back({what, spent});
            }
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
        if (event->type() == QEvent::Paint && spent > 0.5) {
            what += QStringLiteral(" rect %1x%2").arg(static_cast<QPaintEvent*>(event)->rect().width()).arg(static_cast<QPaintEvent*>(event)->rect().height());
        }
        if (spent > 0.05) {
            in_gap.push_back({what, spent});
        } else {
            // Many small ones can fill a gap too: summed, by kind.
            auto same = std::find_if(in_gap.begin(), in_gap.end(),
                                     [&](const Delivery& d) { return d.small && d.what == what; });
            if (same == in_gap.end()) {
                in_gap.push_back({what, spent, true});
            } else {
                same->cpu_ms += spent;
                ++same->count;
            }
        }
        --depth_;
        return result;
    }

    bool tracing = qEnvironmentVariableIsSet("TARVEX_BENCH_TRACE");
    std::vector<Delivery> in_gap;

private:
    int depth_ = 0;
};

TracingApplication* tracing_app()
{
    return static_cast<TracingApplication*>(QCoreApplication::instance());
}

// A real window, its event drain driven here (same 10 ms tick) so each tick is timed.
class WindowRig {
public:
    WindowRig()
    {
        audio_.set_outputs({test::FakeAudioBackend::output("spk-1", "Desk speaker")},
                           test::FakeAudioBackend::output("spk-1", "Desk speaker"));
        WindowServices services;
        services.prompts = &prompts_;
        services.audio = &audio_;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        window->server.event_timer->stop();
        window->connection.is_connected = true;
        for (int i = 0; i < channel_count; ++i) {
            window->channels.dashboard_channel_ids.insert(QStringLiteral("chn_%1").arg(i));
        }
        window->channels.dashboard_channel_ids.insert(kWorldwide);
        window->resize(1400, 900);
        window->show();
        connection_ = std::make_shared<WireConnection>(
            std::make_shared<ClientContext>(window->events, QString(), WireOptions()));
        settle_events(200);
    }

    // The window holds pointers to the fakes below: it goes first.
    ~WindowRig() { window.reset(); }

    // Translates the message into the window's queue and lets the window apply it.
    Measured apply(const QList<QJsonObject>& messages)
    {
        for (const QJsonObject& message : messages) {
            connection_->_handle_message(message);
        }
        Measured m;
        QElapsedTimer since_start;
        QElapsedTimer since_probe;
        QElapsedTimer tick_time;
        QEventLoop loop;
        QTimer probe;
        probe.setObjectName(QStringLiteral("probe"));
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QTimer tick;
        tick.setObjectName(QStringLiteral("drain_tick"));
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        bool done = false;
        int quiet_ticks = 0;
        double probe_cpu = thread_cpu_ms();
        std::vector<TracingApplication::Delivery> worst_gap;
        tracing_app()->in_gap.clear();
        QObject::connect(&probe, &QTimer::timeout, [&] {
            m.gap_ms = std::max(m.gap_ms, since_probe.nsecsElapsed() / 1e6);
            since_probe.start();
            const double now = thread_cpu_ms();
            if (now - probe_cpu > m.gap_cpu_ms) {
                worst_gap = tracing_app()->in_gap;
            }
            tracing_app()->in_gap.clear();
            m.gap_cpu_ms = std::max(m.gap_cpu_ms, now - probe_cpu);
            ++m.gaps;
            m.gaps_over_8_ms += now - probe_cpu > 8.0 ? 1 : 0;
            m.gaps_over_16_ms += now - probe_cpu > 16.0 ? 1 : 0;
            probe_cpu = now;
        });
        QObject::connect(&tick, &QTimer::timeout, [&] {
            tick_time.start();
            const double cpu = thread_cpu_ms();
            window->_on_event_tick();
            m.drain_ms = std::max(m.drain_ms, tick_time.nsecsElapsed() / 1e6);
            m.drain_cpu_ms = std::max(m.drain_cpu_ms, thread_cpu_ms() - cpu);
            if (!done && window->events->empty() && !window->_network_events_pending()) {
                done = true;
                m.applied_ms = since_start.nsecsElapsed() / 1e6;
            }
            // A few quiet ticks after it, so its layout and painting are seen by the probe.
            if (done && ++quiet_ticks >= 5) {
                loop.quit();
            }
        });
        since_start.start();
        since_probe.start();
        probe.start();
        tick.start();
        tick_time.start();
        const double cpu = thread_cpu_ms();
        window->_process_network_events();  // the first tick at once
        m.drain_ms = tick_time.nsecsElapsed() / 1e6;
        m.drain_cpu_ms = thread_cpu_ms() - cpu;
        if (window->events->empty() && !window->_network_events_pending()) {
            done = true;
            m.applied_ms = m.drain_ms;
        }
        loop.exec();
        if (tracing_app()->tracing) {
            fprintf(stderr, "gap %.2f ms CPU:\n", m.gap_cpu_ms);
            for (const TracingApplication::Delivery& d : worst_gap) {
                if (d.small) {
                    fprintf(stderr, "  %6.2f %s (%d small ones)\n", d.cpu_ms, qPrintable(d.what), d.count);
                } else {
                    fprintf(stderr, "  %6.2f %s\n", d.cpu_ms, qPrintable(d.what));
                }
            }
        }
        return m;
    }

    // What a photo retry asks first, in a turn of its own.
    double member_check_cpu_ms()
    {
        const double cpu = thread_cpu_ms();
        const bool member = window->_is_member_identity(station(station_count / 2));
        const double spent = thread_cpu_ms() - cpu;
        if (!member) {
            fprintf(stderr, "a member was not found\n");
        }
        return spent;
    }

    std::unique_ptr<TarvexWindow> window;

private:
    test::TempSettings temp_;
    test::FakePrompts prompts_;
    test::FakeAudioBackend audio_;
    std::shared_ptr<WireConnection> connection_;
};

void report(benchmark::State& state, const std::vector<Measured>& runs)
{
    double drain = 0, applied = 0, gap = 0, cpu = 0, gap_cpu = 0, member = 0;
    const Measured* worst = nullptr;
    for (const Measured& m : runs) {
        if (!worst || m.gaps_over_8_ms > worst->gaps_over_8_ms) {
            worst = &m;
        }
        member = std::max(member, m.member_check_cpu_ms);
        cpu = std::max(cpu, m.drain_cpu_ms);
        gap_cpu = std::max(gap_cpu, m.gap_cpu_ms);
        drain = std::max(drain, m.drain_ms);
        applied = std::max(applied, m.applied_ms);
        gap = std::max(gap, m.gap_ms);
    }
    state.counters["drain_ms"] = drain;
    state.counters["applied_ms"] = applied;
    state.counters["gap_ms"] = gap;
    state.counters["drain_cpu_ms"] = cpu;
    state.counters["gap_cpu_ms"] = gap_cpu;
    if (worst) {
        state.counters["gaps"] = worst->gaps;
        state.counters["gaps_over_8_ms"] = worst->gaps_over_8_ms;
        int over_16 = 0;
        for (const Measured& m : runs) {
            over_16 = std::max(over_16, m.gaps_over_16_ms);
        }
        state.counters["gaps_over_16_ms"] = over_16;
    }
    if (member > 0) {
        state.counters["member_check_cpu_ms"] = member;
    }
    // The median over the runs (a loaded machine makes single maxima noisy).
    std::vector<double> drains;
    std::vector<double> cpus;
    for (const Measured& m : runs) {
        drains.push_back(m.drain_ms);
        cpus.push_back(m.drain_cpu_ms);
    }
    std::sort(drains.begin(), drains.end());
    std::sort(cpus.begin(), cpus.end());
    if (!drains.empty()) {
        state.counters["drain_median_ms"] = drains[drains.size() / 2];
        state.counters["drain_cpu_median_ms"] = cpus[cpus.size() / 2];
    }
}

// Each event on a fresh window in the state that event meets on the air. A station list
// that replaces one already shown: the same channel's re-sent (StationListResent), the
// list of a second big channel joined instead (StationListSwitch), or a switch back to
// a big channel whose list is still known (StationListSwitchBack).
enum class Scenario {
    FirstFill,
    CountsNotJoined,
    StationList,
    CountsJoined,
    ActivityChange,
    StationListResent,
    StationListSwitch,
    StationListSwitchBack,
    ChannelListResent
};

// With TARVEX_BENCH_PERF_CTL naming perf's control fifo (perf record -D -1 --control
// fifo:PATH), only the measured events are sampled, not the window's making and filling.
void perf_control(const char* command)
{
    static const QByteArray path = qgetenv("TARVEX_BENCH_PERF_CTL");
    if (path.isEmpty()) {
        return;
    }
    if (FILE* fifo = std::fopen(path.constData(), "w")) {
        std::fputs(command, fifo);
        std::fclose(fifo);
    }
}

void BM_Window(benchmark::State& state, Scenario scenario, int channels, int stations)
{
    channel_count = channels;
    station_count = stations;
    std::vector<Measured> runs;
    for (auto _ : state) {
        state.PauseTiming();
        WindowRig rig;
        // The table is filled by the first counts after the list.
        const QList<QJsonObject> first_fill{channel_list_message(), channel_counts_message(0)};
        if (scenario != Scenario::FirstFill) {
            rig.apply(first_fill);
        }
        const bool shown = scenario == Scenario::CountsJoined || scenario == Scenario::ActivityChange
                           || scenario == Scenario::StationListResent || scenario == Scenario::StationListSwitch
                           || scenario == Scenario::StationListSwitchBack;
        if (shown || scenario == Scenario::StationList) {
            rig.apply({channel_joined_message(kWorldwide)});
        }
        if (shown) {
            rig.apply({station_list_message()});
        }
        if (scenario == Scenario::StationListSwitchBack) {
            rig.apply({channel_joined_message(QStringLiteral("chn_7")),
                       station_list_message(QStringLiteral("chn_7"), station_count)});
        }
        settle_events(100);
        state.ResumeTiming();
        perf_control("enable\n");
        Measured m;
        switch (scenario) {
        case Scenario::FirstFill: m = rig.apply(first_fill); break;
        case Scenario::CountsNotJoined:
        case Scenario::CountsJoined: m = rig.apply({channel_counts_message(1)}); break;
        case Scenario::StationList:
        case Scenario::StationListResent:
            m = rig.apply({station_list_message()});
            m.member_check_cpu_ms = rig.member_check_cpu_ms();
            break;
        case Scenario::StationListSwitch:
            m = rig.apply({channel_joined_message(QStringLiteral("chn_7")),
                           station_list_message(QStringLiteral("chn_7"), station_count)});
            break;
        case Scenario::StationListSwitchBack:
            m = rig.apply({channel_joined_message(kWorldwide), station_list_message()});
            m.member_check_cpu_ms = rig.member_check_cpu_ms();
            break;
        case Scenario::ActivityChange:
            for (int i = 0; i < 10; ++i) {
                runs.push_back(rig.apply({ptt_state_message(station_count / 2 + i, true)}));
                runs.push_back(rig.apply({ptt_state_message(station_count / 2 + i, false)}));
            }
            perf_control("disable\n");
            continue;
        case Scenario::ChannelListResent: m = rig.apply({channel_list_message(1)}); break;
        }
        perf_control("disable\n");
        runs.push_back(m);
    }
    report(state, runs);
}
// Every station event at each channel size, every channel event at each channel size.
const bool registered = [] {
    const auto add = [](const std::string& name, Scenario scenario, int channels, int stations, int iterations) {
        benchmark::RegisterBenchmark(("BM_Window/" + name).c_str(), BM_Window, scenario, channels, stations)
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    };
    for (const int channels : {100, 1000, 5000}) {
        const std::string suffix = "_" + std::to_string(channels) + "_channels";
        add("first_fill" + suffix, Scenario::FirstFill, channels, 5000, 3);
        add("channel_list_resent" + suffix, Scenario::ChannelListResent, channels, 5000, 3);
        add("channel_counts_not_joined" + suffix, Scenario::CountsNotJoined, channels, 5000, 3);
        if (channels != 1000) {
            add("channel_counts_joined_5000" + suffix, Scenario::CountsJoined, channels, 5000, 3);
        }
    }
    for (const int stations : {500, 1000, 5000, 20000}) {
        const std::string size = std::to_string(stations);
        add("station_list_" + size, Scenario::StationList, 1000, stations, 3);
        add("channel_counts_joined_" + size, Scenario::CountsJoined, 1000, stations, 3);
        add("activity_change_in_" + size, Scenario::ActivityChange, 1000, stations, 1);
        add("station_list_" + size + "_resent", Scenario::StationListResent, 1000, stations, 3);
        add("station_list_" + size + "_switch", Scenario::StationListSwitch, 1000, stations, 3);
        add("station_list_" + size + "_switch_back", Scenario::StationListSwitchBack, 1000, stations, 3);
    }
    return true;
}();

// The models alone, no view: the rows' refill and one channel_counts applied in place,
// and 5000 stations read and put into the Online Users model (1000 channels).
void BM_ModelOnlyChannelCounts(benchmark::State& state)
{
    channel_count = 1000;
    QVariantList records;
    for (int i = 0; i < channel_count; ++i) {
        records << channel_json(i).toVariantMap();
    }
    DashboardInputs inputs;
    inputs.signed_in_username = "K1ABC";
    for (const QVariant& record : records) {
        inputs.channel_rows << channel_display_row(record.toMap(), 0, {});
        inputs.dashboard_ids.insert(record.toMap().value("channel_id").toString());
    }
    ChannelTableModel model;
    const QStringList headers = dashboard_tab(TAB_CHANNEL).headers;
    model.set_rows(dashboard_rows_for_tab(TAB_CHANNEL, inputs), false, headers);
    int round = 0;
    for (auto _ : state) {
        ++round;
        inputs.channel_rows.clear();
        for (const QVariant& record : records) {
            QVariantMap channel = record.toMap();
            channel.insert("connected_count", (channel.value("channel_number").toInt() + round) % 40);
            channel.insert("connection_limit", 50);
            inputs.channel_rows << channel_display_row(channel, 0, {});
        }
        model.set_rows(dashboard_rows_for_tab(TAB_CHANNEL, inputs), false, headers);
    }
}
BENCHMARK(BM_ModelOnlyChannelCounts)->Unit(benchmark::kMillisecond);

void BM_ModelOnlyStationList(benchmark::State& state)
{
    station_count = 5000;
    const QVariantMap record = station_list_message().toVariantMap();
    StationListModel model;
    for (auto _ : state) {
        const StationListPayload payload = read_station_list(record);
        model.clear();
        for (const QString& member : payload.stations) {
            model.append({{Qt::DisplayRole, member}, {STATION_CALLSIGN_ROLE, member}});
        }
    }
}
BENCHMARK(BM_ModelOnlyStationList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks<TracingApplication>(argc, argv);
}
