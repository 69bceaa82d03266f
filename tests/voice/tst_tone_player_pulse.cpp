// The Qt tone player on the test PulseAudio server: a built-in tone played as a sound
// effect and through the media player reaches the default speaker. Skipped without
// that server.

#include "support/test_main.h"
#include "voice/notification_tones.h"
#include "voice/tone_player.h"
#include "voice/wav_file.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace tarvex;

namespace {
bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return false;
    }
    return QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_speaker"));
}

// The loudest sample read back from the speaker's monitor so far.
int peak_of(const QByteArray& pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    }
    return peak;
}
}  // namespace

class TestTonePlayerPulse : public QObject {
    Q_OBJECT

private slots:
    void tones_reach_the_default_speaker_data()
    {
        QTest::addColumn<TonePlayer::Kind>("kind");
        QTest::newRow("sound effect") << TonePlayer::Kind::SoundEffect;
        QTest::newRow("media player") << TonePlayer::Kind::Media;
    }

    void tones_reach_the_default_speaker()
    {
        if (!test_pulse_present()) {
            QSKIP("no test PulseAudio server");
        }
        QFETCH(TonePlayer::Kind, kind);
        QTemporaryDir dir;
        const QString file = dir.filePath("tone.wav");
        // A longer run of the error tone, so that a late start still overlaps the read-back.
        QList<QByteArray> frames(8, alert_tone_pcm("error"));
        _write_pcm_wav(file, frames);

        QProcess monitor;
        monitor.start("parec", {"-d", "ci_speaker.monitor", "--format=s16le", "--rate=48000", "--channels=1",
                                "--raw"});
        QVERIFY(monitor.waitForStarted(5000));
        QtTonePlayer player;
        player.play(TonePlayer::Player::Events, kind, file, 1.0);
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += monitor.readAllStandardOutput(), peak_of(heard) > 4000), 15000);
        monitor.kill();
        monitor.waitForFinished(3000);
    }
};

TARVEX_TEST_MAIN(TestTonePlayerPulse)
#include "tst_tone_player_pulse.moc"
