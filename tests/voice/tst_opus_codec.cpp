/*
 * Runs the Opus encoder and decoder wrappers against each other and against packets made directly
 * with libopus. A sine is cut into 20 ms frames of 960 mono 16-bit samples, 1920 bytes each; the
 * frames are encoded, decoded and joined in order, and the result is judged by packet size,
 * correlation and loudness. The other tests check refusals: wrong input lengths, packets that
 * decode to too much, and a codec that is switched off. They share one piece of state, the
 * run-time switch, which has to be on again before the next test starts.
 */
#include "session/constants.h"
#include "support/fake_audio.h"
#include "voice/opus_codec.h"

#include <QtTest>
#include <cmath>
#include <opus.h>

using namespace tarvex;
using tarvex::test::best_correlation;
using tarvex::test::samples_from_pcm;
using tarvex::test::sine_pcm;

namespace {

// A packet of another frame length, made with libopus directly.
QByteArray raw_packet(int frame_samples)
{
    int code = 0;
    // At 48000 Hz, 960 samples are 20 ms, so the 480, 1920 and 2880 used below are 10, 40 and 60
    // ms.
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &code);
    const QByteArray pcm = sine_pcm(frame_samples, 440.0, 8000.0);
    QList<qint16> samples = samples_from_pcm(pcm);
    QByteArray packet(4000, Qt::Uninitialized);
    const int length = opus_encode(encoder, samples.constData(), frame_samples,
                                   reinterpret_cast<unsigned char*>(packet.data()), 4000);
    opus_encoder_destroy(encoder);
    // opus_encode returns a negative code on failure; that becomes length 0 and so an empty
    // packet.
    packet.truncate(std::max(length, 0));
    return packet;
}

// RMS of the samples from index `from` on. `from` must be below the size, since the divisor is the
// number of samples left.
double rms(const QList<qint16>& samples, int from)
{
    double sum = 0;
    for (int i = from; i < samples.size(); ++i) {
        // Summing in double matters: sixteen squares of 12000 already exceed a 32-bit int.
        sum += double(samples[i]) * samples[i];
    }
    return std::sqrt(sum / double(samples.size() - from));
}

}  // namespace

class OpusCodecTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and data row, even one that a failed check ended
    // early, so a switch left off can't spoil later tests.
    void cleanup() { optional_libraries().opus = true; }

    // A sine goes in, a sine of the same loudness comes out, in ~60-byte packets.
    void round_trip_keeps_the_signal()
    {
        QString error;
        auto encoder = OpusFrameEncoder::create(&error);
        auto decoder = OpusFrameDecoder::create(&error);
        QVERIFY2(encoder && decoder, qPrintable(error));

        const int frames = 50;
        const QByteArray input = sine_pcm(frames * OPUS_FRAME_SAMPLES, 440.0, 12000.0);
        QByteArray output;
        qsizetype packet_bytes = 0;
        for (int i = 0; i < frames; ++i) {
            // One encoder and one decoder serve the whole loop, because Opus carries state from
            // packet to packet; frames must go through in order.
            const QByteArray packet = encoder->encode(input.mid(i * OPUS_PCM_FRAME_BYTES, OPUS_PCM_FRAME_BYTES), &error);
            QVERIFY2(!packet.isEmpty(), qPrintable(error));
            QVERIFY(packet.size() < MAX_VOICE_PACKET_BYTES);
            packet_bytes += packet.size();
            const QByteArray pcm = decoder->decode(packet, &error);
            QCOMPARE(pcm.size(), qsizetype(OPUS_PCM_FRAME_BYTES));
            output.append(pcm);
        }
        // 24000 bit/s is 60 bytes per 20 ms; the codec's own default would be about twice that.
        const double mean_packet = double(packet_bytes) / frames;
        // Over 50 frames this allows a total between 1500 and 4500 bytes.
        QVERIFY2(mean_packet > 30 && mean_packet < 90, qPrintable(QString::number(mean_packet)));

        const QList<qint16> in = samples_from_pcm(input);
        const QList<qint16> out = samples_from_pcm(output);
        const double correlation = best_correlation(in, out, 4800, 960);
        QVERIFY2(correlation > 0.95, qPrintable(QString::number(correlation)));
        // Both sides skip the first 4800 samples (100 ms, five frames), where the codec is still
        // settling. A 12000 peak sine has an RMS near 8485, so the output must lie between about
        // 6790 and 10180.
        const double ratio = rms(out, 4800) / rms(in, 4800);
        QVERIFY2(ratio > 0.8 && ratio < 1.2, qPrintable(QString::number(ratio)));
    }

    void encode_refuses_other_lengths_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << 0;
        // 1918 bytes is still a whole number of samples, 959, so a check for odd sizes alone would
        // let it through.
        QTest::newRow("one sample short") << OPUS_PCM_FRAME_BYTES - 2;
        QTest::newRow("odd") << OPUS_PCM_FRAME_BYTES - 1;
        QTest::newRow("one byte over") << OPUS_PCM_FRAME_BYTES + 1;
        QTest::newRow("two frames") << 2 * OPUS_PCM_FRAME_BYTES;
    }

    void encode_refuses_other_lengths()
    {
        QFETCH(int, bytes);
        auto encoder = OpusFrameEncoder::create();
        QVERIFY(encoder);
        QString error;
        QVERIFY(encoder->encode(QByteArray(bytes, '\0'), &error).isEmpty());
        // The message has to name the size that is expected: 960 samples of 2 bytes.
        QVERIFY2(error.contains(QLatin1String("1920")), qPrintable(error));
        // The encoder is still usable after a refusal.
        QVERIFY(!encoder->encode(QByteArray(OPUS_PCM_FRAME_BYTES, '\0')).isEmpty());
    }

    // Unaligned input (a view into the middle of a capture buffer) encodes the same.
    void encode_reads_unaligned_input()
    {
        const QByteArray frame = sine_pcm(OPUS_FRAME_SAMPLES, 300.0, 9000.0);
        const QByteArray shifted = QByteArray(1, 'x') + frame;
        // Two fresh encoders, because a second call on the same one would start from changed state
        // and could give other bytes for the same frame.
        auto a = OpusFrameEncoder::create();
        auto b = OpusFrameEncoder::create();
        QCOMPARE(b->encode(QByteArrayView(shifted).sliced(1)), a->encode(frame));
    }

    void decode_results_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("bytes");  // -1: refused
        QTest::newRow("20 ms") << raw_packet(960) << OPUS_PCM_FRAME_BYTES;
        // 480 samples of 2 bytes: a short packet yields its own length and is not padded to a full
        // frame.
        QTest::newRow("10 ms from a peer") << raw_packet(480) << 960;
        // More than 960 samples does not fit one frame.
        QTest::newRow("40 ms is too long") << raw_packet(1920) << -1;
        QTest::newRow("60 ms is too long") << raw_packet(2880) << -1;
        // An empty packet would make libopus conceal a loss: refused instead.
        QTest::newRow("empty") << QByteArray() << -1;
        // Code-3 packet whose frame count byte is missing.
        QTest::newRow("truncated") << QByteArray::fromHex("03") << -1;
    }

    void decode_results()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, bytes);
        auto decoder = OpusFrameDecoder::create();
        QVERIFY(decoder);
        QString error;
        const QByteArray pcm = decoder->decode(packet, &error);
        // A refusal is an empty result with a message; a success leaves the message empty.
        if (bytes < 0) {
            QVERIFY(pcm.isEmpty());
            QVERIFY(!error.isEmpty());
        } else {
            QCOMPARE(pcm.size(), qsizetype(bytes));
            QVERIFY(error.isEmpty());
        }
    }

    // With the run-time switch off no codec can be made, with a reason; back on, it can.
    void switched_off_means_unavailable()
    {
        optional_libraries().opus = false;
        QVERIFY(!opus_available());
        QString encoder_error;
        QString decoder_error;
        QVERIFY(!OpusFrameEncoder::create(&encoder_error));
        QVERIFY(!OpusFrameDecoder::create(&decoder_error));
        QVERIFY(!encoder_error.isEmpty());
        QVERIFY(!decoder_error.isEmpty());

        // The refusals above must not be remembered: availability follows the switch as it stands
        // at each call.
        optional_libraries().opus = true;
        QVERIFY(opus_available());
        QVERIFY(OpusFrameEncoder::create());
        QVERIFY(OpusFrameDecoder::create());
    }
};

QTEST_GUILESS_MAIN(OpusCodecTest)
#include "tst_opus_codec.moc"
