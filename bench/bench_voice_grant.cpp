// From the grant (ptt_ack) to the first voice packet at the server, on the test
// PulseAudio (start_audio of scripts/test_env.sh, as scripts/test runs it). Where the time goes:
// opening the capture (the grant handler returns), the capture's first data-ready notice
// (Qt's PulseAudio source sends one per period even before anything was captured), the
// first captured bytes, the first packet written and read by the loopback server. Beside
// it, in the same iteration, a bare capture on the same device opened at the grant: its
// first bytes are the device's own start-up. And how much of a 3 s hold went out.
//
// The test microphone is a remap of a null sink's monitor. With nothing playing, that sink
// renders 2 s blocks, so a new capture's first bytes wait for the block under way to end
// (0 to 2 s, parec shows the same). `feed_running` keeps silence playing into the feed
// sink, so the monitor delivers at once, as a hardware microphone does.
// Skipped without the test server's microphone.

#include "support/ui/voice_window.h"
#include "voice/qt_audio_backend.h"
#include "voice/voice_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QProcess>
#include <QTest>
#include <benchmark/benchmark.h>
#include <algorithm>

using namespace tarvex;

namespace {

constexpr int kHoldMs = 3000;

bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    return pactl.waitForFinished(5000) && pactl.exitCode() == 0
           && QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_micfeed"));
}

// Silence played into the feed sink with a short latency, for the whole benchmark.
class RunningFeed {
public:
    bool start()
    {
        process_.start(QStringLiteral("pacat"),
                       {QStringLiteral("--playback"), QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                        QStringLiteral("ci_micfeed"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--raw"), QStringLiteral("/dev/zero")});
        if (!process_.waitForStarted(5000)) {
            return false;
        }
        QTest::qWait(500);
        return process_.state() == QProcess::Running;
    }
    ~RunningFeed()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

private:
    QProcess process_;
};

void BM_GrantToFirstVoicePacket(benchmark::State& state)
{
    if (!test_pulse_present()) {
        state.SkipWithError("no test PulseAudio server");
        return;
    }
    RunningFeed feed;
    if (state.range(0) == 1 && !feed.start()) {
        state.SkipWithError("pacat could not play into ci_micfeed");
        return;
    }
    QtAudioBackend devices;
    double open_ms = 0, bare_open_ms = 0, ready_ms = 0, bytes_ms = 0, device_ms = 0, sent_ms = 0, server_ms = 0, audio_s = 0;
    double beyond_worst = 0;
    double device_worst = 0;
    int runs = 0;
    for (auto _ : state) {
        test::VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, true);
        v.go_online();
        TarvexWindow& w = *v.window;
        QElapsedTimer since_grant;
        const auto now = [&since_grant]() { return since_grant.nsecsElapsed() / 1e6; };

        std::unique_ptr<AudioCapture> bare = devices.create_capture(devices.default_input(), voice_audio_format());
        bare->set_buffer_size(voice_audio_format().bytesForDuration(100000));
        double device_first = -1;
        w._ptt_pressed();
        since_grant.start();
        w._on_ptt_ack(QVariant("transmitting"));
        const double opened = now();
        // Opened right after the window's, so the window's capture meets the device as a
        // user's does.
        if (QIODevice* io = bare->start()) {
            QObject::connect(io, &QIODevice::readyRead, io, [&, io]() {
                if (!io->readAll().isEmpty() && device_first < 0) {
                    device_first = now();
                }
            });
        }
        const double bare_opened = now() - opened;
        const qint64 sent_before = w.tx.network_voice_sequence;
        double first_ready = -1;
        double first_bytes = -1;
        if (QIODevice* io = w.tx.network_audio_input_io) {
            // Connected after the window's own slot, so it sees what that one read.
            QObject::connect(io, &QIODevice::readyRead, io, [&]() {
                if (first_ready < 0) {
                    first_ready = now();
                }
                if (first_bytes < 0
                    && (w.tx.network_pcm_buffer.size() > 0 || w.tx.network_voice_sequence > sent_before)) {
                    first_bytes = now();
                }
            });
        }
        double first_sent = -1;
        double at_server = -1;
        while (since_grant.elapsed() < kHoldMs) {
            QTest::qWait(1);
            if (first_sent < 0 && w.tx.network_voice_sequence > sent_before) {
                first_sent = now();
            }
            if (at_server < 0 && first_sent >= 0 && v.wire.voice.count("voice") >= 1) {
                at_server = now();
            }
        }
        const qint64 packets = w.tx.network_voice_sequence - sent_before;
        w._ptt_released();
        bare->stop();
        open_ms += opened;
        bare_open_ms += bare_opened;
        ready_ms += first_ready;
        bytes_ms += first_bytes;
        device_ms += device_first;
        sent_ms += first_sent;
        server_ms += at_server;
        audio_s += packets * 0.02;
        if (first_sent >= 0 && device_first >= 0) {
            beyond_worst = std::max(beyond_worst, first_sent - device_first);
        }
        device_worst = std::max(device_worst, device_first);
        ++runs;
    }
    state.counters["capture_open_ms"] = open_ms / runs;
    state.counters["device_open_ms"] = bare_open_ms / runs;
    state.counters["first_ready_ms"] = ready_ms / runs;
    state.counters["first_bytes_ms"] = bytes_ms / runs;
    state.counters["device_first_bytes_ms"] = device_ms / runs;
    state.counters["device_worst_ms"] = device_worst;
    state.counters["first_packet_sent_ms"] = sent_ms / runs;
    state.counters["first_packet_at_server_ms"] = server_ms / runs;
    state.counters["beyond_device_ms"] = (sent_ms - device_ms) / runs;
    state.counters["beyond_device_worst_ms"] = beyond_worst;
    state.counters["audio_sent_of_3s_hold_s"] = audio_s / runs;
}
BENCHMARK(BM_GrantToFirstVoicePacket)
    ->ArgName("feed_running")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
