// Recorded-style network traces through the jitter buffer: how many frames play, how
// many are concealed or dropped, and how long packets wait. The traces are generated
// from fixed seeds, so every run sees the same arrivals.
#include "session/constants.h"
#include "support/fake_clock.h"
#include "support/seeded_random.h"
#include "voice/jitter_buffer.h"

#include <QtTest>
#include <algorithm>
#include <cstdint>

using namespace tarvex;
using tarvex::test::FakeClock;

namespace {

using Random = tarvex::test::SeededRandom;

struct Network {
    int packets = 1500;               // 30 s of voice
    double send_interval_ms = 20.0;   // below 20: the sender's clock runs fast
    double base_delay_ms = 40.0;
    double jitter_ms = 0.0;           // uniform extra delay 0..jitter
    double spike_chance = 0.0;        // a packet delayed by a further 0..spike_ms
    double spike_ms = 0.0;
    double loss_chance = 0.0;         // single losses
    double burst_chance = 0.0;        // a burst of 3 to 6 losses starts here
    double duplicate_chance = 0.0;    // a second copy arrives 0..30 ms later
    double tick_wobble_ms = 0.0;      // unevenness of the 20 ms timer
    std::uint64_t seed = 1;
};

struct Outcome {
    int sent = 0;
    int received = 0;  // distinct numbers that arrived
    int played = 0;
    int concealed = 0;  // missing frames between the first and the last played
    int dropped = 0;    // arrived but never played (late, trimmed)
    double mean_delay_ms = 0.0;  // arrival to play-out
    double max_delay_ms = 0.0;
};

Outcome run_trace(const Network& net)
{
    Random random(net.seed);
    struct Arrival {
        double at;
        quint32 sequence;
    };
    std::vector<Arrival> arrivals;
    std::vector<double> first_arrival(net.packets + 1, -1.0);
    int burst_left = 0;
    for (int i = 1; i <= net.packets; ++i) {
        if (burst_left == 0 && random.uniform() < net.burst_chance) {
            burst_left = 3 + static_cast<int>(random.uniform() * 4);
        }
        const bool lost = burst_left > 0 || random.uniform() < net.loss_chance;
        if (burst_left > 0) {
            --burst_left;
        }
        if (lost) {
            continue;
        }
        double delay = net.base_delay_ms + random.uniform() * net.jitter_ms;
        if (random.uniform() < net.spike_chance) {
            delay += random.uniform() * net.spike_ms;
        }
        const double at = i * net.send_interval_ms + delay;
        arrivals.push_back({at, static_cast<quint32>(i)});
        if (random.uniform() < net.duplicate_chance) {
            arrivals.push_back({at + random.uniform() * 30.0, static_cast<quint32>(i)});
        }
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });

    FakeClock clock(0.0);
    double now = 0.0;
    auto move_to = [&](double at) {
        clock.advance((at - now) / 1000.0);
        now = at;
    };

    Outcome out;
    out.sent = net.packets;
    int missing_since_play = 0;
    double delay_sum = 0.0;
    QObject parent;
    NetworkVoiceJitterBuffer buffer(
        &parent,
        [&](const std::optional<VoiceFrame>& frame, int) {
            if (!frame) {
                if (out.played > 0) {
                    ++missing_since_play;
                }
                return;
            }
            const int sequence = frame->packet.toInt();
            const double delay = now - first_arrival[sequence];
            delay_sum += delay;
            out.max_delay_ms = std::max(out.max_delay_ms, delay);
            ++out.played;
            out.concealed += missing_since_play;
            missing_since_play = 0;
        },
        clock);

    const double last_arrival = arrivals.empty() ? 0.0 : arrivals.back().at;
    std::size_t next = 0;
    double tick_at = 20.0;
    while (tick_at < last_arrival + 1000.0) {
        const double wobble = (random.uniform() * 2.0 - 1.0) * net.tick_wobble_ms;
        const double this_tick = tick_at + wobble;
        while (next < arrivals.size() && arrivals[next].at <= this_tick) {
            const Arrival& a = arrivals[next++];
            move_to(a.at);
            if (first_arrival[a.sequence] < 0) {
                first_arrival[a.sequence] = a.at;
                ++out.received;
            }
            buffer.add(QJsonValue(static_cast<qint64>(a.sequence)), QByteArray::number(a.sequence),
                       QStringLiteral("opus"), QStringLiteral("chn_worldwide"));
        }
        move_to(this_tick);
        buffer._tick();
        tick_at += 20.0;
    }
    out.dropped = out.received - out.played;
    out.mean_delay_ms = out.played ? delay_sum / out.played : 0.0;
    return out;
}

}  // namespace

class JitterTraceTest : public QObject {
    Q_OBJECT

private slots:
    void traces_data()
    {
        QTest::addColumn<Network>("net");
        // Limits: least share of arrived packets played, most concealed frames, most
        // mean and worst waiting time.
        QTest::addColumn<double>("min_played_share");
        QTest::addColumn<int>("max_concealed");
        QTest::addColumn<double>("max_mean_delay_ms");
        QTest::addColumn<double>("max_delay_ms");

        Network steady;
        QTest::newRow("steady") << steady << 1.0 << 0 << 50.0 << 65.0;

        Network lan = steady;
        lan.jitter_ms = 8.0;
        lan.tick_wobble_ms = 3.0;
        lan.seed = 2;
        QTest::newRow("small jitter") << lan << 1.0 << 0 << 70.0 << 90.0;

        Network wifi = steady;
        wifi.jitter_ms = 30.0;
        wifi.spike_chance = 0.02;
        wifi.spike_ms = 120.0;
        wifi.loss_chance = 0.02;
        wifi.burst_chance = 0.003;
        wifi.duplicate_chance = 0.01;
        wifi.tick_wobble_ms = 4.0;
        wifi.seed = 3;
        QTest::newRow("jitter, spikes and loss") << wifi << 0.98 << 70 << 100.0 << 180.0;

        // The sender's clock runs 2% fast: without trimming, 30 s would queue 600 ms.
        Network fast = steady;
        fast.send_interval_ms = 20.0 / 1.02;
        fast.jitter_ms = 10.0;
        fast.seed = 4;
        QTest::newRow("fast sender") << fast << 0.97 << 5 << 200.0 << 240.0;

        // A slow sender runs the buffer dry now and then; each gap is bridged.
        Network slow = steady;
        slow.send_interval_ms = 20.0 * 1.02;
        slow.jitter_ms = 10.0;
        slow.seed = 5;
        QTest::newRow("slow sender") << slow << 0.99 << 40 << 40.0 << 80.0;
    }

    void traces()
    {
        QFETCH(Network, net);
        QFETCH(double, min_played_share);
        QFETCH(int, max_concealed);
        QFETCH(double, max_mean_delay_ms);
        QFETCH(double, max_delay_ms);

        const Outcome out = run_trace(net);
        qInfo("sent %d, arrived %d, played %d, concealed %d, dropped %d, mean delay %.1f ms, worst %.1f ms",
              out.sent, out.received, out.played, out.concealed, out.dropped, out.mean_delay_ms, out.max_delay_ms);
        QVERIFY(out.received > 0);
        QVERIFY2(out.played >= min_played_share * out.received, "too many frames dropped");
        QVERIFY2(out.concealed <= max_concealed, "too many frames concealed");
        QVERIFY2(out.mean_delay_ms <= max_mean_delay_ms, "mean buffering delay too long");
        QVERIFY2(out.max_delay_ms <= max_delay_ms, "worst buffering delay too long");
    }
};

QTEST_GUILESS_MAIN(JitterTraceTest)
#include "tst_jitter_trace.moc"
