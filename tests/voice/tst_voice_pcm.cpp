/*
 * Checks the pure audio arithmetic behind voice traffic: cutting captured PCM into Opus-sized
 * frames, metering a buffer's peak, clamping a strength setting, and filling in for lost packets.
 * The tests are mostly data driven, with a _data slot supplying rows to the slot of the same name.
 * Input is built as 16-bit samples or counted bytes, passed to one function or buffer, and
 * compared with exact results, so a change in rounding or fade shape shows up as a failed row. No
 * audio device or window is involved.
 */
#include "session/constants.h"
#include "support/fake_audio.h"
#include "voice/voice_pcm.h"

#include <QtTest>

using namespace tarvex;
using tarvex::test::pcm_from_samples;
using tarvex::test::samples_from_pcm;

namespace {
// Bytes 0, 1, 2, ... (mod 256) so frames can be checked for order and continuity.
QByteArray counting_bytes(int count, int start)
{
    // The uninitialised buffer is fine because the loop writes each of its bytes; a count of 0
    // gives an empty array.
    QByteArray out(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        // The mask wraps the count: a chunk starting at 1000 begins with 1000 & 0xff = 232,
        // following the 231 that ended the chunk before it.
        out[i] = static_cast<char>((start + i) & 0xff);
    }
    return out;
}

QByteArray constant_frame(qint16 value, int samples = OPUS_FRAME_SAMPLES)
{
    return pcm_from_samples(QList<qint16>(samples, value));
}
}  // namespace

class VoicePcmTest : public QObject {
    Q_OBJECT

private slots:
    // A frame is 1920 bytes, so left is the sum of the chunks minus 1920 times frames: 3000 - 1920
    // = 1080.
    void framing_data()
    {
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("left");
        QTest::newRow("3000 keeps 1080") << QList<int>{3000} << 1 << 1080;
        QTest::newRow("then 840 completes the second") << QList<int>{3000, 840} << 2 << 0;
        QTest::newRow("one byte short") << QList<int>{1919} << 0 << 1919;
        QTest::newRow("exact frame") << QList<int>{1920} << 1 << 0;
        QTest::newRow("100 ms capture buffer") << QList<int>{9600} << 5 << 0;
        // Frames complete on the second and fourth chunk: 2000 leaves 80, then 80 + 2000 leaves
        // 160.
        QTest::newRow("small chunks") << QList<int>{1000, 1000, 1000, 1000} << 2 << 160;
        QTest::newRow("empty chunks") << QList<int>{0, 0} << 0 << 0;
        QTest::newRow("odd sizes") << QList<int>{1, 1919, 3} << 1 << 3;
    }

    // Frames come out whole, in capture order, with nothing lost or repeated across
    // chunk borders; the remainder waits.
    void framing()
    {
        QFETCH(QList<int>, chunks);
        QFETCH(int, frames);
        QFETCH(int, left);
        PcmFrameBuffer buffer;
        QByteArray all;
        QList<QByteArray> out;
        for (int size : chunks) {
            // Starting at the bytes fed so far keeps the pattern running over chunk borders.
            // Neighbouring frames begin 128 apart in it (1920 mod 256), so swapping them is
            // noticed.
            const QByteArray chunk = counting_bytes(size, static_cast<int>(all.size()));
            all.append(chunk);
            buffer.append(chunk);
            // One chunk can complete several frames, as 9600 bytes do, so this drains in a loop.
            // Draining between chunks also makes the next append join onto a leftover.
            while (buffer.has_frame()) {
                out.append(buffer.take_front());
            }
        }
        QCOMPARE(out.size(), frames);
        QCOMPARE(buffer.size(), qsizetype(left));
        for (int i = 0; i < out.size(); ++i) {
            QCOMPARE(out[i], all.mid(i * OPUS_PCM_FRAME_BYTES, OPUS_PCM_FRAME_BYTES));
        }
        QCOMPARE(buffer.bytes(), all.right(left));
    }

    // A frame whose send failed is looked at but not removed, and is the next one out.
    void front_stays_until_popped()
    {
        PcmFrameBuffer buffer;
        // The second frame starts with byte 128 and the first with 0, so a pop that failed to
        // advance would be seen. The 5 extra bytes must survive both pops.
        const QByteArray data = counting_bytes(2 * OPUS_PCM_FRAME_BYTES + 5, 0);
        buffer.append(data);
        // QByteArray copies from the pointer here, so first stays valid after the pops below.
        const QByteArray first(buffer.front().data(), buffer.front().size());
        QCOMPARE(first, data.left(OPUS_PCM_FRAME_BYTES));
        QCOMPARE(buffer.size(), data.size());
        QCOMPARE(QByteArray(buffer.front().data(), buffer.front().size()), first);
        buffer.pop_front();
        QCOMPARE(QByteArray(buffer.front().data(), buffer.front().size()), data.mid(OPUS_PCM_FRAME_BYTES, OPUS_PCM_FRAME_BYTES));
        buffer.pop_front();
        QVERIFY(!buffer.has_frame());
        QCOMPARE(buffer.bytes(), data.right(5));
        buffer.clear();
        QCOMPARE(buffer.size(), qsizetype(0));
    }

    // The level is the peak magnitude times 100 / 32768, rounded with halves going to the even
    // number: 4096 gives 12.5 and reads 12, while 12288 gives 37.5 and reads 38.
    void level_data()
    {
        QTest::addColumn<QByteArray>("pcm");
        QTest::addColumn<int>("level");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("silence") << constant_frame(0) << 0;
        QTest::newRow("4096 is 12.5, to even 12") << pcm_from_samples({0, 4096, -100}) << 12;
        QTest::newRow("12288 is 37.5, to even 38") << pcm_from_samples({12288}) << 38;
        QTest::newRow("20480 is 62.5, to even 62") << pcm_from_samples({-20480}) << 62;
        QTest::newRow("28672 is 87.5, to even 88") << pcm_from_samples({28672}) << 88;
        QTest::newRow("negative peak counts") << pcm_from_samples({100, -16384, 200}) << 50;
        // The magnitude 32768 does not fit a qint16, so the peak has to be taken in a wider type.
        QTest::newRow("-32768 reads 100") << pcm_from_samples({0, -32768}) << 100;
        QTest::newRow("32767 reads 100") << pcm_from_samples({32767}) << 100;
        QTest::newRow("just under a half") << pcm_from_samples({163}) << 0;
        QTest::newRow("just over a half") << pcm_from_samples({164}) << 1;
        // The odd last byte is not a sample: 0xff alone would read as a loud one.
        QTest::newRow("odd length prefix") << pcm_from_samples({328}) + QByteArray(1, '\xff') << 1;
        QTest::newRow("one byte") << QByteArray(1, '\x80') << 0;
        // Low byte first, 00 80 is -32768. Read the other way round it would be 128, which is
        // level 0.
        QTest::newRow("little-endian bytes") << QByteArray::fromHex("0080") << 100;
    }

    void level()
    {
        QFETCH(QByteArray, pcm);
        QFETCH(int, level);
        QCOMPARE(pcm_level(pcm), level);
    }

    void percent_and_volume_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("volume");
        QTest::newRow("default strength") << MICROPHONE_INPUT_STRENGTH_DEFAULT << 100 << 1.0;
        QTest::newRow("zero") << 0 << 0 << 0.0;
        QTest::newRow("middle") << 70 << 70 << 0.7;
        QTest::newRow("below range") << -5 << 0 << 0.0;
        QTest::newRow("above range") << 150 << 100 << 1.0;
    }

    void percent_and_volume()
    {
        QFETCH(int, value);
        QFETCH(int, percent);
        QFETCH(double, volume);
        QCOMPARE(clamp_percent(value), percent);
        // Both functions get the raw value, so percent_to_volume has to limit it too: 150 must
        // give 1.0, not 1.5.
        QCOMPARE(percent_to_volume(value), volume);
    }

    // A sample at index i of n becomes last[i] * gain * (1 - i / n), with gain 0.72 for the first
    // missing frame, 0.32 for the second and 0 from the third. For 10000 at 480 of 960 that is
    // 7200 * 0.5 = 3600.
    void concealment_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("length");
        // Expected samples at given positions.
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QList<int>>("values");
        const QByteArray loud = constant_frame(10000);
        QTest::newRow("first missing fades from 0.72") << loud << 1 << 1920 << QList<int>{0, 480, 720}
                                                       << QList<int>{7200, 3600, 1800};
        QTest::newRow("second from 0.32 of the last frame") << loud << 2 << 1920 << QList<int>{0, 480, 720}
                                                            << QList<int>{3200, 1600, 800};
        QTest::newRow("third is silence") << loud << 3 << 1920 << QList<int>{0, 480, 959}
                                          << QList<int>{0, 0, 0};
        // With nothing to fade from, the result is still a whole 1920-byte frame.
        QTest::newRow("no last frame is silence") << QByteArray() << 1 << 1920 << QList<int>{0, 959}
                                                  << QList<int>{0, 0};
        QTest::newRow("negative samples") << constant_frame(-10000) << 1 << 1920 << QList<int>{0, 480}
                                          << QList<int>{-7200, -3600};
        // 32768 * 0.72 is 23592.96, so the expected value also pins rounding to nearest rather
        // than truncation.
        QTest::newRow("full scale stays in range") << constant_frame(-32768) << 1 << 1920 << QList<int>{0}
                                                   << QList<int>{-23593};
        // A short frame fades over its own length; the odd byte is dropped.
        QTest::newRow("short odd frame") << constant_frame(1000, 4) + QByteArray(1, '\x7f') << 1 << 8
                                         << QList<int>{0, 1, 2, 3} << QList<int>{720, 540, 360, 180};
    }

    void concealment()
    {
        QFETCH(QByteArray, last);
        QFETCH(int, missing);
        QFETCH(int, length);
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, values);
        const QByteArray out = concealed_pcm(last, missing);
        // The length is checked before the samples are indexed; a position must stay below length
        // / 2.
        QCOMPARE(out.size(), qsizetype(length));
        const QList<qint16> samples = samples_from_pcm(out);
        for (int i = 0; i < positions.size(); ++i) {
            QCOMPARE(int(samples[positions[i]]), values[i]);
        }
    }

    // The fade falls steadily across the frame and never overshoots the source.
    void concealment_fades_monotonically()
    {
        // The gain makes the first sample 14400, and it drops by 15 per sample over 960 samples.
        // The last one is therefore 15, inside the 0 to 20 allowed below.
        const QByteArray out = concealed_pcm(constant_frame(20000), 1);
        const QList<qint16> samples = samples_from_pcm(out);
        for (int i = 1; i < samples.size(); ++i) {
            QVERIFY2(samples[i] <= samples[i - 1], qPrintable(QString::number(i)));
        }
        QVERIFY(samples.last() >= 0 && samples.last() <= 20);
    }
};

QTEST_GUILESS_MAIN(VoicePcmTest)
#include "tst_voice_pcm.moc"
