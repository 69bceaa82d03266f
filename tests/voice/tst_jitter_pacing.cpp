// The jitter buffer's release follows the clock, not the count of timer wakes: over a
// minute of steady voice, wakes that come late, early, unevenly or after a stall leave
// the buffer as deep at the end as at the start, never release a frame before its time
// and never run dry while packets wait.
#include "session/constants.h"
#include "support/fake_clock.h"
#include "support/timer_wakes.h"
#include "voice/jitter_buffer.h"

#include <QtTest>
#include <algorithm>

using namespace tarvex;
using tarvex::test::FakeClock;
using tarvex::test::TimerWakes;
using tarvex::test::WakePlan;

namespace {

constexpr int OVER_PACKETS = 3000;  // 60 s
constexpr double NETWORK_DELAY_MS = 17.0;

// Packet k's arrival. The first comes 10 ms sooner than the rest, so the ticks (timed
// from it) fall between arrivals and a wake a few ms off does not change what it finds.
double arrival_ms(int k)
{
    return k * 20.0 + NETWORK_DELAY_MS - (k == 1 ? 10.0 : 0.0);
}

int median(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

class JitterPacingTest : public QObject {
    Q_OBJECT

private slots:
    void a_long_over_ends_as_deep_as_it_began_data()
    {
        QTest::addColumn<WakePlan>("plan");
        WakePlan late;
        late.late_ms = 0.5;  // about 49.4 wakes a second
        QTest::newRow("late wakes") << late;
        WakePlan early;
        early.late_ms = -0.5;
        QTest::newRow("early wakes") << early;
        WakePlan uneven;
        uneven.late_ms = 1.0;
        uneven.uneven_ms = 8.0;  // -3 to +5 ms
        uneven.seed = 7;
        QTest::newRow("uneven wakes") << uneven;
        WakePlan stalls;
        stalls.late_ms = 0.2;
        stalls.stall_every = 250;  // about every 5 s
        stalls.stall_ms = 130.0;
        QTest::newRow("stalls") << stalls;
    }

    void a_long_over_ends_as_deep_as_it_began()
    {
        QFETCH(WakePlan, plan);
        FakeClock clock(0.0);
        QObject parent;
        int frames = 0;
        int missing_while_playing = 0;
        int outputs = 0;
        NetworkVoiceJitterBuffer buffer(
            &parent,
            [&](const std::optional<VoiceFrame>& frame, int) {
                ++outputs;
                if (frame) {
                    ++frames;
                } else if (frames > 0 && frames < OVER_PACKETS) {
                    ++missing_while_playing;
                }
            },
            clock);
        auto* timer = buffer.findChild<QTimer*>();
        QVERIFY(timer);
        TimerWakes wakes(timer, clock, plan);

        const double first_arrival = arrival_ms(1);
        int early_releases = 0;
        std::vector<int> depth_at_start;
        std::vector<int> depth_at_end;
        for (int k = 1; k <= OVER_PACKETS; ++k) {
            const double at = arrival_ms(k);
            wakes.run_until(at);
            // No tick may run before its time on the stream's schedule.
            if (k > 1 && outputs > static_cast<int>((at - first_arrival) / OPUS_FRAME_MS)) {
                ++early_releases;
            }
            if (k > 50 && k <= 100) {
                depth_at_start.push_back(buffer.held_count());
            }
            if (k > OVER_PACKETS - 50) {
                depth_at_end.push_back(buffer.held_count());
            }
            buffer.add(QJsonValue(k), QByteArray::number(k), QStringLiteral("opus"), QStringLiteral("chn_test"));
            wakes.note_armed();
        }
        wakes.run_until(wakes.now_ms() + 200.0);

        qInfo("%d wakes, %d frames, depth %d at the start and %d at the end, %d concealed, %d early", wakes.wakes(),
              frames, median(depth_at_start), median(depth_at_end), missing_while_playing, early_releases);
        QCOMPARE(median(depth_at_end), median(depth_at_start));
        QCOMPARE(median(depth_at_start), NetworkVoiceJitterBuffer::MIN_TARGET_FRAMES - 1);
        QCOMPARE(early_releases, 0);
        QCOMPARE(missing_while_playing, 0);
        QCOMPARE(frames, OVER_PACKETS);
    }

    // A wake after a stall longer than the speaker holds runs at most MAX_CATCH_UP_TICKS
    // ticks at once; the rest of the stalled frames wait for the backlog trim.
    void catching_up_is_bounded()
    {
        FakeClock clock(0.0);
        QObject parent;
        int outputs = 0;
        NetworkVoiceJitterBuffer buffer(&parent, [&](const std::optional<VoiceFrame>&, int) { ++outputs; }, clock);
        for (int k = 1; k <= 40; ++k) {
            buffer.add(QJsonValue(k), QByteArray::number(k), QStringLiteral("opus"), QStringLiteral("chn_test"));
        }
        clock.advance(0.5);  // 25 ticks due
        buffer._pace();
        QCOMPARE(outputs, NetworkVoiceJitterBuffer::MAX_CATCH_UP_TICKS);
        QCOMPARE(buffer.paced_ticks(), qint64(25));
        QVERIFY(buffer.is_timer_active());
        clock.advance(0.019);
        buffer._pace();  // not yet due
        QCOMPARE(outputs, NetworkVoiceJitterBuffer::MAX_CATCH_UP_TICKS);
        clock.advance(0.001);
        buffer._pace();
        QCOMPARE(outputs, NetworkVoiceJitterBuffer::MAX_CATCH_UP_TICKS + 1);
    }

    // An output that ends the stream stops the catch-up at once; the next packet starts
    // a new schedule from its own arrival.
    void a_reset_by_the_output_ends_the_catch_up()
    {
        FakeClock clock(0.0);
        QObject parent;
        int outputs = 0;
        NetworkVoiceJitterBuffer* self = nullptr;
        NetworkVoiceJitterBuffer buffer(
            &parent,
            [&](const std::optional<VoiceFrame>&, int) {
                if (++outputs == 2) {
                    self->reset();
                }
            },
            clock);
        self = &buffer;
        for (int k = 1; k <= 6; ++k) {
            buffer.add(QJsonValue(k), QByteArray::number(k), QStringLiteral("opus"), QStringLiteral("chn_test"));
        }
        clock.advance(0.1);
        buffer._pace();
        QCOMPARE(outputs, 2);
        QVERIFY(!buffer.is_timer_active());
        QCOMPARE(buffer.paced_ticks(), qint64(0));
        buffer.add(QJsonValue(50), "50", QStringLiteral("opus"), QStringLiteral("chn_test"));
        QVERIFY(buffer.is_timer_active());
        QCOMPARE(buffer.findChild<QTimer*>()->interval(), OPUS_FRAME_MS);
    }
};

QTEST_GUILESS_MAIN(JitterPacingTest)
#include "tst_jitter_pacing.moc"
