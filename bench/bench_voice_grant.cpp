// From the grant (ptt_ack) to the first voice packet at the server, on the test
// PulseAudio (start_audio of scripts/test_env.sh, as scripts/test runs it). Where the time goes:
// opening the capture (the grant handler returns), the first captured bytes, the first
// packet written, the first packet read by the loopback server. Skipped without the
// test server's microphone.

#include "support/ui/voice_window.h"
#include "voice/voice_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QProcess>
#include <QTest>
#include <benchmark/benchmark.h>

using namespace tarvex;

namespace {

bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    return pactl.waitForFinished(5000) && pactl.exitCode() == 0
           && QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_micfeed"));
}

void BM_GrantToFirstVoicePacket(benchmark::State& state)
{
    if (!test_pulse_present()) {
        state.SkipWithError("no test PulseAudio server");
        return;
    }
    double open_ms = 0, bytes_ms = 0, sent_ms = 0, server_ms = 0;
    int runs = 0;
    for (auto _ : state) {
        test::VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, true);
        v.go_online();
        TarvexWindow& w = *v.window;
        QElapsedTimer since_grant;
        w._ptt_pressed();
        since_grant.start();
        w._on_ptt_ack(QVariant("transmitting"));
        const double opened = since_grant.nsecsElapsed() / 1e6;
        double first_bytes = -1;
        if (QIODevice* io = w.tx.network_audio_input_io) {
            QObject::connect(io, &QIODevice::readyRead, io, [&]() {
                if (first_bytes < 0) {
                    first_bytes = since_grant.nsecsElapsed() / 1e6;
                }
            });
        }
        const qint64 sent_before = w.tx.network_voice_sequence;
        double first_sent = -1;
        while (since_grant.elapsed() < 5000 && (first_sent < 0 || v.wire.voice.count("voice") < 1)) {
            QTest::qWait(1);
            if (first_sent < 0 && w.tx.network_voice_sequence > sent_before) {
                first_sent = since_grant.nsecsElapsed() / 1e6;
            }
        }
        const double at_server = since_grant.nsecsElapsed() / 1e6;
        w._ptt_released();
        open_ms += opened;
        bytes_ms += first_bytes;
        sent_ms += first_sent;
        server_ms += at_server;
        ++runs;
    }
    state.counters["capture_open_ms"] = open_ms / runs;
    state.counters["first_bytes_ms"] = bytes_ms / runs;
    state.counters["first_packet_sent_ms"] = sent_ms / runs;
    state.counters["first_packet_at_server_ms"] = server_ms / runs;
}
BENCHMARK(BM_GrantToFirstVoicePacket)->Iterations(5)->Unit(benchmark::kMillisecond);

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
