// The PTT start tone as the talker hears it: a real window with Qt audio and the Qt tone
// player on the test PulseAudio server, the floor granted, and the default speaker's
// monitor read back: silent before the grant, the tone within a short time after it
// once the switch is stored. Skipped without that server.

#include "support/speaker_monitor.h"
#include "support/test_main.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "voice/audio_devices.h"
#include "voice/notification_tones.h"
#include "voice/voice_settings.h"
#include "voice/wav_file.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
using test::SpeakerMonitor;
using test::test_pulse_present;

constexpr int HEARD = 4000;  // the tone plays at full volume; the idle null sink reads 0
}  // namespace

class TestPttTonePulse : public QObject {
    Q_OBJECT

private slots:
    void the_grant_plays_the_start_tone_data()
    {
        QTest::addColumn<bool>("switch_stored");
        // The server's copy of the switches (or a save) stores the key.
        QTest::newRow("switch stored") << true;
        // A fresh installation that never got the switch gives the system beep instead.
        QTest::newRow("no switch stored") << false;
    }

    void the_grant_plays_the_start_tone()
    {
        if (!test_pulse_present()) {
            QSKIP("no test PulseAudio server");
        }
        QFETCH(bool, switch_stored);
        // The built-in tones lie beside the program, not beside the tests: the same tone
        // as a chosen file takes the same path through the events' sound effect.
        QTemporaryDir dir;
        const QString custom = dir.filePath(QStringLiteral("start.wav"));
        _write_pcm_wav(custom, {alert_tone_pcm(QStringLiteral("ptt_start"))});
        VoiceWindow v(
            [&](QSettings& s) {
                if (switch_stored) {
                    s.setValue(keys::NOTIFY_PTT_START_ENABLED, true);
                }
                s.setValue(keys::notify_tone_key(QStringLiteral("ptt_start")), CUSTOM_TONE_VALUE);
                s.setValue(keys::notify_custom_path_key(QStringLiteral("ptt_start")), custom);
                s.setValue(keys::NOTIFY_MASTER_VOLUME, 100);
                s.setValue(keys::VOLUME, 100);
            },
            true);
        v.go_online();
        TarvexWindow& w = *v.window;

        SpeakerMonitor speaker(20);
        QVERIFY(speaker.started());
        w._ptt_pressed();
        QCOMPARE(speaker.peak_during(600), 0);

        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QVERIFY(w.ptt.is_transmitting);
        if (switch_stored) {
            QVERIFY2(speaker.time_until_heard(HEARD, 3000) >= 0, "the speaker stayed silent after the grant");
            QCOMPARE(v.prompts.beeps, 0);
        } else {
            QCOMPARE(speaker.peak_during(1500), 0);
            QCOMPARE(v.prompts.beeps, 1);
        }
        w._ptt_released();
    }
};

TARVEX_TEST_MAIN(TestPttTonePulse)
#include "tst_ptt_tone_pulse.moc"
