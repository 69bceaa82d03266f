// One transmission through real capture on the test PulseAudio server: a tone fed
// into its microphone comes out as numbered Opus packets. Skipped without that server.

#include "support/fake_audio.h"
#include "support/test_main.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "voice/voice_settings.h"

#include <QComboBox>
#include <QProcess>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
// With the window on air, pacat plays a tone into the ci_micfeed sink, and what the window then
// sends is checked for codec and numbering. The sink's presence in pactl's list decides whether
// the test runs at all, and the press must be acknowledged before the tone starts, so that the
// microphone is already open when sound arrives.
bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    // waitForFinished is also false when pactl cannot be started, so a machine without it skips
    // the test too.
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return false;
    }
    return QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_micfeed"));
}
}  // namespace

class TestVoicePulse : public QObject {
    Q_OBJECT

private slots:
    void a_real_microphone_transmits()
    {
        if (!test_pulse_present()) {
            QSKIP("no test PulseAudio server");
        }
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, true);
        v.go_online();
        TarvexWindow& w = *v.window;
        QVERIFY(w.audio_ui.input_device_combo->count() > 0);
        w._ptt_pressed();
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QVERIFY(w.tx.network_transmit_active);
        QVERIFY(w.tx.network_audio_source);

        QProcess feed;
        feed.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("-d"),
                                             QStringLiteral("ci_micfeed"), QStringLiteral("--format=s16le"),
                                             QStringLiteral("--rate=48000"), QStringLiteral("--channels=1")});
        QVERIFY(feed.waitForStarted(5000));
        // Eight seconds of tone, 768000 bytes of 16-bit mono, far outlast the ten packets waited
        // for next.
        feed.write(test::sine_pcm(48000 * 8, 440.0, 16000.0));
        QTRY_VERIFY_WITH_TIMEOUT(v.wire.voice.count("voice") >= 10, 15000);
        w._ptt_released();
        // pacat's input is never closed and most of the tone is still unplayed, so it has to be
        // killed.
        feed.kill();
        feed.waitForFinished(3000);

        const QList<QJsonObject> voice = v.sent_of("voice");
        // Numbers start at 1 for the transmission and have no gaps: the first packet carries 1,
        // the tenth 10.
        for (int i = 0; i < voice.size(); ++i) {
            QCOMPARE(voice[i].value("sequence").toInteger(), qint64(i + 1));
            QCOMPARE(voice[i].value("codec").toString(), QString("opus"));
        }
    }
};

TARVEX_TEST_MAIN(TestVoicePulse)
#include "tst_voice_pulse.moc"
