// One 20 ms voice frame encoded and decoded through the project's Opus wrapper, beside
// the same work done with bare libopus calls, so the wrapper's overhead can be quoted.
#include "session/constants.h"
#include "voice/opus_codec.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <opus.h>

namespace {

// One second of a voice-like signal (two tones and a little noise), as 50 frames.
QList<QByteArray> voice_frames()
{
    QList<QByteArray> frames;
    std::uint32_t noise = 12345;
    for (int f = 0; f < 50; ++f) {
        QByteArray pcm(tarvex::OPUS_PCM_FRAME_BYTES, Qt::Uninitialized);
        for (int i = 0; i < tarvex::OPUS_FRAME_SAMPLES; ++i) {
            const double t = (f * tarvex::OPUS_FRAME_SAMPLES + i) / 48000.0;
            noise = noise * 1664525u + 1013904223u;
            const double value = 7000.0 * std::sin(2 * std::numbers::pi * 220.0 * t)
                + 3000.0 * std::sin(2 * std::numbers::pi * 1330.0 * t) + double(int(noise >> 20) - 2048);
            qToLittleEndian<qint16>(static_cast<qint16>(value), pcm.data() + 2 * i);
        }
        frames.append(pcm);
    }
    return frames;
}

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
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    unsigned char packet[4096];
    opus_int16 pcm[960];
    qsizetype i = 0;
    for (auto _ : state) {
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
