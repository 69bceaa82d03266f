// One 20 ms voice frame encoded and decoded through the project's Opus wrapper, beside
// the same work done with bare libopus calls, so the wrapper's overhead can be quoted.
#include "session/constants.h"
#include "voice/opus_codec.h"
#include "voice_signal.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <opus.h>

namespace {

// The encoder and decoder outlive the loop, so codec state carries on from one frame to the next
// and their creation stays outside the timing.
void BM_WrapperEncodeDecode(benchmark::State& state)
{
    const QList<QByteArray> frames = voice_frames();
    auto encoder = tarvex::OpusFrameEncoder::create();
    auto decoder = tarvex::OpusFrameDecoder::create();
    qsizetype i = 0;
    for (auto _ : state) {
        const QByteArray packet = encoder->encode(frames[i]);
        const QByteArray pcm = decoder->decode(packet);
        benchmark::DoNotOptimize(pcm.constData());
        // Walks the frames in a ring, back to frame 0 after the last. The list must not be empty,
        // as a size of 0 leaves the modulo undefined.
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WrapperEncodeDecode);

void BM_RawOpusEncodeDecode(benchmark::State& state)
{
    const QList<QByteArray> frames = voice_frames();
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    // At 24000 bit/s a 20 ms frame averages about 24000 * 0.02 / 8 = 60 bytes, far below the
    // packet buffer's 4096.
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    unsigned char packet[4096];
    // 20 ms of mono at 48000 Hz is 960 samples.
    opus_int16 pcm[960];
    qsizetype i = 0;
    for (auto _ : state) {
        // opus_encode reads 960 samples through this pointer, so each frame must hold at least
        // 1920 bytes of 16-bit PCM in the machine's byte order.
        const auto* samples = reinterpret_cast<const opus_int16*>(frames[i].constData());
        const int length = opus_encode(encoder, samples, 960, packet, sizeof packet);
        const int decoded = opus_decode(decoder, packet, length, pcm, 960, 0);
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(pcm);
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    opus_encoder_destroy(encoder);
    opus_decoder_destroy(decoder);
}
BENCHMARK(BM_RawOpusEncodeDecode);

}  // namespace

BENCHMARK_MAIN();
