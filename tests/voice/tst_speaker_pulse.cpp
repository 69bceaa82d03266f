// The program's speaker output on the private PulseAudio that scripts/test starts: the
// server grants it 160 ms with no prebuffer and one frame for the device (Qt's sink got
// 100 ms, 80 ms of it prebuffer), 20 ms frames written to it reach ci_speaker's monitor,
// each click of them, and a writer that stalls and catches up leaves it no later. How
// soon a click is heard is printed, and bounded only against the same run's own clicks
// before a stall. Skipped when no such PulseAudio answers.
#include "session/constants.h"
#include "support/test_main.h"
#include "voice/pulse_audio_output.h"
#include "voice/qt_audio_backend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <vector>

using namespace tarvex;

namespace {

constexpr qsizetype FRAME_BYTES = OPUS_FRAME_SAMPLES * 2;
constexpr qsizetype SINK_BYTES = 15360;  // 160 ms
constexpr int CLICKS = 10;
constexpr int FRAMES_BETWEEN_CLICKS = 15;

QByteArray frame_of(qint16 value)
{
    QByteArray bytes(FRAME_BYTES, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    std::fill(samples, samples + OPUS_FRAME_SAMPLES, value);
    return bytes;
}

bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return false;
    }
    return pactl.readAllStandardOutput().contains("ci_speaker");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

// Reads ci_speaker's monitor and notes when each loud block is heard.
class Monitor {
public:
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
    qint64 bytes() const { return bytes_; }
    const std::vector<double>& loud_at() const { return loud_at_; }
    double now_ms() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

private:
    void read()
    {
        const QByteArray chunk = process_.readAllStandardOutput();
        bytes_ += chunk.size();
        const auto* samples = reinterpret_cast<const qint16*>(chunk.constData());
        bool loud = false;
        for (qsizetype i = 0; i < chunk.size() / 2; ++i) {
            loud = loud || std::abs(samples[i]) > 10000;
        }
        // One note per click: its first loud block.
        if (loud && !was_loud_) {
            loud_at_.push_back(now_ms());
        }
        was_loud_ = loud;
    }

    QProcess process_;
    QElapsedTimer clock_;
    qint64 bytes_ = 0;
    bool was_loud_ = false;
    std::vector<double> loud_at_;
};

// Writes one frame every 20 ms on the clock (frames that fell due meanwhile at once, as
// the receive path catches up); every FRAMES_BETWEEN_CLICKS-th frame is loud. After
// frame `stall_after` the writer writes nothing for `stall_ms`, then catches up, at most
// `catch_up` frames (the older ones are skipped, as the jitter buffer does; -1: all).
// Returns each click's delay from when it was due to the monitor, or -1 for one not heard.
std::vector<double> play_clicks(QIODevice* stream, Monitor& monitor, int stall_after = -1, double stall_ms = 0.0,
                                int catch_up = -1)
{
    const QByteArray silence = frame_of(0);
    const QByteArray click = frame_of(20000);
    std::vector<double> due_at;
    const double start = monitor.now_ms();
    int frame = 0;
    const int frames = CLICKS * FRAMES_BETWEEN_CLICKS;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(1);
    QEventLoop loop;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const double now = monitor.now_ms();
        if (frame > stall_after && now < start + (stall_after + 1) * 20.0 + stall_ms) {
            return;
        }
        if (catch_up >= 0) {
            const int due = static_cast<int>((now - start) / 20.0) + 1;
            frame = std::max(frame, std::min(frames, due - catch_up));
        }
        while (frame < frames && now >= start + frame * 20.0) {
            const bool loud = frame % FRAMES_BETWEEN_CLICKS == 0;
            if (loud) {
                due_at.push_back(start + frame * 20.0);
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
    std::vector<double> delays;
    for (const double at : due_at) {
        const auto heard = std::find_if(monitor.loud_at().begin(), monitor.loud_at().end(),
                                        [at](double t) { return t >= at; });
        const bool before_next = heard != monitor.loud_at().end() && *heard - at < FRAMES_BETWEEN_CLICKS * 20.0;
        delays.push_back(before_next ? *heard - at : -1.0);
    }
    return delays;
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
LateClicks clicks_after_late_ticks(QIODevice* stream, Monitor& monitor, int clicks, int frames_between,
                                   double late_ms)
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
        result.heard += std::any_of(monitor.loud_at().begin(), monitor.loud_at().end(),
                                    [&](double t) { return t >= at && t - at < frames_between * 10.0; })
                            ? 1
                            : 0;
    }
    return result;
}

}  // namespace

class SpeakerPulseTest : public QObject {
    Q_OBJECT

    bool pulse_ = false;

private slots:
    void initTestCase() { pulse_ = test_pulse_present(); }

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
        QTRY_VERIFY_WITH_TIMEOUT(monitor.bytes() > 0, 10000);

        const std::vector<double> delays = play_clicks(stream, monitor);
        QCOMPARE(int(delays.size()), CLICKS);
        QVERIFY(std::find(delays.begin(), delays.end(), -1.0) == delays.end());
        qInfo("due to monitor: first %.1f ms, median %.1f ms", delays.front(), median(delays));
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
        auto output = backend.create_output(backend.default_output(), voice_audio_format());
        output->set_buffer_size(SINK_BYTES);
        QIODevice* stream = output->start();
        QVERIFY(stream);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.bytes() > 0, 10000);

        // Stalls just after the fourth click, so no click is due while it lasts.
        const int stall_after = 3 * FRAMES_BETWEEN_CLICKS + 1;
        const std::vector<double> delays = play_clicks(stream, monitor, stall_after, stall_ms, catch_up);
        QCOMPARE(int(delays.size()), CLICKS);
        std::vector<double> before(delays.begin(), delays.begin() + 4);
        std::vector<double> after(delays.begin() + 6, delays.end());
        qInfo("due to monitor: before the stall %.1f ms, after it %.1f ms", median(before), median(after));
        QVERIFY(std::find(delays.begin(), delays.end(), -1.0) == delays.end());
        // Before, a stall's length was added to every later frame's delay.
        QVERIFY2(median(after) < median(before) + 30.0,
                 qPrintable(QStringLiteral("%1 ms before, %2 ms after").arg(median(before)).arg(median(after))));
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
        QTRY_VERIFY_WITH_TIMEOUT(monitor.bytes() > 0, 10000);

        constexpr int LATE_CLICKS = 12;
        const LateClicks clicks = clicks_after_late_ticks(stream, monitor, LATE_CLICKS, 25, late_ms);
        if (clicks.counted < LATE_CLICKS / 2) {
            QSKIP("the test's own timer was too late to make the late ticks it means to");
        }
        QCOMPARE(clicks.heard, clicks.counted);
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
