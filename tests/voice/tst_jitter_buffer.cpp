#include "session/constants.h"
#include "support/fake_clock.h"
#include "support/seeded_random.h"
#include "voice/jitter_buffer.h"

#include <QtTest>

using namespace tarvex;
using tarvex::test::FakeClock;

namespace {

// Drives a buffer by a small script, one token per step:
//   a<N>        add packet number N (payload "N")
//   a<N>=<p>    add packet number N with payload p
//   m<p>        add a packet without a usable number, payload p
//   w<ms>       let time pass
//   t, t*<K>    20 ms pass, then one tick (K times)
//   ?           log the expected number as @N (@- when idle)
// The log holds each output: the payload played, or -n for the n-th missing frame.
struct Harness {
    FakeClock clock;
    QObject parent;
    QStringList log;
    std::function<void(const std::optional<VoiceFrame>&, int)> on_output;
    NetworkVoiceJitterBuffer buffer{&parent,
                                    [this](const std::optional<VoiceFrame>& frame, int missing) {
                                        log << (frame ? QString::fromLatin1(frame->packet)
                                                      : QStringLiteral("-%1").arg(missing));
                                        if (on_output) {
                                            on_output(frame, missing);
                                        }
                                    },
                                    clock};

    void add(qint64 sequence, const QByteArray& payload = {})
    {
        buffer.add(QJsonValue(sequence), payload.isEmpty() ? QByteArray::number(sequence) : payload,
                   QStringLiteral("opus"), QStringLiteral("chn_test"));
    }
    void tick()
    {
        clock.advance(OPUS_FRAME_MS / 1000.0);
        buffer._tick();
    }
    void run(const QString& script)
    {
        for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString rest = token.mid(1);
            switch (token[0].toLatin1()) {
            case 'a': {
                const auto parts = rest.split(QLatin1Char('='));
                add(parts[0].toLongLong(), parts.size() > 1 ? parts[1].toLatin1() : QByteArray());
                break;
            }
            case 'm':
                buffer.add(QJsonValue(), rest.toLatin1(), QStringLiteral("opus"), QStringLiteral("chn_test"));
                break;
            case 'w':
                clock.advance(rest.toDouble() / 1000.0);
                break;
            case 't': {
                const int times = rest.startsWith(QLatin1Char('*')) ? rest.mid(1).toInt() : 1;
                for (int i = 0; i < times; ++i) {
                    tick();
                }
                break;
            }
            case '?': {
                const auto expected = buffer.expected_sequence();
                log << (expected ? QStringLiteral("@%1").arg(*expected) : QStringLiteral("@-"));
                break;
            }
            default:
                QFAIL(qPrintable(QStringLiteral("bad token ") + token));
            }
        }
    }
};

// "-from ... -to" as the log writes a run of missing frames.
QString missing(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i) {
        out << QStringLiteral("-%1").arg(i);
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace

class JitterBufferTest : public QObject {
    Q_OBJECT

private slots:
    void scripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("waits for three, then plays in order") << "a5 t a3 t a4 t t t" << "3 4 5";
        QTest::newRow("start moves back up to 4") << "a10 a6 a5 a7 t*6" << "5 6 7 -1 -2 10";
        QTest::newRow("5 behind before the start is dropped") << "a10 a5 a11 a12 t*3" << "10 11 12";
        QTest::newRow("any late packet after the start is dropped") << "a1 a2 a3 t t a2 a1 t t" << "1 2 3 -1";
        QTest::newRow("duplicates keep the first copy") << "a1 a1=dup a2 a3 t*3" << "1 2 3";
        QTest::newRow("a flood of duplicates of the next number keeps the first arrivals")
            << "a1 a2 a2=x a2=x a2=x a3 a3=x a3=x t a4 a4=x a4=x a4=x t a5=y a5 a5=x t t t" << "1 2 3 4 y";
        QTest::newRow("gaps skipped at once when later packets wait")
            << "a1 a5 a9 t*9" << "1 -1 -2 -3 5 -1 -2 -3 9";
        QTest::newRow("wraps past 2^32-1") << "a4294967295 a0 a1 t*3 ?" << "4294967295 0 1 @2";
        QTest::newRow("unnumbered packets play in arrival order") << "mA mB mC ? t*3 ?" << "@0 A B C @3";
        QTest::newRow("unnumbered follows the newest") << "a7 mX a9 t*3" << "7 X 9";
        QTest::newRow("dry buffer waits ten ticks for the number")
            << "a1 a2 a3 t*3 t*10 a4 t" << "1 2 3 " + missing(1, 10) + " 4";
        QTest::newRow("and gives it up on the eleventh")
            << "a1 a2 a3 t*3 t*11 a4 t" << "1 2 3 " + missing(1, 12);
        // From 200 ms after running dry the trim advances every 40 ms on top of the hold.
        QTest::newRow("dry buffer is trimmed after 200 ms")
            << "a1 a2 a3 t*13 ? t ? t ? t ? t ? t ?"
            << "1 2 3 " + missing(1, 10) + " @4 -11 @6 -12 @6 -13 @7 -14 @7 -15 @8";
        // A restarted stream far from the running one begins anew instead of being dropped.
        QTest::newRow("more than 50 behind is a new stream") << "a100 a101 a102 t a49 a50 a51 t t" << "100 49 50";
        QTest::newRow("50 behind is only late") << "a100 a101 a102 t a51 t t t" << "100 101 102 -1";
        QTest::newRow("1000 ahead is a new stream") << "a100 a101 a102 t a1101 a1102 a1103 t" << "100 1101";
        QTest::newRow("999 ahead is kept") << "a100 a101 a102 t a1100 t t t ?" << "100 101 102 -1 @104";
        QTest::newRow("far jumps before the start do not restart") << "a100 a2000 a101 t*2" << "100 101";
    }

    void scripts()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Harness h;
        h.run(script);
        QCOMPARE(h.log.join(QLatin1Char(' ')), expected);
    }

    // Copies of the numbers just received and just played, twenty of each per frame,
    // never take a real frame's place.
    void duplicate_flood_never_displaces_the_stream()
    {
        Harness h;
        int real = 0;
        h.on_output = [&](const std::optional<VoiceFrame>& frame, int) {
            if (frame && frame->packet != "x")
                ++real;
        };
        for (int n = 1; n <= 500; ++n) {
            h.add(n);
            for (int k = 0; k < 20; ++k) {
                h.add(n, "x");
                if (n > 1)
                    h.add(n - 1, "x");
            }
            h.tick();
        }
        for (int i = 0; i < 10; ++i)
            h.tick();
        QCOMPARE(real, 500);
    }

    void sequence_values_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<quint32>("number");
        QTest::newRow("integer") << QJsonValue(5) << true << 5u;
        QTest::newRow("fraction truncated") << QJsonValue(5.9) << true << 5u;
        QTest::newRow("negative fraction toward zero") << QJsonValue(-0.5) << true << 0u;
        QTest::newRow("negative wraps") << QJsonValue(-1) << true << 4294967295u;
        QTest::newRow("2^32 wraps to 0") << QJsonValue(qint64(4294967296LL)) << true << 0u;
        QTest::newRow("large integer exact") << QJsonValue(qint64(9007199254740993LL)) << true << 1u;
        QTest::newRow("huge double") << QJsonValue(1e20) << true << 1661992960u;
        QTest::newRow("text") << QJsonValue(QStringLiteral("12")) << true << 12u;
        QTest::newRow("text with blanks") << QJsonValue(QStringLiteral(" \t12 \n")) << true << 12u;
        QTest::newRow("text with sign") << QJsonValue(QStringLiteral("+3")) << true << 3u;
        QTest::newRow("negative text") << QJsonValue(QStringLiteral("-2")) << true << 4294967294u;
        QTest::newRow("long text wraps") << QJsonValue(QStringLiteral("123456789012345678901234567890")) << true
                                         << quint32(1312754386u);
        QTest::newRow("decimal text") << QJsonValue(QStringLiteral("1.5")) << false << 0u;
        QTest::newRow("blank text") << QJsonValue(QStringLiteral("  ")) << false << 0u;
        QTest::newRow("sign alone") << QJsonValue(QStringLiteral("-")) << false << 0u;
        QTest::newRow("inner blank") << QJsonValue(QStringLiteral("1 2")) << false << 0u;
        QTest::newRow("word") << QJsonValue(QStringLiteral("seven")) << false << 0u;
        QTest::newRow("boolean") << QJsonValue(true) << false << 0u;
        QTest::newRow("null") << QJsonValue() << false << 0u;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false << 0u;
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << false << 0u;
    }

    void sequence_values()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, usable);
        QFETCH(quint32, number);
        const auto parsed = NetworkVoiceJitterBuffer::sequence_number(value);
        QCOMPARE(parsed.has_value(), usable);
        if (usable) {
            QCOMPARE(*parsed, number);
        }
    }

    void jitter_updates_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("jitter");
        QTest::newRow("on time") << "a1 w20 a2 w20 a3" << 0.0;
        QTest::newRow("late by 480 ms") << "a1 w500 a2" << 30.0;
        QTest::newRow("step of 999 still counts") << "a1 w500 a1000" << 19480.0 / 16.0;
        QTest::newRow("step of 1000 is ignored") << "a1 w500 a1001" << 0.0;
        QTest::newRow("two steps at once") << "a1 a3" << 40.0 / 16.0;
        QTest::newRow("behind the previous arrival is ignored") << "a1 a3 w500 a2" << 40.0 / 16.0;
        // 2 became the previous arrival; a copy of 3 would otherwise count as a late step of 1.
        QTest::newRow("duplicate leaves the estimate") << "a1 a3 a2 w500 a3" << 40.0 / 16.0;
        QTest::newRow("first packet of a stream") << "w500 a1" << 0.0;
    }

    void jitter_updates()
    {
        QFETCH(QString, script);
        QFETCH(double, jitter);
        Harness h;
        h.run(script);
        QCOMPARE(h.buffer.jitter_ms(), jitter);
    }

    // Steady 80 ms arrival variation raises the start depth to 4 once the estimate
    // passes 20 ms (5th arrival) and to 5 once it passes 35 ms (9th).
    void depth_rises_with_jitter()
    {
        Harness h;
        h.add(1);
        const QList<int> expected_target = {3, 3, 3, 3, 4, 4, 4, 4, 5, 5};
        for (int n = 1; n <= expected_target.size(); ++n) {
            h.clock.advance(0.1);
            h.add(1 + n);
            QCOMPARE(h.buffer.jitter_ms(), 80.0 * (1.0 - std::pow(15.0 / 16.0, n)));
            QCOMPARE(h.buffer.target_frames(), expected_target[n - 1]);
        }
    }

    // Back to 4 after 151 calm arrivals (estimate below 12 ms), back to 3 after 301 more;
    // an arrival that puts the estimate in 12..20 ms starts the count again.
    void depth_falls_after_calm_arrivals()
    {
        Harness h;
        quint32 sequence = 1;
        h.add(sequence);
        for (int i = 0; i < 20 && h.buffer.target_frames() < 5; ++i) {
            h.clock.advance(0.1);
            h.add(++sequence);
        }
        QCOMPARE(h.buffer.target_frames(), 5);
        auto calm_arrival = [&] {
            h.clock.advance(0.02);
            h.add(++sequence);
            h.buffer._tick();  // keep playing so the stream stays small
        };
        // Decay until the estimate is calm.
        for (int i = 0; i < 100 && h.buffer.jitter_ms() >= 12.0; ++i) {
            calm_arrival();
            QCOMPARE(h.buffer.target_frames(), 5);
        }
        QVERIFY(h.buffer.jitter_ms() < 12.0);
        for (int i = 1; i < 100; ++i) {
            calm_arrival();
        }
        QCOMPARE(h.buffer.stable_frames(), 100);
        // One arrival whose variation lifts the estimate to 15 ms.
        const double lift = h.buffer.jitter_ms() + 16.0 * (15.0 - h.buffer.jitter_ms());
        h.clock.advance((20.0 + lift) / 1000.0);
        h.add(++sequence);
        QVERIFY(h.buffer.jitter_ms() > 12.0 && h.buffer.jitter_ms() <= 20.0);
        QCOMPARE(h.buffer.stable_frames(), 0);
        QCOMPARE(h.buffer.target_frames(), 5);

        int calm = 0;
        for (int i = 0; i < 1000 && h.buffer.target_frames() == 5; ++i) {
            calm_arrival();
            if (h.buffer.jitter_ms() < 12.0) {
                ++calm;
            }
            QVERIFY(calm <= 151);
        }
        QCOMPARE(calm, 151);
        QCOMPARE(h.buffer.target_frames(), 4);
        for (int i = 1; i < 301; ++i) {
            calm_arrival();
            QCOMPARE(h.buffer.target_frames(), 4);
        }
        calm_arrival();
        QCOMPARE(h.buffer.target_frames(), 3);
    }

    // The start depth applies at a stream's start only.
    void deeper_start_waits_for_more_packets()
    {
        Harness h;
        h.add(1);
        for (int n = 2; n <= 10; ++n) {
            h.clock.advance(0.1);
            h.add(n);
        }
        QCOMPARE(h.buffer.target_frames(), 5);
        h.buffer.reset();
        QCOMPARE(h.buffer.target_frames(), 3);
        QCOMPARE(h.buffer.jitter_ms(), 0.0);
        h.run("a1 a2 t a3 t");
        QCOMPARE(h.log.join(QLatin1Char(' ')), QStringLiteral("1"));
    }

    void backlog_trim_data()
    {
        // held: how many packets are kept queued before each tick, as (from tick, count) steps.
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<QList<int>>("trim_ticks");
        QTest::newRow("10 held is fine") << QList<int>{1, 10} << QList<int>{};
        // 200 ms after the first tick over the bound, then every 100 ms.
        QTest::newRow("11 held") << QList<int>{1, 11} << QList<int>{11, 16, 21, 26};
        QTest::newRow("15 held") << QList<int>{1, 15} << QList<int>{11, 16, 21, 26};
        // More than 15 held: every 40 ms.
        QTest::newRow("16 held") << QList<int>{1, 16} << QList<int>{11, 13, 15, 17, 19, 21, 23, 25, 27, 29};
        // Back within the bound forgets the earlier excess: the 200 ms start again.
        QTest::newRow("brief excess is forgotten") << QList<int>{1, 11, 6, 10, 11, 11} << QList<int>{21, 26};
    }

    // Which ticks skip a frame while the queue is kept topped up.
    void backlog_trim()
    {
        QFETCH(QList<int>, held);
        QFETCH(QList<int>, trim_ticks);
        Harness h;
        qint64 next = 1;
        QList<int> skipped;
        qint64 last_played = 0;
        int target = 0;
        for (int tick = 1; tick <= 30; ++tick) {
            for (int i = 0; i + 1 < held.size(); i += 2) {
                if (held[i] == tick) {
                    target = held[i + 1];
                }
            }
            while (h.buffer.held_count() < target) {
                h.add(next++);
            }
            h.tick();
            const qint64 played = h.log.last().toLongLong();
            QVERIFY2(played > 0, qPrintable(h.log.last()));
            if (played != last_played + 1) {
                QCOMPARE(played, last_played + 2);  // one frame dropped, not more
                QVERIFY(!h.buffer.holds(static_cast<quint32>(last_played + 1)));
                skipped << tick;
            }
            last_played = played;
        }
        QCOMPARE(skipped, trim_ticks);
        // A backlog trim is no frame the settle rule gave back.
        QCOMPARE(h.buffer.settled_frames(), quint64(0));
    }

    // A hold-up upstream (packets held back and then delivered at once) leaves the
    // running stream `extra` frames deeper than its target: each tick that waited for
    // the late packet moved every later frame back. Once packets are steady again the
    // depth comes back to the target one frame at a time, a frame dropped only while
    // the depth is above the target, and then stays there.
    void depth_returns_to_target_after_a_hold_up_data()
    {
        QTest::addColumn<int>("extra");
        QTest::newRow("one frame") << 1;
        QTest::newRow("two frames") << 2;
        QTest::newRow("three frames") << 3;
        QTest::newRow("seven frames (150 ms)") << 7;
    }

    void depth_returns_to_target_after_a_hold_up()
    {
        QFETCH(int, extra);
        Harness h;
        // Packets of one size: the drop does not wait for a smaller one.
        const auto padded = [](qint64 n) { return QByteArray::number(n).rightJustified(8, '0'); };
        std::vector<qint64> played;
        h.on_output = [&](const std::optional<VoiceFrame>& frame, int) {
            QVERIFY(frame);  // no tick of a steady stream goes without a frame but the hold-up's
            played.push_back(frame->packet.toLongLong());
        };
        qint64 next = 1;
        const auto steady_step = [&] {
            h.add(next, padded(next));
            ++next;
            h.tick();
        };
        for (int i = 0; i < 100; ++i) {
            steady_step();
        }
        QVERIFY(h.buffer.started());
        QCOMPARE(h.buffer.held_count() + 1, h.buffer.target_frames());
        // Packets held back for extra + 2 ticks (the two frames still held play, then the
        // buffer waits `extra` ticks), then all delivered with the next one.
        h.on_output = [&](const std::optional<VoiceFrame>& frame, int) {
            if (frame) {
                played.push_back(frame->packet.toLongLong());
            }
        };
        const qint64 held_back = next;
        next += extra + 3;
        for (int i = 0; i < extra + 2; ++i) {
            h.tick();
        }
        for (qint64 n = held_back; n < next; ++n) {
            h.add(n, padded(n));
        }
        const int target = h.buffer.target_frames();
        QCOMPARE(target, NetworkVoiceJitterBuffer::MIN_TARGET_FRAMES);
        QCOMPARE(h.buffer.held_count(), target + extra);
        h.tick();

        h.on_output = [&](const std::optional<VoiceFrame>& frame, int) {
            QVERIFY(frame);
            played.push_back(frame->packet.toLongLong());
        };
        const int bound = extra * (NetworkVoiceJitterBuffer::SETTLE_TICKS + 1);
        int depth = target + extra;
        int ticks_to_target = -1;
        int dropped = 0;
        for (int tick = 1; tick <= 3000; ++tick) {
            h.add(next, padded(next));
            ++next;
            const int before = h.buffer.held_count();
            const qint64 last = played.back();
            h.tick();
            if (played.back() != last + 1) {
                QCOMPARE(played.back(), last + 2);  // one frame at a time
                QVERIFY2(before > target, "a frame was dropped at or below the target");
                ++dropped;
            }
            QVERIFY(before <= depth);  // never deeper again
            QVERIFY(before >= depth - 1);
            depth = before;
            if (depth == target && ticks_to_target < 0) {
                ticks_to_target = tick;
            }
        }
        QVERIFY2(ticks_to_target > 0 && ticks_to_target <= bound,
                 qPrintable(QStringLiteral("back at the target after %1 ticks").arg(ticks_to_target)));
        QCOMPARE(depth, target);
        QCOMPARE(dropped, extra);
        QCOMPARE(h.buffer.settled_frames(), quint64(extra));
        h.buffer.reset();  // a new stream keeps the count
        QCOMPARE(h.buffer.settled_frames(), quint64(extra));
    }

    // Packets that land on the ticks are counted at their own tick or only at the next
    // one by a hair, and a hold-up can move them from one side to the other: the same
    // count is then a frame more delay. The depth a hold-up leaves comes back to the
    // wait the stream had before it (or less), whichever side the packets land on.
    // Without a hold-up nothing is given back: depth no wait put in may be needed.
    void wait_after_a_hold_up_returns_to_the_start_data()
    {
        QTest::addColumn<double>("before_ms");  // arrival against its tick before the hold-up
        QTest::addColumn<double>("after_ms");   // and after it
        QTest::addColumn<bool>("hold_up");
        QTest::newRow("just before the tick, then just after it") << -0.1 << 0.1 << true;
        QTest::newRow("just after the tick, then just before it") << 0.1 << -0.1 << true;
        QTest::newRow("mid-way between ticks throughout") << -10.0 << -10.0 << true;
        QTest::newRow("just before the tick throughout") << -0.1 << -0.1 << true;
        // The sender's first packets all but a frame later than the rest: its later frames
        // wait a frame longer than the first did, though no tick waited for one.
        QTest::newRow("first packets late by most of a frame, no hold-up") << -0.1 << -19.9 << false;
    }

    void wait_after_a_hold_up_returns_to_the_start()
    {
        QFETCH(double, before_ms);
        QFETCH(double, after_ms);
        QFETCH(bool, hold_up);
        Harness h;
        const auto padded = [](qint64 n) { return QByteArray::number(n).rightJustified(8, '0'); };
        double now = 0.0;  // ms
        std::map<qint64, double> arrived;
        std::vector<double> waits;  // per played frame: its tick's time less its arrival
        std::vector<qint64> played;
        h.on_output = [&](const std::optional<VoiceFrame>& frame, int) {
            if (frame) {
                const qint64 n = frame->packet.toLongLong();
                QVERIFY(played.empty() || n > played.back());
                played.push_back(n);
                waits.push_back(now - arrived.at(n));
            }
        };
        const auto advance_to = [&](double at) {
            h.clock.advance((at - now) / 1000.0);
            now = at;
        };
        // Packet n is sent for tick n and lands offset_ms from it; ticks run every 20 ms.
        qint64 next = 1;
        int tick = 0;
        const auto run_ticks = [&](int count, double offset_ms, bool deliver) {
            for (int i = 0; i < count; ++i) {
                ++tick;
                const double tick_at = tick * 20.0;
                const bool lands_before = offset_ms < 0.0;
                if (deliver && lands_before) {
                    advance_to(tick_at + offset_ms);
                    arrived[next] = now;
                    h.add(next, padded(next));
                    ++next;
                }
                advance_to(tick_at);
                h.buffer._tick();
                if (deliver && !lands_before) {
                    advance_to(tick_at + offset_ms);
                    arrived[next] = now;
                    h.add(next, padded(next));
                    ++next;
                }
            }
        };
        run_ticks(300, before_ms, true);
        QVERIFY(h.buffer.started());
        const double start_wait = waits.back();
        if (hold_up) {
            // 150 ms: seven ticks find nothing, then their packets come at once.
            const qint64 held_back = next;
            run_ticks(7, before_ms, false);
            next = held_back;
            for (int i = 0; i < 7; ++i) {
                arrived[next] = now;
                h.add(next, padded(next));
                ++next;
            }
        }
        run_ticks(1500, after_ms, true);
        const double end_wait = waits.back();
        if (!hold_up) {
            QCOMPARE(h.buffer.settled_frames(), quint64(0));
            QCOMPARE(static_cast<quint64>(next - 1), played.size() + static_cast<quint64>(h.buffer.held_count()));
            return;
        }
        QVERIFY2(end_wait <= start_wait + 5.0,
                 qPrintable(QStringLiteral("a frame waits %1 ms after the hold-up, %2 ms before it")
                                .arg(end_wait)
                                .arg(start_wait)));
        // Never below what the target asks of a stream whose packets land before the tick.
        QVERIFY(end_wait >= (h.buffer.target_frames() - 1) * 20.0 - 5.0);
        // Every frame played (in order), still held or given back: none lost otherwise.
        QCOMPARE(static_cast<quint64>(next - 1),
                 played.size() + static_cast<quint64>(h.buffer.held_count()) + h.buffer.settled_frames());
    }

    // A stream that keeps to its depth is never trimmed, also when packets land around
    // the tick and the depth flips between two values.
    void steady_stream_is_never_trimmed_data()
    {
        QTest::addColumn<double>("offset_ms");  // arrival after the tick before its own
        QTest::addColumn<double>("wobble_ms");  // uniform -wobble..+wobble on top
        QTest::newRow("between ticks") << 10.0 << 0.0;
        QTest::newRow("between ticks, uneven") << 10.0 << 8.0;
        QTest::newRow("on the tick") << 20.0 << 3.0;
        QTest::newRow("just after the tick") << 0.5 << 2.0;
    }

    void steady_stream_is_never_trimmed()
    {
        QFETCH(double, offset_ms);
        QFETCH(double, wobble_ms);
        Harness h;
        tarvex::test::SeededRandom random(11);
        constexpr int packets = 3000;
        std::vector<double> arrivals;
        for (int k = 0; k < packets; ++k) {
            arrivals.push_back(k * 20.0 + offset_ms + (random.uniform() * 2.0 - 1.0) * wobble_ms);
        }
        std::vector<qint64> played;
        int missing = 0;
        h.on_output = [&](const std::optional<VoiceFrame>& frame, int) {
            if (frame) {
                played.push_back(frame->packet.toLongLong());
            } else if (!played.empty() && played.back() < packets) {
                ++missing;
            }
        };
        double now = 0.0;
        std::size_t next = 0;
        for (double tick_at = 20.0; tick_at < packets * 20.0 + 200.0; tick_at += 20.0) {
            while (next < arrivals.size() && arrivals[next] <= tick_at) {
                h.clock.advance((std::max(now, arrivals[next]) - now) / 1000.0);
                now = std::max(now, arrivals[next]);
                h.add(static_cast<qint64>(next + 1));
                ++next;
            }
            h.clock.advance((tick_at - now) / 1000.0);
            now = tick_at;
            h.buffer._tick();
        }
        QCOMPARE(static_cast<int>(played.size()), packets);
        for (std::size_t i = 0; i < played.size(); ++i) {
            QCOMPARE(played[i], static_cast<qint64>(i + 1));
        }
        QCOMPARE(missing, 0);
        QCOMPARE(h.buffer.settled_frames(), quint64(0));
    }

    // The frame given back is a quiet one (the smallest packet at hand) when one comes
    // within SETTLE_QUIET_WAIT_TICKS; else the drop goes ahead at that bound.
    void depth_given_back_in_a_quiet_frame_data()
    {
        QTest::addColumn<int>("quiet_every");  // 0: every packet larger than the one before
        QTest::newRow("a quiet frame every 7th") << 7;
        QTest::newRow("a quiet frame every 20th") << 20;
        QTest::newRow("none quiet") << 0;
    }

    void depth_given_back_in_a_quiet_frame()
    {
        QFETCH(int, quiet_every);
        Harness h;
        QList<QByteArray> played;
        h.on_output = [&](const std::optional<VoiceFrame>& frame, int) {
            if (frame) {
                played << frame->packet;
            }
        };
        // Payload: the number in 8 digits, then 1 byte (quiet) or 40 (loud).
        const auto payload = [&](qint64 n) {
            const QByteArray number = QByteArray::number(n).rightJustified(8, '0') + ':';
            if (quiet_every == 0) {
                return number + QByteArray(static_cast<int>(n), 'x');
            }
            return number + QByteArray(n % quiet_every == 0 ? 1 : 40, 'x');
        };
        // Start one frame deeper than the target: four packets before the first tick.
        qint64 next = 1;
        for (; next <= 4; ++next) {
            h.add(next, payload(next));
        }
        QCOMPARE(h.buffer.held_count(), h.buffer.target_frames() + 1);
        int dropped_at = -1;
        QByteArray dropped;
        qint64 last = 0;
        for (int tick = 1; tick <= 200 && dropped_at < 0; ++tick) {
            const qsizetype before = played.size();
            h.tick();
            h.add(next, payload(next));
            ++next;
            QCOMPARE(played.size(), before + 1);
            const qint64 number = played.last().split(':').first().toLongLong();
            if (number != last + 1) {
                QCOMPARE(number, last + 2);
                dropped_at = tick;
                dropped = payload(last + 1);
            }
            last = number;
        }
        QVERIFY(dropped_at > NetworkVoiceJitterBuffer::SETTLE_TICKS);
        QVERIFY(dropped_at <= NetworkVoiceJitterBuffer::SETTLE_TICKS + NetworkVoiceJitterBuffer::SETTLE_QUIET_WAIT_TICKS + 1);
        if (quiet_every == 0) {
            QCOMPARE(dropped_at, NetworkVoiceJitterBuffer::SETTLE_TICKS + NetworkVoiceJitterBuffer::SETTLE_QUIET_WAIT_TICKS + 1);
        } else {
            QVERIFY2(dropped.size() < 20, dropped.constData());
        }
        QCOMPARE(h.buffer.settled_frames(), quint64(1));
    }

    // Wild numbers cannot grow memory: the packets that would play first go first,
    // in stream order across the wrap.
    void held_packets_are_capped()
    {
        Harness h;
        for (qint64 n = 1; n <= 600; ++n) {
            h.add(n);
        }
        QCOMPARE(h.buffer.held_count(), NetworkVoiceJitterBuffer::MAX_HELD_PACKETS);
        QVERIFY(!h.buffer.holds(100));
        QVERIFY(h.buffer.holds(101));
        QVERIFY(h.buffer.holds(600));

        Harness w;
        const qint64 start = 4294967000LL;
        for (qint64 n = 0; n < 600; ++n) {
            w.add((start + n) % 4294967296LL);
        }
        QCOMPARE(w.buffer.held_count(), NetworkVoiceJitterBuffer::MAX_HELD_PACKETS);
        QVERIFY(!w.buffer.holds(4294967099u));
        QVERIFY(w.buffer.holds(4294967100u));
        QVERIFY(w.buffer.holds(0));
        QVERIFY(w.buffer.holds(303));
        QCOMPARE(*w.buffer.newest_sequence(), 303u);
    }

    void output_may_reset_the_buffer_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("reset_on_missing");  // reset when this count is output; 0: on a frame
        QTest::newRow("on a frame") << "a1 a2 a3 t" << 0;
        QTest::newRow("on a missing frame") << "a1 a2 a3 t*4" << 1;
        QTest::newRow("on a skipped gap") << "a1 a3 a4 t t" << 1;
    }

    // A failed output open resets from inside the callback; the tick must leave the
    // reset state alone, and the next packet starts a fresh stream.
    void output_may_reset_the_buffer()
    {
        QFETCH(QString, script);
        QFETCH(int, reset_on_missing);
        Harness h;
        h.on_output = [&](const std::optional<VoiceFrame>& frame, int count) {
            if ((reset_on_missing == 0 && frame) || (reset_on_missing > 0 && count == reset_on_missing)) {
                h.buffer.reset();
            }
        };
        h.run(script);
        QVERIFY(!h.buffer.expected_sequence());
        QVERIFY(!h.buffer.newest_sequence());
        QVERIFY(!h.buffer.is_timer_active());
        QVERIFY(!h.buffer.started());
        QCOMPARE(h.buffer.held_count(), 0);
        h.on_output = nullptr;
        h.log.clear();
        h.run("a40 a41 a42 t t");
        QCOMPARE(h.log.join(QLatin1Char(' ')), QStringLiteral("40 41"));
    }

    // The packet comes back with the codec and channel it arrived with.
    void frame_carries_codec_and_channel()
    {
        FakeClock clock;
        QObject parent;
        QList<VoiceFrame> frames;
        NetworkVoiceJitterBuffer buffer(
            &parent, [&](const std::optional<VoiceFrame>& frame, int) { frames << frame.value_or(VoiceFrame{}); },
            clock);
        buffer.add(1, "one", QStringLiteral("pcm"), QStringLiteral("chn_a"));
        buffer.add(2, "two", QStringLiteral("opus"), QStringLiteral("chn_b"));
        buffer.add(3, "three", QStringLiteral("opus"), QStringLiteral("chn_a"));
        buffer._tick();
        buffer._tick();
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0].packet, QByteArray("one"));
        QCOMPARE(frames[0].codec, QStringLiteral("pcm"));
        QCOMPARE(frames[0].channel_id, QStringLiteral("chn_a"));
        QCOMPARE(frames[1].codec, QStringLiteral("opus"));
        QCOMPARE(frames[1].channel_id, QStringLiteral("chn_b"));
    }

    // The buffer's own timer paces it: it starts with a stream's first packet and
    // stops on reset; the buffer dies with its parent. The schedule is the real clock's.
    void own_timer_paces_playback()
    {
        const Clock& clock = system_clock();
        auto* parent = new QObject;
        QStringList played;
        QPointer<NetworkVoiceJitterBuffer> buffer = new NetworkVoiceJitterBuffer(
            parent,
            [&](const std::optional<VoiceFrame>& frame, int) {
                if (frame) {
                    played << QString::fromLatin1(frame->packet);
                }
            },
            clock);
        QVERIFY(!buffer->is_timer_active());
        buffer->add(1, "1", QStringLiteral("opus"), QString());
        QVERIFY(buffer->is_timer_active());
        buffer->add(2, "2", QStringLiteral("opus"), QString());
        buffer->add(3, "3", QStringLiteral("opus"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(played.size(), 3, 5000);
        QCOMPARE(played, (QStringList{"1", "2", "3"}));
        buffer->reset();
        QVERIFY(!buffer->is_timer_active());
        delete parent;
        QVERIFY(buffer.isNull());
    }
};

QTEST_GUILESS_MAIN(JitterBufferTest)
#include "tst_jitter_buffer.moc"
