// The production recording player on the test PulseAudio server: files written by the
// project (Ogg Opus and WAV) play to their end. Skipped without that server.

#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/test_main.h"
#include "voice/ogg_opus_file.h"
#include "voice/opus_codec.h"
#include "voice/recording_player.h"
#include "voice/wav_file.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace tarvex;

namespace {
// Writes a 40-frame 440 Hz tone with the project's WAV or Ogg Opus writer, then plays the file
// through the real player until the end of media or an error is reported. The data row's extension
// picks the writer, and for Opus the frames go through the project's encoder first. The probe for
// the test sink comes before any of this, so a machine without it skips at once and leaves no
// file.
bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    // A pactl that cannot start also makes waitForFinished return false, so a missing tool counts
    // as no server, just as a failed connection does.
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return false;
    }
    return QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_speaker"));
}

QByteArray tone_frame(int index)
{
    QList<qint16> samples;
    for (int i = 0; i < OPUS_FRAME_SAMPLES; ++i) {
        // index * OPUS_FRAME_SAMPLES + i is the position in the whole tone, so the phase runs on
        // across frame borders. The peak of 6000 stays well inside qint16.
        samples << qint16(6000 * std::sin(2 * M_PI * 440.0 * (index * OPUS_FRAME_SAMPLES + i) / OPUS_SAMPLE_RATE));
    }
    return test::pcm_from_samples(samples);
}
}  // namespace

class TestRecordingPlayerPulse : public QObject {
    Q_OBJECT

private slots:
    void project_files_play_to_the_end_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("Ogg Opus") << "ogg";
        QTest::newRow("WAV") << "wav";
    }

    void project_files_play_to_the_end()
    {
        if (!test_pulse_present()) {
            QSKIP("no test PulseAudio server");
        }
        QFETCH(QString, extension);
        QTemporaryDir dir;
        const QString path = dir.filePath("tone." + extension);
        QList<QByteArray> frames;
        for (int i = 0; i < 40; ++i) {
            frames << tone_frame(i);
        }
        if (extension == "wav") {
            _write_pcm_wav(path, frames);
        } else {
            std::unique_ptr<OpusFrameEncoder> encoder = OpusFrameEncoder::create();
            QVERIFY(encoder);
            QList<QByteArray> packets;
            for (const QByteArray& frame : frames) {
                packets << encoder->encode(frame);
            }
            _write_ogg_opus(path, packets);
        }

        QtRecordingPlayer player;
        QSignalSpy statuses(&player, &RecordingPlayer::media_status_changed);
        QSignalSpy errors(&player, &RecordingPlayer::error_occurred);
        player.set_source(QUrl::fromLocalFile(path));
        player.play();
        // Either outcome ends the wait, so a playback error does not run out the 20 seconds. The
        // whole status history is searched, since EndOfMedia need not be the last status reported.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(statuses.cbegin(), statuses.cend(),
                        [](const QList<QVariant>& s) {
                            return s.value(0).value<QMediaPlayer::MediaStatus>() == QMediaPlayer::EndOfMedia;
                        })
                || !errors.isEmpty(),
            20000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(1).toString()));
        QVERIFY(player.duration() > 500);
        player.set_source(QUrl());
    }
};

TARVEX_TEST_MAIN(TestRecordingPlayerPulse)
#include "tst_recording_player_pulse.moc"
