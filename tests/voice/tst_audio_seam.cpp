// The audio seam as the voice paths use it, through the fake backend: capture, 20 ms
// framing, Opus, output; and the failures the paths must notice.
#include "session/constants.h"
#include "support/fake_audio.h"
#include "voice/opus_codec.h"
#include "voice/voice_pcm.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

// Runs in one thread with no event loop turning: the fake backend delivers audio and state changes
// inside the calls that trigger them, so results can be checked on the next line. Each test builds
// its own backend; the Opus switch is the one piece of state the tests share.
class AudioSeamTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, failed ones included. Without it the raw PCM row
    // would leave Opus switched off for the tests that follow.
    void cleanup() { optional_libraries().opus = true; }

    void device_id_text_data()
    {
        QTest::addColumn<AudioDevice>("device");
        QTest::addColumn<QString>("text");
        QTest::newRow("null device") << AudioDevice{} << QString();
        // The text is two hex digits per id byte: 'A', 'B', 0x01 and 0xff give 41 42 01 ff, with
        // the leading zero kept. The description "Mic" plays no part in it.
        QTest::newRow("lower-case hex") << FakeAudioBackend::input("AB\x01\xff", QStringLiteral("Mic"))
                                        << QStringLiteral("414201ff");
        QTest::newRow("pulse name") << FakeAudioBackend::output("ci_speaker", QString())
                                    << QStringLiteral("63695f737065616b6572");
    }

    void device_id_text()
    {
        QFETCH(AudioDevice, device);
        QFETCH(QString, text);
        QCOMPARE(device.id_text(), text);
    }

    void pipeline_data()
    {
        QTest::addColumn<bool>("opus");
        QTest::addColumn<double>("volume");
        // The levels match the peak as a rounded percentage of full scale: 10000 of 32767 is 30.5,
        // shown as 31, and half of that is 15.3, shown as 15.
        QTest::addColumn<int>("level");  // meter of the captured audio
        QTest::newRow("opus, full strength") << true << 1.0 << 31;
        QTest::newRow("opus, half strength") << true << 0.5 << 15;
        // Strength 0 still yields frames, of silence.
        QTest::newRow("opus, strength 0") << true << 0.0 << 0;
        QTest::newRow("raw pcm") << false << 1.0 << 31;
    }

    // Microphone -> frames -> codec -> speaker, as the loopback test runs it. Capture
    // arrives in uneven chunks; every whole frame reaches the speaker, the rest waits.
    void pipeline()
    {
        QFETCH(bool, opus);
        QFETCH(double, volume);
        QFETCH(int, level);
        // Has to be set before the encoder and decoder are created, since creation is where the
        // switch takes effect.
        optional_libraries().opus = opus;

        FakeAudioBackend backend;
        const AudioDevice mic = FakeAudioBackend::input("mic", QStringLiteral("USB Mic"));
        const AudioDevice speaker = FakeAudioBackend::output("spk", QStringLiteral("Headphones"));
        backend.set_inputs({mic}, mic);
        backend.set_outputs({speaker}, speaker);
        QVERIFY(backend.supports_format(backend.default_input(), voice_audio_format()));

        auto capture = backend.create_capture(backend.default_input(), voice_audio_format());
        auto output = backend.create_output(backend.default_output(), voice_audio_format());
        capture->set_volume(volume);
        // The duration is in microseconds. 48000 mono samples of 2 bytes make 96 bytes per
        // millisecond, so 100 ms is 9600 bytes and the output's 120 ms is 11520.
        capture->set_buffer_size(voice_audio_format().bytesForDuration(100000));
        output->set_buffer_size(voice_audio_format().bytesForDuration(120000));
        QCOMPARE(capture->buffer_size(), qsizetype(9600));
        QCOMPARE(output->buffer_size(), qsizetype(11520));
        QIODevice* out_stream = output->start();
        QIODevice* in_stream = capture->start();
        QVERIFY(out_stream && in_stream);

        std::unique_ptr<OpusFrameEncoder> encoder = OpusFrameEncoder::create();
        std::unique_ptr<OpusFrameDecoder> decoder = OpusFrameDecoder::create();
        // A null encoder is how the voice path learns that Opus is off; the handler below then
        // passes the PCM through unchanged.
        QCOMPARE(bool(encoder), opus);
        PcmFrameBuffer frames;
        int peak_level = 0;
        // Connected before the first feed, and run inside it, so the chunks are handled in order
        // and peak_level is final once the feeding loop ends.
        connect(in_stream, &QIODevice::readyRead, this, [&] {
            const QByteArray chunk = in_stream->readAll();
            peak_level = std::max(peak_level, pcm_level(chunk));
            frames.append(chunk);
            // A loop, because one chunk can complete several frames: 700 bytes make none, and the
            // next 3310 bring the total to 4010, which is two frames of 1920 with 170 left over.
            while (frames.has_frame()) {
                QByteArray pcm = frames.take_front();
                if (encoder) {
                    pcm = decoder->decode(encoder->encode(pcm));
                }
                out_stream->write(pcm);
            }
        });

        // 25 frames of 960 samples plus 100 extra are 48200 bytes. The extra 200 bytes never fill
        // a frame and must still be waiting at the end.
        const QByteArray input = sine_pcm(25 * OPUS_FRAME_SAMPLES + 100, 500.0, 10000.0);
        auto* fake = backend.last_capture();
        // Chunks alternate between 700 and 3310 bytes, so their edges rarely meet a frame edge.
        // The position advances by the old step before the step is switched; mid() shortens the
        // last chunk, here to 80 bytes.
        for (qsizetype at = 0, step = 700; at < input.size(); at += step, step = step == 700 ? 3310 : 700) {
            fake->feed(input.mid(at, step));
        }
        // Measured on the captured chunks, before the codec, so the match is exact.
        QCOMPARE(peak_level, level);
        const QByteArray played = backend.last_output()->written();
        QCOMPARE(played.size(), qsizetype(25 * OPUS_PCM_FRAME_BYTES));
        QCOMPARE(frames.size(), qsizetype(200));
        const int played_level = pcm_level(played);
        if (volume == 0.0) {
            QCOMPARE(played_level, 0);
        } else {
            // Opus is lossy, so the played level may drift by a quarter plus one: 31 allows 23 to
            // 39, and 15 allows 11 to 19.
            QVERIFY2(std::abs(played_level - level) <= level / 4 + 1, qPrintable(QString::number(played_level)));
        }
    }

    // What the paths watch for: a refused start, a device that fails while open, and
    // an output whose writes fail.
    void failures_are_visible()
    {
        FakeAudioBackend backend;
        const AudioDevice mic = FakeAudioBackend::input("mic", QStringLiteral("Mic"));
        const AudioDevice speaker = FakeAudioBackend::output("spk", QStringLiteral("Speaker"));
        backend.set_inputs({mic});
        backend.set_outputs({speaker});

        // This changes only the answer about the format. The same microphone still starts further
        // down.
        backend.set_unsupported("mic");
        QVERIFY(!backend.supports_format(mic, voice_audio_format()));
        QVERIFY(!backend.supports_format(AudioDevice{}, voice_audio_format()));

        backend.set_capture_start_fails(true);
        auto refused = backend.create_capture(mic, voice_audio_format());
        QVERIFY(!refused->start());
        QCOMPARE(refused->error(), QAudio::OpenError);
        QCOMPARE(refused->state(), QAudio::StoppedState);
        // Reset here, or the next check would see a refused start for the wrong reason and the
        // later good start would fail.
        backend.set_capture_start_fails(false);

        // An output device is no microphone, and the null device opens nothing.
        QVERIFY(!backend.create_capture(speaker, voice_audio_format())->start());
        QVERIFY(!backend.create_output(AudioDevice{}, voice_audio_format())->start());

        auto capture = backend.create_capture(mic, voice_audio_format());
        QVERIFY(capture->start());
        // Created after start(), so the one change it counts is the failure and not the start
        // itself.
        QSignalSpy states(capture.get(), &AudioCapture::state_changed);
        backend.last_capture()->fail();
        QCOMPARE(states.size(), 1);
        QCOMPARE(states[0][0].value<QAudio::State>(), QAudio::StoppedState);
        // IOError tells a device lost while open from the OpenError of a refused start.
        QCOMPARE(capture->error(), QAudio::IOError);

        auto output = backend.create_output(speaker, voice_audio_format());
        QIODevice* stream = output->start();
        QVERIFY(stream);
        QCOMPARE(stream->write(QByteArray(1920, '\0')), qint64(1920));
        backend.last_output()->set_write_fails(true);
        QCOMPARE(stream->write(QByteArray(1920, '\0')), qint64(-1));
        // The failed write left nothing behind: one frame of 1920 bytes was recorded, not two.
        QCOMPARE(backend.last_output()->written().size(), qsizetype(1920));

        // Queued bytes are what the VOX hold reads.
        output->set_buffer_size(15360);
        // With no bytes free the whole buffer counts as queued: 15360 - 0 bytes, or 160 ms of
        // audio.
        backend.last_output()->set_bytes_free(0);
        QCOMPARE(output->buffer_size() - output->bytes_free(), qsizetype(15360));
    }

    void device_lists_and_change_notice()
    {
        FakeAudioBackend backend;
        QSignalSpy changed(&backend, &AudioBackend::devices_changed);
        const AudioDevice a = FakeAudioBackend::input("a", QStringLiteral("Mic A"));
        const AudioDevice b = FakeAudioBackend::input("b", QStringLiteral("Mic B"));
        // The second argument names the default device; the backend marks the matching list entry
        // with is_default.
        backend.set_inputs({a, b}, b);
        QCOMPARE(backend.inputs().size(), 2);
        QVERIFY(!backend.inputs()[0].is_default);
        QVERIFY(backend.inputs()[1].is_default);
        QCOMPARE(backend.default_input(), b);
        // No outputs were set, so the default output is a null device.
        QVERIFY(backend.default_output().is_null());
        // Setting the lists is silent; the signal comes only from announce_change(), so a test can
        // prepare devices first and choose when the change is noticed.
        QCOMPARE(changed.size(), 0);
        backend.announce_change();
        QCOMPARE(changed.size(), 1);
    }
};

// Needs no display: the guiless main creates a QCoreApplication.
QTEST_GUILESS_MAIN(AudioSeamTest)
#include "tst_audio_seam.moc"
