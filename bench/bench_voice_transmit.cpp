// The per-frame transmit path as the window runs it while the floor is held: one 20 ms
// frame cut from the capture buffer, Opus-encoded, sent by the wire client (Base64,
// ordered JSON, one line written to a loopback socket read by the fake voice server),
// beside a bare opus_encode of the same frames. The path's cost beyond the encoder is
// reported as a share of the encoder's own cost, the bare encoder timed on the same
// frame in the same iteration (this machine's load moves both alike).
#include "session/constants.h"
#include "support/wire_harness.h"
#include "voice/opus_codec.h"
#include "voice/voice_pcm.h"
#include "voice_signal.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <numbers>
#include <opus.h>
#include <string>
#include <time.h>

namespace {

using Steady = std::chrono::steady_clock;

const QList<QByteArray>& frames()
{
    static const QList<QByteArray> kept = voice_frames();
    return kept;
}

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wall and thread CPU time over many laps. The wall figure includes waits (a loaded
// machine, the loopback peer woken by the write); the CPU figure is this thread's work,
// the kernel's share of the write included.
class Stopwatch {
public:
    void start()
    {
        cpu_start_ = thread_cpu_seconds();
        wall_start_ = Steady::now();
    }
    // The lap's wall seconds.
    double stop()
    {
        const double lap = std::chrono::duration<double>(Steady::now() - wall_start_).count();
        cpu_ += thread_cpu_seconds() - cpu_start_;
        wall_ += lap;
        return lap;
    }
    double wall() const { return wall_; }
    double cpu() const { return cpu_; }

private:
    Steady::time_point wall_start_;
    double cpu_start_ = 0.0;
    double wall_ = 0.0;
    double cpu_ = 0.0;
};

// A bare libopus encoder with the project's settings, run on the same frame as the path
// in each iteration, so both see the same machine load; only the path is reported as
// the iteration's time.
class PairedBareEncoder {
public:
    PairedBareEncoder()
    {
        int error = 0;
        encoder_ = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
        opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(24000));
    }
    ~PairedBareEncoder() { opus_encoder_destroy(encoder_); }
    PairedBareEncoder(const PairedBareEncoder&) = delete;
    PairedBareEncoder& operator=(const PairedBareEncoder&) = delete;

    void encode(const QByteArray& frame)
    {
        watch_.start();
        const int length = opus_encode(encoder_, reinterpret_cast<const opus_int16*>(frame.constData()), 960,
                                       packet_, sizeof packet_);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(packet_);
        watch_.stop();
    }

    // The bare encoder's time per frame, and the path's as a share of it, by wall and by
    // CPU time; minus_encoder for a path that includes an encoder of its own.
    void report(benchmark::State& state, const Stopwatch& path, const std::string& share_name,
                bool minus_encoder) const
    {
        if (state.iterations() == 0 || watch_.wall() <= 0.0 || watch_.cpu() <= 0.0) {
            return;
        }
        const auto share = [minus_encoder](double path_seconds, double bare_seconds) {
            return 100.0 * (minus_encoder ? path_seconds - bare_seconds : path_seconds) / bare_seconds;
        };
        state.counters["bare_encode_us"] = 1e6 * watch_.wall() / static_cast<double>(state.iterations());
        state.counters[share_name] = share(path.wall(), watch_.wall());
        state.counters[share_name + "_cpu"] = share(path.cpu(), watch_.cpu());
    }

private:
    OpusEncoder* encoder_ = nullptr;
    unsigned char packet_[4096];
    Stopwatch watch_;
};

// A client logged in to the fake server, whose lines it reads and keeps on its own
// thread; the heartbeat is slowed to the program's own interval.
struct ConnectedClient {
    ConnectedClient()
        : harness([] {
              tarvex::WireTimings timings = tarvex::test::WireHarness::fast_timings();
              timings.ping_interval = tarvex::PING_INTERVAL_SECONDS;
              return timings;
          }())
    {
        ok = harness.login();
    }
    tarvex::test::WireHarness harness;
    bool ok = false;
};

void BM_BareOpusEncode(benchmark::State& state)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
    unsigned char packet[4096];
    qsizetype i = 0;
    for (auto _ : state) {
        const auto* samples = reinterpret_cast<const opus_int16*>(frames()[i].constData());
        const int length = opus_encode(encoder, samples, 960, packet, sizeof packet);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(packet);
        i = (i + 1) % frames().size();
    }
    state.SetItemsProcessed(state.iterations());
    opus_encoder_destroy(encoder);
}
BENCHMARK(BM_BareOpusEncode);

// Everything the window does per captured frame, except metering and recording.
// beyond_encoder_pct (by wall time) and beyond_encoder_pct_cpu: (path - bare encode) /
// bare encode.
void BM_TransmitFrame(benchmark::State& state)
{
    ConnectedClient connection;
    if (!connection.ok) {
        state.SkipWithError("the client did not log in to the fake server");
        return;
    }
    tarvex::TarvexClient& client = *connection.harness.client;
    auto encoder = tarvex::OpusFrameEncoder::create();
    PairedBareEncoder bare;
    tarvex::PcmFrameBuffer pending;
    qint64 sequence = 0;
    qsizetype i = 0;
    Stopwatch path;
    for (auto _ : state) {
        bare.encode(frames()[i]);
        path.start();
        pending.append(frames()[i]);
        while (pending.has_frame()) {
            const QByteArray packet = encoder->encode(pending.front());
            if (!client.send_voice_packet(packet, ++sequence, tarvex::VOICE_CODEC_OPUS)) {
                state.SkipWithError("a voice packet was not sent");
                return;
            }
            pending.pop_front();
        }
        state.SetIterationTime(path.stop());
        i = (i + 1) % frames().size();
    }
    bare.report(state, path, "beyond_encoder_pct", true);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransmitFrame)->UseManualTime();

// The same path with each packet encoded beforehand: what the client adds to a frame,
// measured on its own rather than as a difference of two larger figures.
// of_encoder_pct and of_encoder_pct_cpu: client part / bare encode.
void BM_TransmitFrameBeyondEncoder(benchmark::State& state)
{
    ConnectedClient connection;
    if (!connection.ok) {
        state.SkipWithError("the client did not log in to the fake server");
        return;
    }
    tarvex::TarvexClient& client = *connection.harness.client;
    auto encoder = tarvex::OpusFrameEncoder::create();
    QList<QByteArray> packets;
    for (const QByteArray& frame : frames()) {
        packets.append(encoder->encode(frame));
    }
    PairedBareEncoder bare;
    tarvex::PcmFrameBuffer pending;
    qint64 sequence = 0;
    qsizetype i = 0;
    Stopwatch path;
    for (auto _ : state) {
        bare.encode(frames()[i]);
        path.start();
        pending.append(frames()[i]);
        while (pending.has_frame()) {
            if (!client.send_voice_packet(packets[i], ++sequence, tarvex::VOICE_CODEC_OPUS)) {
                state.SkipWithError("a voice packet was not sent");
                return;
            }
            pending.pop_front();
        }
        state.SetIterationTime(path.stop());
        i = (i + 1) % packets.size();
    }
    bare.report(state, path, "of_encoder_pct", false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransmitFrameBeyondEncoder)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    // The fake servers run Qt event loops on threads of their own.
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("Tarvex.session.info=false\nTarvex.voice.info=false\n"
                                                     "Tarvex.window.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
