// From the grant (ptt_ack) to the first voice packet at the server, on the test
// PulseAudio (start_audio of scripts/test_env.sh, as scripts/test runs it). The press
// sends ptt_start; the grant comes once the loopback server has it, plus `grant_after_ms`
// for the rest of a round trip to a real server (0: the fastest answer possible). The
// capture opens at the press, so the device's own start (its first block) is behind it
// by the grant unless the grant is very fast. Counted: the grant handler's own time, the
// press to the capture's first audio, the grant to the first packet sent and at the
// server (mean and worst), and how much of a 3 s hold went out.
//
// The test microphone is a remap of a null sink's monitor. With nothing playing, that sink
// renders 2 s blocks, so a new capture's first bytes wait for the block under way to end
// (0 to 2 s, parec shows the same). `feed_running` keeps silence playing into the feed
// sink, so the monitor delivers at once, as a hardware microphone does.
// Skipped without the test server's microphone.

#include "support/ui/voice_window.h"
#include "voice/voice_settings.h"
#include "window_bench_main.h"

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
        // The idle sink's 2 s block under way ends before the monitor runs at the feed's
        // pace: a run started sooner measured that block, not the program.
        QTest::qWait(2500);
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
    const int grant_after_ms = static_cast<int>(state.range(1));
    double handler_ms = 0, device_ms = 0, sent_ms = 0, server_ms = 0, audio_s = 0;
    double sent_worst = 0;
    int runs = 0;
    for (auto _ : state) {
        test::VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, true);
        v.go_online();
        TarvexWindow& w = *v.window;
        QElapsedTimer since_press;
        since_press.start();
        w._ptt_pressed();
        double first_audio = -1;
        // The window's capture when it opens at the press; at the grant otherwise.
        const auto watch = [&](QIODevice* io) {
            if (!io) {
                return;
            }
            // Connected after the window's own slot: it sees what that one read.
            QObject::connect(io, &QIODevice::readyRead, io, [&]() {
                if (first_audio < 0) {
                    first_audio = since_press.nsecsElapsed() / 1e6;
                }
            });
        };
        watch(w.tx.network_audio_input_io);
        v.wire.voice.wait_for_message(QStringLiteral("ptt_start"));
        if (grant_after_ms > 0) {
            QTest::qWait(grant_after_ms);
        }
        QElapsedTimer since_grant;
        since_grant.start();
        const auto now = [&since_grant]() { return since_grant.nsecsElapsed() / 1e6; };
        const bool opened_before = w.tx.network_audio_input_io != nullptr;
        w._on_ptt_ack(QVariant("transmitting"));
        const double handled = now();
        if (!opened_before) {
            watch(w.tx.network_audio_input_io);
        }
        double first_sent = -1;
        double at_server = -1;
        while (since_grant.elapsed() < kHoldMs) {
            QTest::qWait(1);
            if (first_sent < 0 && w.tx.network_voice_sequence > 0) {
                first_sent = now();
            }
            if (at_server < 0 && first_sent >= 0 && v.wire.voice.count("voice") >= 1) {
                at_server = now();
            }
        }
        const qint64 packets = w.tx.network_voice_sequence;
        w._ptt_released();
        handler_ms += handled;
        device_ms += first_audio;
        sent_ms += first_sent;
        server_ms += at_server;
        sent_worst = std::max(sent_worst, first_sent);
        audio_s += packets * 0.02;
        ++runs;
    }
    state.counters["grant_handler_ms"] = handler_ms / runs;
    state.counters["press_to_first_audio_ms"] = device_ms / runs;
    state.counters["first_packet_sent_ms"] = sent_ms / runs;
    state.counters["first_packet_sent_worst_ms"] = sent_worst;
    state.counters["first_packet_at_server_ms"] = server_ms / runs;
    state.counters["audio_sent_of_3s_hold_s"] = audio_s / runs;
}
BENCHMARK(BM_GrantToFirstVoicePacket)
    ->ArgNames({"feed_running", "grant_after_ms"})
    ->ArgsProduct({{0, 1}, {0, 60, 200}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks(argc, argv);
}
