// The program's speaker output on the private PulseAudio that scripts/test starts: the
// server grants it 160 ms with no prebuffer and one frame for the device (Qt's sink got
// 100 ms, 80 ms of it prebuffer), 20 ms frames written to it reach ci_speaker's monitor,
// each click of them, and a writer that stalls and catches up leaves it no later.
//
// The speaker keeps a frame ahead of what it plays and loses what is written past its
// time, by design: only a click written on time must be heard. A run that loses one is
// played again, a few times: a sound server held up by a loaded machine loses a frame
// now and then, a fault of the program in every run. Each click is loud at a
// level of its own, so the monitor tells which one it heard, and where it lies in the
// monitor's stream tells how late it played against the clicks before it: no clock of
// this process, which a loaded machine runs late, decides either. The run ends once the
// monitor has delivered an end mark written after the last click. How soon a click is
// heard is printed; bench_audio_delays measures it. Skipped when no such PulseAudio answers.
#include "session/constants.h"
#include "support/speaker_monitor.h"
#include "support/test_main.h"
#include "voice/pulse_audio_output.h"
#include "voice/qt_audio_backend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

using namespace tarvex;

namespace {

constexpr int RATE = OPUS_SAMPLE_RATE;
constexpr qsizetype FRAME_BYTES = OPUS_FRAME_SAMPLES * 2;
constexpr qsizetype SINK_BYTES = 15360;  // 160 ms
constexpr int CLICKS = 10;
constexpr int FRAMES_BETWEEN_CLICKS = 15;
constexpr qint64 CLICK_SPACING = qint64(FRAMES_BETWEEN_CLICKS) * OPUS_FRAME_SAMPLES;  // in samples
// Click k is a frame at CLICK_LEVEL + k * LEVEL_STEP; the end mark is negative.
constexpr int CLICK_LEVEL = 12000;
constexpr int LEVEL_STEP = 1000;
constexpr qint16 END_LEVEL = -25000;
constexpr int LOUD = 10000;
// Within the frame the speaker keeps ahead: a click written this late is still heard whole.
constexpr double ON_TIME_MS = 5.0;
// Runs played before a loss is taken for the program's.
constexpr int ATTEMPTS = 3;
// Only a guard against a monitor that never delivers the end mark.
constexpr double END_WAIT_MS = 15000.0;

QByteArray frame_of(qint16 value)
{
    QByteArray bytes(FRAME_BYTES, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    std::fill(samples, samples + OPUS_FRAME_SAMPLES, value);
    return bytes;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

// Reads ci_speaker's monitor: each loud stretch by where it begins in the stream and
// its level, and when it began, dated back from the read by the samples that followed.
class Monitor {
public:
    struct Sound {
        qint64 index = 0;
        int level = 0;
        double at_ms = 0.0;
    };

    Monitor()
    {
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), QStringLiteral("ci_speaker.monitor"), QStringLiteral("--latency-msec=5"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                        QStringLiteral("--raw")});
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        clock_.start();
    }
    ~Monitor()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    bool started() { return process_.waitForStarted(5000); }
    qint64 samples() const { return samples_; }
    double now_ms() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
    const std::vector<Sound>& sounds() const { return sounds_; }
    void forget() { sounds_.clear(); }

private:
    void read()
    {
        const double now = now_ms();
        const QByteArray chunk = process_.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(chunk.constData());
        const qsizetype count = chunk.size() / 2;
        for (qsizetype i = 0; i < count; ++i) {
            if (std::abs(samples[i]) <= LOUD) {
                continue;
            }
            const qint64 index = samples_ + i;
            // A click or mark is one frame at one level throughout: loud after quiet begins one.
            if (index - last_loud_ > 1) {
                sounds_.push_back({index, samples[i], now - double(count - i) * 1000.0 / RATE});
            }
            last_loud_ = index;
        }
        samples_ += count;
    }

    QProcess process_;
    QElapsedTimer clock_;
    qint64 samples_ = 0;
    qint64 last_loud_ = std::numeric_limits<qint64>::min() / 2;
    std::vector<Sound> sounds_;
};

struct Click {
    double late_ms = 0.0;    // how long after its time the writer wrote it
    bool heard = false;
    qint64 index = 0;        // where the monitor's stream has it
    double heard_ms = -1.0;  // from its time to the monitor, by this process's reads
    bool on_time() const { return late_ms <= ON_TIME_MS; }
};

// Writes one frame every 20 ms on the clock (frames that fell due meanwhile at once, as
// the receive path catches up); every FRAMES_BETWEEN_CLICKS-th frame is a click. After
// frame `stall_after` the writer writes nothing for `stall_ms`, then catches up, at most
// `catch_up` frames (the older ones are skipped, as the jitter buffer does; -1: all).
// Then it writes end marks until the monitor has one.
std::vector<Click> play_clicks(QIODevice* stream, Monitor& monitor, int stall_after = -1, double stall_ms = 0.0,
                               int catch_up = -1)
{
    const QByteArray silence = frame_of(0);
    const QByteArray end_mark = frame_of(END_LEVEL);
    std::vector<Click> clicks(CLICKS);
    std::vector<double> due_ms(CLICKS);
    monitor.forget();
    const double start = monitor.now_ms();
    int frame = 0;
    const int frames = CLICKS * FRAMES_BETWEEN_CLICKS;
    const auto has_end = [&monitor] {
        const auto& sounds = monitor.sounds();
        return std::any_of(sounds.begin(), sounds.end(), [](const Monitor::Sound& s) { return s.level < 0; });
    };
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(1);
    QEventLoop loop;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const double now = monitor.now_ms();
        if (frame > stall_after && now < start + (stall_after + 1) * 20.0 + stall_ms) {
            return;
        }
        if (catch_up >= 0 && frame < frames) {
            const int due = static_cast<int>((now - start) / 20.0) + 1;
            frame = std::max(frame, std::min(frames, due - catch_up));
        }
        while (now >= start + frame * 20.0) {
            QByteArray pcm = silence;
            if (frame < frames && frame % FRAMES_BETWEEN_CLICKS == 0) {
                const int k = frame / FRAMES_BETWEEN_CLICKS;
                due_ms[k] = start + frame * 20.0;
                clicks[k].late_ms = now - due_ms[k];
                pcm = frame_of(qint16(CLICK_LEVEL + k * LEVEL_STEP));
            } else if (frame >= frames && (frame - frames) % FRAMES_BETWEEN_CLICKS == 0) {
                pcm = end_mark;
            }
            stream->write(pcm);
            ++frame;
        }
        if ((frame > frames && has_end()) || now > start + frames * 20.0 + END_WAIT_MS) {
            loop.quit();
        }
    });
    pacer.start();
    loop.exec();
    for (const Monitor::Sound& sound : monitor.sounds()) {
        const int k = int(std::lround(double(sound.level - CLICK_LEVEL) / LEVEL_STEP));
        if (sound.level > 0 && k >= 0 && k < CLICKS && !clicks[k].heard) {
            clicks[k].heard = true;
            clicks[k].index = sound.index;
            clicks[k].heard_ms = sound.at_ms - due_ms[k];
        }
    }
    return clicks;
}

// The clicks written on time that were not heard, as "click 3 (written 1.2 ms late)".
QStringList unheard_on_time(const std::vector<Click>& clicks)
{
    QStringList unheard;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        if (clicks[i].on_time() && !clicks[i].heard) {
            unheard << QStringLiteral("click %1 (written %2 ms late)").arg(i).arg(clicks[i].late_ms, 0, 'f', 1);
        }
    }
    return unheard;
}

std::vector<double> heard_ms_of(const std::vector<Click>& clicks, int first, int end)
{
    std::vector<double> heard;
    for (int i = first; i < end; ++i) {
        if (clicks[i].heard) {
            heard.push_back(clicks[i].heard_ms);
        }
    }
    return heard;
}

// How much later than the last click heard before `first` the clicks from `first` on
// played, against the clicks' spacing, in ms by the monitor's stream (the median).
double later_than_before(const std::vector<Click>& clicks, int first)
{
    int before = -1;
    for (int i = 0; i < first; ++i) {
        before = clicks[i].heard ? i : before;
    }
    std::vector<double> later;
    for (int i = first; before >= 0 && i < CLICKS; ++i) {
        if (clicks[i].heard) {
            const qint64 off = clicks[i].index - clicks[before].index - (i - before) * CLICK_SPACING;
            later.push_back(double(off) * 1000.0 / RATE);
        }
    }
    return later.empty() ? std::nan("") : median(later);
}

int on_time_count(const std::vector<Click>& clicks)
{
    return int(std::count_if(clicks.begin(), clicks.end(), [](const Click& c) { return c.on_time(); }));
}

// What makes a run fail, or an empty text: a click written on time and not heard, or a
// run where the machine kept the writer late for most clicks, which proves little.
QString run_failure(const std::vector<Click>& clicks)
{
    if (on_time_count(clicks) < CLICKS / 2) {
        return QStringLiteral("the writer was late for %1 of %2 clicks").arg(CLICKS - on_time_count(clicks)).arg(CLICKS);
    }
    const QStringList unheard = unheard_on_time(clicks);
    return unheard.isEmpty() ? QString() : QStringLiteral("not heard: ") + unheard.join(", ");
}


// A frame whose first 5 ms are loud: what a writer late by more than the lead loses
// first when the past part of a write is dropped.
QByteArray click_at_start()
{
    QByteArray bytes = frame_of(0);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    std::fill(samples, samples + OPUS_FRAME_SAMPLES / 4, qint16(20000));
    return bytes;
}

// Writes one frame every 20 ms on the clock; each click's tick is `late_ms` late, and
// then it and the frames that fell due meanwhile are written at once (a late tick of the
// receive thread). A click written later than `late_ms` + 20 ms (the test's own timer
// was late as well) is not counted. Returns the clicks counted and those heard.
struct LateClicks {
    int counted = 0;
    int heard = 0;
};
LateClicks clicks_after_late_ticks(QIODevice* stream, Monitor& monitor, int clicks, int frames_between, double late_ms)
{
    const QByteArray silence = frame_of(0);
    const QByteArray click = click_at_start();
    std::vector<double> due_at;
    const double start = monitor.now_ms();
    const int frames = clicks * frames_between;
    int frame = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(1);
    QEventLoop loop;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const double now = monitor.now_ms();
        while (frame < frames && now >= start + frame * 20.0) {
            const double due = start + frame * 20.0;
            const bool loud = frame % frames_between == frames_between / 2;
            if (loud && now < due + late_ms) {
                break;
            }
            if (loud && now <= due + late_ms + 20.0) {
                due_at.push_back(due);
            }
            stream->write(loud ? click : silence);
            ++frame;
        }
        if (frame == frames && now > start + frames * 20.0 + 300.0) {
            loop.quit();
        }
    });
    pacer.start();
    loop.exec();
    LateClicks result;
    result.counted = static_cast<int>(due_at.size());
    for (const double at : due_at) {
        result.heard +=
            std::any_of(monitor.sounds().begin(), monitor.sounds().end(),
                        [&](const Monitor::Sound& s) { return s.at_ms >= at && s.at_ms - at < frames_between * 10.0; })
                ? 1
                : 0;
    }
    return result;
}


// A steady tone, a frame every 20 ms on the clock (frames that fell due meanwhile at
// once). From frame `shift_at` on the schedule is `shift_ms` later for good, as a
// writer that lost its place does; from frame `late_from` on, every tenth tick is
// `late_ms` late, well within the lead. Returns when the late ticks began, by the
// monitor's clock.
double tone_with_a_shift(QIODevice* stream, Monitor& monitor, int shift_at, double shift_ms, int late_from,
                         double late_ms, int frames)
{
    const QByteArray tone = frame_of(qint16(CLICK_LEVEL));
    const double start = monitor.now_ms();
    const auto due_of = [&](int f) { return start + f * 20.0 + (f >= shift_at ? shift_ms : 0.0); };
    double late_from_ms = 0.0;
    int frame = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(1);
    QEventLoop loop;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const double now = monitor.now_ms();
        while (frame < frames && now >= due_of(frame)) {
            const double due = due_of(frame);
            if (frame >= late_from && (frame - late_from) % 10 == 0 && now < due + late_ms) {
                break;
            }
            if (frame == late_from) {
                late_from_ms = due;
            }
            stream->write(tone);
            ++frame;
        }
        if (frame == frames && now > due_of(frames) + 300.0) {
            loop.quit();
        }
    });
    pacer.start();
    loop.exec();
    return late_from_ms;
}

}  // namespace

class SpeakerPulseTest : public QObject {
    Q_OBJECT

    bool pulse_ = false;

private slots:
    void initTestCase() { pulse_ = test::test_pulse_present(); }

    void the_speaker_holds_160_ms_and_starts_without_a_prefill()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        Monitor monitor;
        QVERIFY(monitor.started());
        QtAudioBackend backend;
        auto output = backend.create_output(backend.default_output(), voice_audio_format());
        output->set_buffer_size(SINK_BYTES);
        output->set_volume(1.0);
        QIODevice* stream = output->start();
        QVERIFY(stream);
        QCOMPARE(output->buffer_size(), SINK_BYTES);
        auto* pulse = qobject_cast<PulseAudioOutput*>(output.get());
        QVERIFY(pulse);
        const PulseAudioOutput::Granted granted = pulse->granted();
        QCOMPARE(qsizetype(granted.target), SINK_BYTES);
        QCOMPARE(qsizetype(granted.prebuffer), qsizetype(0));
        // Two requests of this size leave the device 10 ms of the 160 ms.
        QCOMPARE(qsizetype(granted.request), (SINK_BYTES - FRAME_BYTES / 2) / 2);
        // The monitor of an idle null sink starts late: wait until it delivers.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.samples() > 0, 10000);

        QStringList failures;
        for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
            const std::vector<Click> clicks = play_clicks(stream, monitor);
            const std::vector<double> heard = heard_ms_of(clicks, 0, CLICKS);
            qInfo("due to monitor: first %.1f ms, median %.1f ms; %d of %d clicks written on time",
                  clicks.front().heard_ms, median(heard), on_time_count(clicks), CLICKS);
            const QString failure = run_failure(clicks);
            if (failure.isEmpty()) {
                break;
            }
            failures << QStringLiteral("attempt %1: %2").arg(attempt).arg(failure);
        }
        QVERIFY2(failures.size() < ATTEMPTS, qPrintable(failures.join("; ")));
        output->stop();
        QCOMPARE(output->state(), QAudio::StoppedState);
    }

    // A writer that stalls and then catches up (a loaded receive thread) must leave the
    // speaker as late as it was: what fell past its time is lost, the rest is on time.
    void a_stalled_writer_leaves_the_speaker_no_later_data()
    {
        QTest::addColumn<double>("stall_ms");
        QTest::addColumn<int>("catch_up");
        QTest::newRow("100 ms") << 100.0 << -1;
        QTest::newRow("240 ms, longer than the buffer") << 240.0 << -1;
        // The write position stays behind what is heard: it must start ahead again.
        QTest::newRow("240 ms, only the last 8 frames caught up") << 240.0 << 8;
    }
    void a_stalled_writer_leaves_the_speaker_no_later()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        QFETCH(double, stall_ms);
        QFETCH(int, catch_up);
        Monitor monitor;
        QVERIFY(monitor.started());
        QtAudioBackend backend;
        // Stalls just after the fourth click, so no click is due while it lasts; the
        // clicks from the seventh on are well past it.
        const int stall_after = 3 * FRAMES_BETWEEN_CLICKS + 1;
        constexpr int after_stall = 6;
        QStringList failures;
        for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
            // A stream of its own each time: the stall is the first in its life.
            auto output = backend.create_output(backend.default_output(), voice_audio_format());
            output->set_buffer_size(SINK_BYTES);
            QIODevice* stream = output->start();
            QVERIFY(stream);
            QTRY_VERIFY_WITH_TIMEOUT(monitor.samples() > 0, 10000);
            const std::vector<Click> clicks = play_clicks(stream, monitor, stall_after, stall_ms, catch_up);
            output->stop();
            const double later = later_than_before(clicks, after_stall);
            qInfo("due to monitor: before the stall %.1f ms, after it %.1f ms; after it %.1f ms later by the "
                  "monitor's stream; %d of %d clicks written on time",
                  median(heard_ms_of(clicks, 0, 4)), median(heard_ms_of(clicks, after_stall, CLICKS)), later,
                  on_time_count(clicks), CLICKS);
            QString failure = run_failure(clicks);
            if (failure.isEmpty() && std::isnan(later)) {
                failure = QStringLiteral("no click heard on both sides of the stall");
            } else if (failure.isEmpty() && later >= 30.0) {
                // Before, a stall's length was added to every later frame's delay.
                failure = QStringLiteral("%1 ms later after the stall").arg(later);
            }
            if (failure.isEmpty()) {
                break;
            }
            failures << QStringLiteral("attempt %1: %2").arg(attempt).arg(failure);
        }
        QVERIFY2(failures.size() < ATTEMPTS, qPrintable(failures.join("; ")));
    }

    // A tick late by a little more than the old one-frame lead: its frame was dropped
    // where it was past its time, and a click at its start with it. Each late frame
    // must be heard whole, the lateness given back before the next click.
    void frames_written_by_a_late_tick_are_all_played_data()
    {
        QTest::addColumn<double>("late_ms");
        QTest::newRow("late 30 ms") << 30.0;
        QTest::newRow("late 60 ms") << 60.0;
    }
    void frames_written_by_a_late_tick_are_all_played()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        QFETCH(double, late_ms);
        Monitor monitor;
        QVERIFY(monitor.started());
        QtAudioBackend backend;
        auto output = backend.create_output(backend.default_output(), voice_audio_format());
        output->set_buffer_size(SINK_BYTES);
        output->set_volume(1.0);
        QIODevice* stream = output->start();
        QVERIFY(stream);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.samples() > 0, 10000);

        constexpr int LATE_CLICKS = 12;
        const LateClicks clicks = clicks_after_late_ticks(stream, monitor, LATE_CLICKS, 25, late_ms);
        if (clicks.counted < LATE_CLICKS / 2) {
            QSKIP("the test's own timer was too late to make the late ticks it means to");
        }
        QCOMPARE(clicks.heard, clicks.counted);
    }

    // A stream left ahead by less than half its lead yet never behind (here the writer's
    // schedule moves 15 ms later for good) ran short for the rest of its life: every
    // tick a little late underran. It must get its lead back (one hole of silence), so
    // later ticks late by less than the lead play without a gap.
    void the_lead_comes_back_when_the_stream_runs_short()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        Monitor monitor;
        QVERIFY(monitor.started());
        QtAudioBackend backend;
        constexpr int SHIFT_AT = 50;
        constexpr int LATE_FROM = 100;
        constexpr int FRAMES = 250;
        QStringList failures;
        for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
            auto output = backend.create_output(backend.default_output(), voice_audio_format());
            output->set_buffer_size(SINK_BYTES);
            QIODevice* stream = output->start();
            QVERIFY(stream);
            QTRY_VERIFY_WITH_TIMEOUT(monitor.samples() > 0, 10000);
            monitor.forget();
            const double late_from_ms = tone_with_a_shift(stream, monitor, SHIFT_AT, 15.0, LATE_FROM, 6.0, FRAMES);
            output->stop();
            // The tone is loud throughout: each loud stretch after the first follows a gap.
            const auto& sounds = monitor.sounds();
            const auto gaps = std::count_if(sounds.begin(), sounds.end(),
                                            [&](const Monitor::Sound& s) { return s.at_ms > late_from_ms; });
            if (gaps == 0) {
                break;
            }
            failures << QStringLiteral("attempt %1: %2 gaps after the late ticks began").arg(attempt).arg(gaps);
        }
        QVERIFY2(failures.size() < ATTEMPTS, qPrintable(failures.join("; ")));
    }

    // Compaction takes its samples where the frame is quietest: a click inside the
    // frame keeps every loud sample, wherever it lies.
    void compaction_cuts_where_the_frame_is_quietest_data()
    {
        QTest::addColumn<int>("click_at");
        QTest::newRow("click at the start") << 0;
        QTest::newRow("click in the middle") << 400;
        QTest::newRow("click at the end") << OPUS_FRAME_SAMPLES - 240;
    }
    void compaction_cuts_where_the_frame_is_quietest()
    {
        QFETCH(int, click_at);
        std::vector<qint16> frame(OPUS_FRAME_SAMPLES, qint16(300));
        std::fill(frame.begin() + click_at, frame.begin() + click_at + 240, qint16(20000));
        const qsizetype left = cut_quietest(frame.data(), qsizetype(frame.size()), 96, 48);
        QCOMPARE(left, qsizetype(OPUS_FRAME_SAMPLES - 96));
        QCOMPARE(std::count(frame.begin(), frame.begin() + left, qint16(20000)), 240);
    }

    void compaction_leaves_a_frame_too_short_for_it()
    {
        std::vector<qint16> frame(100, qint16(7));
        QCOMPARE(cut_quietest(frame.data(), 100, 96, 48), qsizetype(100));
        QCOMPARE(cut_quietest(frame.data(), 100, 0, 48), qsizetype(100));
        QVERIFY(std::all_of(frame.begin(), frame.end(), [](qint16 v) { return v == 7; }));
    }
};

TARVEX_TEST_MAIN(SpeakerPulseTest)
#include "tst_speaker_pulse.moc"
