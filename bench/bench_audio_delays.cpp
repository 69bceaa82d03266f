// How soon audio gets through the program's own PulseAudio paths, on a PulseAudio server
// of this run's own (the devices scripts/test makes): the figures the audio tests print
// and no longer bound, as a loaded machine stretches them.
//   capture: from a 20 ms frame's last sample at the source (ci_micfeed's monitor, read
//     by a recorder of its own) to the program having the frame, the capture opened as
//     the transmit path opens it; and how much each read brought.
//   speaker: from when a click frame was due (written on time) to ci_speaker's monitor
//     having it, at the start and after a writer's 240 ms stall and catch-up.
//   tone preview: from the click on a Notifications preview of a real window to its tone
//     on the monitor.
// Times on a monitor are dated back from its read by the samples that followed, so a
// late read of the recorder moves little.

#include "session/constants.h"
#include "support/private_pulse.h"
#include "support/ui/voice_window.h"
#include "voice/audio_backend.h"
#include "voice/audio_devices.h"
#include "voice/notification_tones.h"
#include "voice/qt_audio_backend.h"
#include "voice/voice_settings.h"
#include "voice/wav_file.h"
#include "window/ui/window_shell.h"

#include "window_bench_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace tarvex;

namespace {

constexpr int RATE = OPUS_SAMPLE_RATE;
constexpr int CLICK_LEVEL = 6000;
constexpr int TONE_LEVEL = 2000;  // the tones play at full volume; the idle null sink reads 0

const QStringList RAW = {QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--raw")};

struct Pulse {
    test::PrivatePulse server;
};

bool pulse_ready(benchmark::State& state)
{
    if (!run_fixture<Pulse>().server.running()) {
        state.SkipWithError("no PulseAudio server could be started");
        return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? -1.0 : *std::max_element(values.begin(), values.end());
}

// Records a device with parec: when each click began there, dated back from the read by
// the samples that followed it (a read that comes late finds them all waiting).
class Recorder {
public:
    Recorder(const QString& device, const QElapsedTimer& clock, int level = CLICK_LEVEL) : clock_(clock), level_(level)
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.start(QStringLiteral("parec"),
                       QStringList{QStringLiteral("-d"), device, QStringLiteral("--latency-msec=5")} + RAW);
    }
    ~Recorder()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    bool started() { return process_.waitForStarted(5000); }
    qint64 samples() const { return samples_; }
    const std::vector<double>& clicks_at() const { return clicks_at_; }

private:
    void read()
    {
        const double now = double(clock_.nsecsElapsed()) / 1e6;
        const QByteArray chunk = process_.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(chunk.constData());
        const qsizetype count = chunk.size() / 2;
        for (qsizetype i = 0; i < count; ++i) {
            if (std::abs(samples[i]) < level_) {
                continue;
            }
            const qint64 index = samples_ + i;
            if (index - last_loud_ > RATE / 10) {
                clicks_at_.push_back(now - double(count - i) * 1000.0 / RATE);
            }
            last_loud_ = index;
        }
        samples_ += count;
    }

    const QElapsedTimer& clock_;
    int level_;
    QProcess process_;
    qint64 samples_ = 0;
    qint64 last_loud_ = std::numeric_limits<qint64>::min() / 2;
    std::vector<double> clicks_at_;
};

// Clicks of 5 ms every 250 ms, for `clicks` of them.
QByteArray click_feed(int clicks)
{
    constexpr int every_ms = 250;
    QByteArray pcm(qsizetype(clicks + 2) * every_ms * RATE / 1000 * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int n = 1; n <= clicks; ++n) {
        const int first = n * every_ms * RATE / 1000;
        for (int i = 0; i < 5 * RATE / 1000; ++i) {
            samples[first + i] = (i / 24) % 2 ? 16000 : -16000;
        }
    }
    return pcm;
}

void run_for(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

void BM_CaptureFrameToProgram(benchmark::State& state)
{
    if (!pulse_ready(state)) {
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Recorder source(QStringLiteral("ci_micfeed.monitor"), clock);
        QProcess feed;
        feed.start(QStringLiteral("pacat"), QStringList{QStringLiteral("--playback"), QStringLiteral("--latency-msec=10"),
                                                        QStringLiteral("-d"), QStringLiteral("ci_micfeed")} + RAW);
        if (!source.started() || !feed.waitForStarted(5000)) {
            state.SkipWithError("parec or pacat did not start");
            break;
        }
        feed.write(click_feed(44));
        QtAudioBackend backend;
        auto capture = backend.create_capture(backend.default_input(), voice_audio_format());
        capture->set_buffer_size(voice_audio_format().bytesForDuration(OPUS_FRAME_MS * 1000));
        QIODevice* stream = capture->start();
        if (!stream) {
            state.SkipWithError("the capture did not start");
            break;
        }
        // When the program had the frame of each click, by the frame's end sample.
        std::vector<double> frame_had_at;
        std::vector<double> before_frame_end;
        std::vector<double> read_ms;
        std::vector<qint64> frame_ends;
        qint64 captured = 0;
        qint64 last_loud = std::numeric_limits<qint64>::min() / 2;
        QObject::connect(stream, &QIODevice::readyRead, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            const QByteArray pcm = stream->readAll();
            if (pcm.isEmpty()) {
                return;
            }
            read_ms.push_back(double(pcm.size() / 2) * 1000.0 / RATE);
            const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
            for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
                const qint64 index = captured + i;
                if (std::abs(samples[i]) >= CLICK_LEVEL) {
                    if (index - last_loud > RATE / 10) {
                        frame_ends.push_back((index / OPUS_FRAME_SAMPLES + 1) * OPUS_FRAME_SAMPLES);
                        before_frame_end.push_back(double(frame_ends.back() - index) * 1000.0 / RATE);
                    }
                    last_loud = index;
                }
            }
            captured += pcm.size() / 2;
            while (frame_had_at.size() < frame_ends.size() && captured >= frame_ends[frame_had_at.size()]) {
                frame_had_at.push_back(now);
            }
        });
        run_for(10000);
        capture->stop();
        feed.kill();
        feed.waitForFinished(3000);
        const std::vector<double>& at_source = source.clicks_at();
        std::vector<double> delays;
        for (std::size_t c = 0; c < frame_had_at.size(); ++c) {
            const auto heard = std::upper_bound(at_source.begin(), at_source.end(), frame_had_at[c]);
            if (heard != at_source.begin() && frame_had_at[c] - *(heard - 1) < 125.0) {
                delays.push_back(frame_had_at[c] - (*(heard - 1) + before_frame_end[c]));
            }
        }
        state.counters["frames"] = double(delays.size());
        state.counters["median_ms"] = median(delays);
        state.counters["largest_ms"] = largest(delays);
        state.counters["read_median_ms"] = median(read_ms);
    }
}
BENCHMARK(BM_CaptureFrameToProgram)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Writes a 20 ms frame whenever one falls due (those that fell due meanwhile at once),
// a loud one every 15; after frame `stall_after` nothing for `stall_ms`. Returns when
// each click was due.
std::vector<double> write_clicks(QIODevice* stream, const QElapsedTimer& clock, int clicks, int stall_after,
                                 double stall_ms)
{
    constexpr int between = 15;
    QByteArray silence(OPUS_PCM_FRAME_BYTES, '\0');
    QByteArray click(OPUS_PCM_FRAME_BYTES, Qt::Uninitialized);
    std::fill(reinterpret_cast<qint16*>(click.data()), reinterpret_cast<qint16*>(click.data()) + OPUS_FRAME_SAMPLES,
              qint16(20000));
    std::vector<double> due;
    const double start = double(clock.nsecsElapsed()) / 1e6;
    const int frames = clicks * between;
    int frame = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(1);
    QEventLoop loop;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (frame > stall_after && now < start + (stall_after + 1) * 20.0 + stall_ms) {
            return;
        }
        while (frame < frames && now >= start + frame * 20.0) {
            if (frame % between == 0) {
                due.push_back(start + frame * 20.0);
            }
            stream->write(frame % between == 0 ? click : silence);
            ++frame;
        }
        if (frame == frames && now > start + frames * 20.0 + 300.0) {
            loop.quit();
        }
    });
    pacer.start();
    loop.exec();
    return due;
}

std::vector<double> heard_after(const std::vector<double>& due, const std::vector<double>& heard, std::size_t first,
                                std::size_t end)
{
    std::vector<double> delays;
    for (std::size_t i = first; i < std::min(end, due.size()); ++i) {
        const auto at = std::find_if(heard.begin(), heard.end(), [&](double t) { return t >= due[i]; });
        if (at != heard.end() && *at - due[i] < 300.0) {
            delays.push_back(*at - due[i]);
        }
    }
    return delays;
}

void BM_SpeakerDueToMonitor(benchmark::State& state)
{
    if (!pulse_ready(state)) {
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Recorder monitor(QStringLiteral("ci_speaker.monitor"), clock);
        if (!monitor.started()) {
            state.SkipWithError("parec did not start");
            break;
        }
        QtAudioBackend backend;
        const auto play = [&](int stall_after, double stall_ms) {
            auto output = backend.create_output(backend.default_output(), voice_audio_format());
            output->set_buffer_size(15360);
            QIODevice* stream = output->start();
            std::vector<double> due;
            if (stream) {
                due = write_clicks(stream, clock, 10, stall_after, stall_ms);
            }
            output->stop();
            return due;
        };
        // An idle null sink's monitor starts late.
        QElapsedTimer waited;
        waited.start();
        while (monitor.samples() == 0 && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        const std::vector<double> steady = play(-1, 0.0);
        const std::vector<double> steady_heard = heard_after(steady, monitor.clicks_at(), 0, steady.size());
        const std::vector<double> stalled = play(3 * 15 + 1, 240.0);
        const std::vector<double> before = heard_after(stalled, monitor.clicks_at(), 0, 4);
        const std::vector<double> after = heard_after(stalled, monitor.clicks_at(), 6, stalled.size());
        state.counters["clicks_heard"] = double(steady_heard.size());
        state.counters["first_ms"] = steady_heard.empty() ? -1.0 : steady_heard.front();
        state.counters["median_ms"] = median(steady_heard);
        state.counters["before_stall_ms"] = median(before);
        state.counters["after_stall_ms"] = median(after);
    }
}
BENCHMARK(BM_SpeakerDueToMonitor)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

QToolButton* preview_button(TarvexWindow& w, const QString& title)
{
    for (QToolButton* button : w.findChildren<QToolButton*>()) {
        if (button->accessibleName() == QStringLiteral("Preview %1 tone").arg(title)) {
            return button;
        }
    }
    return nullptr;
}

// Milliseconds from `since` until the monitor had a sound begin, or -1 within `limit_ms`.
double heard_since(const Recorder& monitor, double since, int limit_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const std::vector<double> heard = monitor.clicks_at();
        const auto at = std::find_if(heard.begin(), heard.end(), [since](double t) { return t >= since; });
        if (at != heard.end()) {
            return *at - since;
        }
    }
    return -1.0;
}

void BM_TonePreviewHeard(benchmark::State& state)
{
    if (!pulse_ready(state)) {
        return;
    }
    // The built-in tones, beside this program, as the window looks for them.
    const QString folder = QCoreApplication::applicationDirPath() + "/assets/" + ALERT_TONES_FOLDER;
    QDir().mkpath(folder);
    for (const NotificationTone& tone : notification_tones()) {
        const QString path = QDir(folder).filePath(tone.file_name);
        if (!QFile::exists(path)) {
            _write_pcm_wav(path, {alert_tone_pcm(tone.key)});
        }
    }
    for (auto _ : state) {
        test::VoiceWindow v(
            [](QSettings& s) {
                s.setValue(keys::NOTIFY_MASTER_VOLUME, 100);
                s.setValue(keys::VOLUME, 100);
            },
            true);
        v.go_online();
        TarvexWindow& w = *v.window;
        w.show();
        w._select_page(PAGE_SETTINGS);
        w.settings_ui.settings_tabs->setCurrentIndex(1);
        QElapsedTimer clock;
        clock.start();
        Recorder monitor(QStringLiteral("ci_speaker.monitor"), clock, TONE_LEVEL);
        if (!monitor.started()) {
            state.SkipWithError("parec did not start");
            break;
        }
        run_for(1500);  // an idle null sink's monitor starts late
        std::vector<double> heard;
        for (int round = 0; round < 2; ++round) {
            for (const char* title : {"PTT Start", "PTT Start", "Desktop and Chat Notifications", "End Received",
                                      "Error", "PTT On Queue"}) {
                QToolButton* button = preview_button(w, QString::fromLatin1(title));
                if (!button) {
                    continue;
                }
                const double clicked = double(clock.nsecsElapsed()) / 1e6;
                QTest::mouseClick(button, Qt::LeftButton);
                const double ms = heard_since(monitor, clicked, 3000);
                if (ms >= 0) {
                    heard.push_back(ms);
                }
                run_for(600);  // the tone ends, and the monitor is quiet again
            }
        }
        state.counters["previews_heard"] = double(heard.size());
        state.counters["median_ms"] = median(heard);
        state.counters["largest_ms"] = largest(heard);
    }
}
BENCHMARK(BM_TonePreviewHeard)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks(argc, argv);
}
