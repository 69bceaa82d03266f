/*
 * Exercises the voice-activity detector in three stages: measuring a PCM block, smoothing and
 * flooring its level, and stepping the state machine. Synthetic little-endian blocks cover the
 * measuring, while a small driver feeds plain dB values through the later stages and carries the
 * state from one step to the next. Time is a number passed in, so nothing here waits on a real
 * clock. Tests that set the smoothed level directly do so before stepping, to isolate the timing
 * rules from the smoothing.
 */
#include "gateway/vox_detector.h"

#include <QtEndian>
#include <QtTest>
#include <cmath>

using namespace tarvex;

namespace {
// 20 ms of a steady square wave at the given RMS level in dBFS (all samples +-amplitude).
QByteArray block_at(double db, int ms = 20)
{
    // Every sample has the same magnitude, so RMS equals amplitude: -20 dB gives 32768 * 0.1 =
    // 3276.8, rounded to 3277. That rounding is why the level test allows 0.01 dB of error.
    const qint16 amplitude = static_cast<qint16>(std::lround(32768.0 * std::pow(10.0, db / 20.0)));
    // 48 samples per millisecond at two bytes each, so the default 20 ms makes 960 samples in 1920
    // bytes.
    QByteArray pcm(48 * ms * 2, '\0');
    for (int i = 0; i < 48 * ms; ++i) {
        qToLittleEndian<qint16>(i % 2 ? amplitude : static_cast<qint16>(-amplitude), pcm.data() + 2 * i);
    }
    return pcm;
}

QByteArray filled(qint16 sample, int count)
{
    QByteArray pcm(count * 2, '\0');
    for (int i = 0; i < count; ++i) qToLittleEndian<qint16>(sample, pcm.data() + 2 * i);
    return pcm;
}

// Runs steady levels through the detector in 20 ms blocks; returns the kinds seen.
struct Run {
    VoxStepInput in;
    double smoothed_seed = -60.0;
    // Holds the smoothed level before flooring. While empty, the first block is taken over
    // unsmoothed; a test may assign it to jump straight to a level.
    std::optional<double> display;
    QList<VoxStep::Kind> kinds;
    VoxStep step(double block_db)
    {
        display = smooth_vox_level(display, block_db);
        // The floor applies only to the copy given to the detector, so the next smoothing step
        // still starts from the unfloored value.
        in.level_db = floor_vox_level(*display);
        const VoxStep s = vox_step(in);
        // The step works from its input alone, so its three state results must be copied back, or
        // each block would look like the first.
        in.active = s.active;
        in.attack_started = s.attack_started;
        in.release_started = s.release_started;
        // Time advances after the step: block n sees (n - 1) * 20 ms of elapsed time.
        in.now += 0.020;
        kinds << s.kind;
        return s;
    }
};
}  // namespace

class VoxDetectorTest : public QObject {
    Q_OBJECT

private slots:
    void levels()
    {
        // Digital silence has no finite level in dB, so the measurement reports -60 instead.
        QCOMPARE(measure_vox_block(QByteArray(960, '\0')).block_db, -60.0);
        const VoxLevel low = measure_vox_block(filled(-32768, 480));
        QCOMPARE(low.block_db, 0.0);
        QCOMPARE(low.peak_percent, 100);
        const VoxLevel high = measure_vox_block(filled(32767, 480));
        // 32767 is one short of full scale, so the result lies just under zero, near -0.0003 dB.
        QVERIFY(high.block_db <= 0.0 && high.block_db > -0.001);
        // An odd byte count measures the whole samples only.
        QByteArray odd = filled(1000, 3);
        // Read as part of a sample, this large byte would push the peak far above the expected 3
        // percent (1000 / 32768 is 3.05).
        odd.append('\x7f');
        const VoxLevel measured = measure_vox_block(odd);
        QVERIFY(measured.has_samples);
        QCOMPARE(measured.peak_percent, 3);
        QVERIFY(!measure_vox_block(QByteArray(1, 'x')).has_samples);
        QVERIFY(std::fabs(measure_vox_block(block_at(-20.0)).block_db + 20.0) < 0.01);
        // The smoothing and the fixed floor.
        QCOMPARE(smooth_vox_level(std::nullopt, -30.0), -30.0);
        // A rising level moves 65 percent of the way: -60 + 0.65 * 30 = -40.5.
        QVERIFY(std::fabs(smooth_vox_level(-60.0, -30.0) - (-40.5)) < 1e-9);
        QCOMPARE(floor_vox_level(-55.1), -60.0);
        QCOMPARE(floor_vox_level(-55.0), -55.0);
    }

    void steady_minus_56_never_activates()
    {
        Run run;
        // The raw -56 lies above this threshold and the attack is zero, so one unfloored block
        // would activate. The floor turns -56 into -60, which keeps the detector quiet.
        run.in.activation_db = -57.0;
        run.in.release_db = -60.0;
        run.in.attack_ms = 0;
        for (int i = 0; i < 50; ++i) run.step(-56.0);
        QVERIFY(!run.kinds.contains(VoxStep::Kind::activated));
        QVERIFY(!run.kinds.contains(VoxStep::Kind::attack));
    }

    void attack_times_data()
    {
        QTest::addColumn<int>("attack_ms");
        QTest::addColumn<int>("block");
        QTest::newRow("attack 0 on block 1") << 0 << 1;
        // Block 1 starts the attack at 0 ms elapsed, so 100 ms have passed only on block 6 (5 *
        // 20).
        QTest::newRow("attack 100 on block 6") << 100 << 6;
    }

    void attack_times()
    {
        QFETCH(int, attack_ms);
        QFETCH(int, block);
        Run run;
        run.display = -20.0;  // already loud: smoothing does not delay the test
        run.in.attack_ms = attack_ms;
        // Stays 0 if no block activates, which matches neither data row.
        int activated_on = 0;
        for (int i = 1; i <= 10 && !activated_on; ++i) {
            if (run.step(-20.0).kind == VoxStep::Kind::activated) activated_on = i;
        }
        QCOMPARE(activated_on, block);
    }

    void threshold_edges_data()
    {
        // Both thresholds are inclusive on the loud side. The row's starting state decides which
        // one applies: activation while idle, release while active.
        QTest::addColumn<bool>("active");
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("kind");
        const double a = -30.0;  // activation
        const double r = -40.0;  // release
        QTest::newRow("at activation activates") << false << a << int(VoxStep::Kind::activated);
        QTest::newRow("just below activation listens") << false << a - 0.01 << int(VoxStep::Kind::listening);
        QTest::newRow("at release stays active") << true << r << int(VoxStep::Kind::active);
        QTest::newRow("just below release counts down") << true << r - 0.01 << int(VoxStep::Kind::release);
    }

    void threshold_edges()
    {
        QFETCH(bool, active);
        QFETCH(double, level);
        QFETCH(int, kind);
        VoxStepInput in;
        in.activation_db = -30.0;
        in.release_db = -40.0;
        in.attack_ms = 0;
        in.release_ms = 300;
        in.active = active;
        in.level_db = level;
        in.now = 10.0;
        QCOMPARE(int(vox_step(in).kind), kind);
    }

    void short_burst_counts_down_then_listens()
    {
        Run run;
        run.display = -20.0;
        run.in.attack_ms = 100;
        QList<int> countdowns;
        for (int i = 0; i < 4; ++i) countdowns << run.step(-20.0).countdown_ms;  // 80 ms of voice
        // The countdown is the attack time still left, 100 minus 0, 20, 40 and 60 ms, so the burst
        // ends before activation.
        QCOMPARE(countdowns, QList<int>({100, 80, 60, 40}));
        // Without this jump, smoothing would let the old loud level fade over several blocks
        // instead of ending the burst at once.
        run.display = -60.0;
        const VoxStep quiet = run.step(-60.0);
        QCOMPARE(quiet.kind, VoxStep::Kind::listening);
        // The start time is dropped, so a later burst has to serve the full attack again.
        QVERIFY(!quiet.attack_started);
        QVERIFY(!run.kinds.contains(VoxStep::Kind::activated));
    }

    void release_and_the_band_between()
    {
        Run run;
        run.display = -20.0;
        run.in.attack_ms = 0;
        run.in.release_ms = 300;
        QCOMPARE(run.step(-20.0).kind, VoxStep::Kind::activated);
        // Between release (-58) and activation (-55) there is nothing (the floor), so use
        // raised thresholds: -30 activation, -40 release, a level of -35 keeps it active.
        run.in.activation_db = -30.0;
        run.in.release_db = -40.0;
        run.display = -35.0;
        // 100 blocks span 2 s, far beyond the 300 ms release, so a level inside the band evidently
        // starts no countdown.
        for (int i = 0; i < 100; ++i) QCOMPARE(run.step(-35.0).kind, VoxStep::Kind::active);
        run.display = -60.0;
        int released_on = 0;
        for (int i = 1; i <= 30 && !released_on; ++i) {
            const VoxStep s = run.step(-60.0);
            if (s.kind == VoxStep::Kind::released) released_on = i;
            else QCOMPARE(s.kind, VoxStep::Kind::release);
        }
        QCOMPARE(released_on, 16);  // 0, 20, ... 300 ms below release
    }

    void suppression()
    {
        VoxStepInput in;
        in.level_db = -10.0;
        in.now = 100.0;
        // Suppression wins over a loud level and an active state. About 250.5 ms remain, reported
        // as 250 whole milliseconds.
        in.suppressed_until = 100.2505;
        in.active = true;
        in.attack_started = 99.0;
        in.release_started = 99.5;
        const VoxStep s = vox_step(in);
        QCOMPARE(s.kind, VoxStep::Kind::suppressed);
        QVERIFY(!s.active);
        // The step clears the active state but still reports what it was beforehand, so a caller
        // can tell that reception was cut off.
        QVERIFY(s.was_active);
        QVERIFY(!s.attack_started && !s.release_started);
        QCOMPARE(s.countdown_ms, 250);
        QCOMPARE(QString(s.meter_state), QString("blocked"));
        // Past the deadline, the same loud level begins a new attack instead of resuming the
        // earlier active state.
        in.now = 100.3;
        in.active = false;
        in.attack_started.reset();
        in.release_started.reset();
        QCOMPARE(vox_step(in).kind, VoxStep::Kind::attack);
    }
};

// Runs without a GUI application, since the detector needs only plain values. The moc include must
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(VoxDetectorTest)
#include "tst_vox_detector.moc"
