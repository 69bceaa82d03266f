// The per-packet receive path: one voice line as the server writes it, cut and parsed
// by the wire client's reader, translated into its `voice` event, taken from the event
// queue, its fields read as the window reads them, added to the jitter buffer, one
// 20 ms tick, and the frame handed out decoded; beside a bare opus_decode of the same
// packets. Then the jitter buffer alone replaying a 10000-packet network trace with
// jitter, delay spikes, loss and duplicates.
#include "session/client_event.h"
#include "session/constants.h"
#include "session/line_reader.h"
#include "session/record_fields.h"
#include "session/wire_connection.h"
#include "support/fake_clock.h"
#include "support/seeded_random.h"
#include "voice/jitter_buffer.h"
#include "voice/opus_codec.h"
#include "voice_signal.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonValue>
#include <QList>
#include <QVariantMap>
#include <QtEndian>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <opus.h>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

// One second of a voice-like signal (two tones and a little noise), Opus-encoded by the
// project's encoder: 50 packets.
QList<QByteArray> voice_packets()
{
    auto encoder = tarvex::OpusFrameEncoder::create();
    QList<QByteArray> packets;
    for (const QByteArray& pcm : voice_frames()) {
        packets.append(encoder->encode(pcm));
    }
    return packets;
}

const QList<QByteArray>& packets()
{
    static const QList<QByteArray> kept = voice_packets();
    return kept;
}

double seconds_since(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

void BM_BareOpusDecode(benchmark::State& state)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    opus_int16 pcm[960];
    qsizetype i = 0;
    for (auto _ : state) {
        const QByteArray& packet = packets()[i];
        const int decoded = opus_decode(decoder, reinterpret_cast<const unsigned char*>(packet.constData()),
                                        static_cast<opus_int32>(packet.size()), pcm, 960, 0);
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(pcm);
        i = (i + 1) % packets().size();
    }
    state.SetItemsProcessed(state.iterations());
    opus_decoder_destroy(decoder);
}
BENCHMARK(BM_BareOpusDecode);

// Voice lines numbered from `first`, cycling through the packets.
QList<QByteArray> voice_lines(qint64 first, int count)
{
    QList<QByteArray> lines;
    lines.reserve(count);
    for (int n = 0; n < count; ++n) {
        const qint64 sequence = first + n;
        lines.append("{\"type\":\"voice\",\"station\":\"K1ABC\",\"sequence\":" + QByteArray::number(sequence)
                     + ",\"codec\":\"opus\",\"channel_id\":\"chn_worldwide\",\"audio\":\""
                     + packets()[sequence % packets().size()].toBase64() + "\"}\n");
    }
    return lines;
}

// beyond_decoder_pct: (path - bare decode) / bare decode, with a bare libopus decoder
// run on the same packet in the same iteration (this machine's load moves both alike);
// only the path is reported as the iteration's time.
void BM_ReceivePacket(benchmark::State& state)
{
    int error = 0;
    OpusDecoder* bare = opus_decoder_create(48000, 1, &error);
    opus_int16 bare_pcm[960];
    double bare_seconds = 0.0;
    double path_seconds = 0.0;

    auto queue = std::make_shared<tarvex::EventQueue>();
    auto clock = std::make_shared<tarvex::test::FakeClock>();
    auto connection = std::make_shared<tarvex::WireConnection>(
        std::make_shared<tarvex::ClientContext>(queue, QString(), tarvex::WireOptions{clock, {}}));
    tarvex::LineReader reader;
    auto decoder = tarvex::OpusFrameDecoder::create();
    QObject parent;
    QByteArray last_pcm;
    qint64 played = 0;
    tarvex::NetworkVoiceJitterBuffer jitter(
        &parent,
        [&](const std::optional<tarvex::VoiceFrame>& frame, int) {
            if (!frame) {
                return;
            }
            QByteArray pcm = decoder->decode(frame->packet);
            if (!pcm.isEmpty()) {
                last_pcm = std::move(pcm);  // kept for concealment, as the window keeps it
                ++played;
            }
        },
        *clock);

    const QString default_channel = tarvex::DEFAULT_CHANNEL_ID;
    const int start_depth = tarvex::NetworkVoiceJitterBuffer::MIN_TARGET_FRAMES;
    // Built before the clock runs: every iteration needs a new number.
    const QList<QByteArray> lines = voice_lines(1, static_cast<int>(state.max_iterations) + start_depth);
    qsizetype at = 0;
    // One received line, up to the jitter buffer holding its packet.
    const auto receive = [&] {
        reader.append(lines[at++]);
        tarvex::LineReader::Result line = reader.next();
        connection->_handle_message(line.message);
        const std::optional<tarvex::ClientEvent> event = queue->try_take();
        const QVariantMap record = tarvex::as_record(event->data);
        const QString codec =
            tarvex::text_field(record, QStringLiteral("codec"), QStringLiteral("opus")).trimmed().toCaseFolded();
        const QString channel_id = tarvex::text_field(record, QStringLiteral("channel_id"), default_channel);
        jitter.add(QJsonValue::fromVariant(record.value(QStringLiteral("sequence"))),
                   record.value(QStringLiteral("packet")).toByteArray(), codec, channel_id);
    };

    // The start depth, then one packet in and one frame out per 20 ms.
    for (int n = 0; n < start_depth; ++n) {
        receive();
    }
    for (auto _ : state) {
        // The packet this iteration's tick plays: the one numbered as expected.
        const QByteArray& packet = packets()[*jitter.expected_sequence() % packets().size()];
        const Steady::time_point bare_start = Steady::now();
        const int decoded = opus_decode(bare, reinterpret_cast<const unsigned char*>(packet.constData()),
                                        static_cast<opus_int32>(packet.size()), bare_pcm, 960, 0);
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(bare_pcm);
        bare_seconds += seconds_since(bare_start);

        const Steady::time_point start = Steady::now();
        receive();
        clock->advance(tarvex::OPUS_FRAME_MS / 1000.0);
        jitter._tick();
        const double seconds = seconds_since(start);
        path_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    opus_decoder_destroy(bare);
    if (played != static_cast<qint64>(state.iterations())) {
        state.SkipWithError("a frame was not played");
        return;
    }
    if (state.iterations() > 0 && bare_seconds > 0.0) {
        state.counters["bare_decode_us"] = 1e6 * bare_seconds / static_cast<double>(state.iterations());
        state.counters["beyond_decoder_pct"] = 100.0 * (path_seconds - bare_seconds) / bare_seconds;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceivePacket)->UseManualTime();

using Random = tarvex::test::SeededRandom;

// What the buffer sees, in time order: an arrival (sequence > 0) or a 20 ms tick.
struct TraceStep {
    double at_ms;
    quint32 sequence;  // 0: a tick
};

struct Trace {
    std::vector<TraceStep> steps;
    int arrived = 0;  // distinct numbers
};

// 10000 packets (200 s of voice) over a Wi-Fi-like path: 40 ms base delay, up to 30 ms
// of jitter, 2% delayed by up to a further 120 ms, 2% single losses, an occasional
// burst of 3 to 6 losses, 1% duplicates, and a timer that wobbles by up to 4 ms.
Trace network_trace()
{
    constexpr int kPackets = 10000;
    Random random(11);
    std::vector<TraceStep> arrivals;
    std::vector<bool> seen(kPackets + 1, false);
    Trace trace;
    int burst_left = 0;
    for (int i = 1; i <= kPackets; ++i) {
        if (burst_left == 0 && random.uniform() < 0.003) {
            burst_left = 3 + static_cast<int>(random.uniform() * 4);
        }
        const bool lost = burst_left > 0 || random.uniform() < 0.02;
        if (burst_left > 0) {
            --burst_left;
        }
        if (lost) {
            continue;
        }
        double delay = 40.0 + random.uniform() * 30.0;
        if (random.uniform() < 0.02) {
            delay += random.uniform() * 120.0;
        }
        const double at = i * 20.0 + delay;
        arrivals.push_back({at, static_cast<quint32>(i)});
        if (random.uniform() < 0.01) {
            arrivals.push_back({at + random.uniform() * 30.0, static_cast<quint32>(i)});
        }
        if (!seen[i]) {
            seen[i] = true;
            ++trace.arrived;
        }
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const TraceStep& a, const TraceStep& b) { return a.at_ms < b.at_ms; });
    const double end = arrivals.back().at_ms + 1000.0;
    std::size_t next = 0;
    for (double tick = 20.0; tick < end; tick += 20.0) {
        const double this_tick = tick + (random.uniform() * 2.0 - 1.0) * 4.0;
        while (next < arrivals.size() && arrivals[next].at_ms <= this_tick) {
            trace.steps.push_back(arrivals[next++]);
        }
        trace.steps.push_back({this_tick, 0});
    }
    return trace;
}

void BM_JitterBufferTrace(benchmark::State& state)
{
    static const Trace trace = network_trace();
    // The packets stand in for Opus frames; the buffer never looks inside them.
    const QByteArray packet = packets().front();
    const QString codec = QStringLiteral("opus");
    const QString channel_id = tarvex::DEFAULT_CHANNEL_ID;
    tarvex::test::FakeClock clock(0.0);
    QObject parent;
    qint64 played = 0;  // in the current replay
    qint64 concealed = 0;
    qint64 missing_since_play = 0;
    tarvex::NetworkVoiceJitterBuffer jitter(
        &parent,
        [&](const std::optional<tarvex::VoiceFrame>& frame, int) {
            if (!frame) {
                missing_since_play += played > 0 ? 1 : 0;
                return;
            }
            ++played;
            concealed += missing_since_play;  // only gaps between played frames count
            missing_since_play = 0;
        },
        clock);
    qsizetype arrivals = 0;
    for (const TraceStep& step : trace.steps) {
        arrivals += step.sequence != 0 ? 1 : 0;
    }

    double now = 0.0;
    for (auto _ : state) {
        jitter.reset();
        played = concealed = missing_since_play = 0;
        const double run_start = now;
        for (const TraceStep& step : trace.steps) {
            const double at = run_start + step.at_ms;
            clock.advance((at - now) / 1000.0);
            now = at;
            if (step.sequence != 0) {
                jitter.add(QJsonValue(static_cast<qint64>(step.sequence)), packet, codec, channel_id);
            } else {
                jitter._tick();
            }
        }
    }
    // Of the last replay; every replay sees the same arrivals and plays the same.
    state.counters["played"] = static_cast<double>(played);
    state.counters["concealed"] = static_cast<double>(concealed);
    state.counters["dropped"] = static_cast<double>(trace.arrived - played);
    state.counters["packets"] = static_cast<double>(arrivals);
    state.SetItemsProcessed(state.iterations() * arrivals);
}
BENCHMARK(BM_JitterBufferTrace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The jitter buffer's pacing timer needs an application object, though the
    // benchmarks drive its ticks by hand.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
