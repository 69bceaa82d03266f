// The program's speaker output on the private PulseAudio that scripts/test starts: the
// server grants it 160 ms with one frame of prebuffer and one frame for the device (Qt's
// sink got 100 ms, 80 ms of it prebuffer), and 20 ms frames written to it reach
// ci_speaker's monitor, each click of them. How soon is printed, not bounded: on a
// loaded machine it is this process's writes that come late. Skipped when no such
// PulseAudio answers.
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
// the receive path catches up); every FRAMES_BETWEEN_CLICKS-th frame is loud. Returns
// each click's delay from its write to the monitor.
std::vector<double> play_clicks(QIODevice* stream, Monitor& monitor)
{
    const QByteArray silence = frame_of(0);
    const QByteArray click = frame_of(20000);
    std::vector<double> written_at;
    const double start = monitor.now_ms();
    int frame = 0;
    const int frames = CLICKS * FRAMES_BETWEEN_CLICKS;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(1);
    QEventLoop loop;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        while (frame < frames && monitor.now_ms() >= start + frame * 20.0) {
            const bool loud = frame % FRAMES_BETWEEN_CLICKS == 0;
            if (loud) {
                written_at.push_back(monitor.now_ms());
            }
            stream->write(loud ? click : silence);
            ++frame;
        }
        if (frame == frames && monitor.now_ms() > start + frames * 20.0 + 300.0) {
            loop.quit();
        }
    });
    pacer.start();
    loop.exec();
    std::vector<double> delays;
    for (const double at : written_at) {
        const auto heard = std::find_if(monitor.loud_at().begin(), monitor.loud_at().end(),
                                        [at](double t) { return t >= at; });
        if (heard != monitor.loud_at().end()) {
            delays.push_back(*heard - at);
        }
    }
    return delays;
}

}  // namespace

class SpeakerPulseTest : public QObject {
    Q_OBJECT

    bool pulse_ = false;

private slots:
    void initTestCase() { pulse_ = test_pulse_present(); }

    void the_speaker_holds_160_ms_and_prebuffers_one_frame()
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
        QCOMPARE(qsizetype(granted.prebuffer), FRAME_BYTES);
        // Two requests of this size leave the device one frame of the 160 ms.
        QCOMPARE(qsizetype(granted.request), (SINK_BYTES - FRAME_BYTES) / 2);
        // The monitor of an idle null sink starts late: wait until it delivers.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.bytes() > 0, 10000);

        const std::vector<double> delays = play_clicks(stream, monitor);
        QCOMPARE(int(delays.size()), CLICKS);
        qInfo("write to monitor: first %.1f ms, median %.1f ms", delays.front(), median(delays));
        output->stop();
        QCOMPARE(output->state(), QAudio::StoppedState);
    }
};

TARVEX_TEST_MAIN(SpeakerPulseTest)
#include "tst_speaker_pulse.moc"
