// The ▶ previews of the Notifications tab as the user hears them: a real window with Qt
// audio and the Qt tone player on the test PulseAudio server, signed in and online, the
// tab opened and each preview clicked in the order a user tried them, the default
// speaker's monitor read back: every click is heard, through the sound effect (the media
// player started a preview 150 to 400 ms late, now and then not at all). How soon each is
// heard is printed; bench_audio_delays measures it. The built-in tones lie in an assets
// folder beside this test program, which has a folder of its own.
// Skipped without that server.

#include "session/constants.h"
#include "support/speaker_monitor.h"
#include "support/test_main.h"
#include "support/ui/voice_window.h"
#include "voice/audio_devices.h"
#include "voice/notification_tones.h"
#include "voice/tone_player.h"
#include "voice/voice_settings.h"
#include "voice/wav_file.h"
#include "window/ui/window_shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
using test::SpeakerMonitor;
using test::test_pulse_present;

constexpr int QUIET = 50;
constexpr int HEARD = 2000;  // the tones play at full volume; the idle null sink reads 0
// Only a guard against a tone that never comes: a preview is heard long before.
constexpr int NOT_HEARD_AFTER_MS = 5000;

// The window's Qt tone player, noting which player and kind each tone was given to.
class NotingTonePlayer final : public TonePlayer {
public:
    explicit NotingTonePlayer(TonePlayer* real) : real_(real) {}
    void play(Player player, Kind kind, const QString& path, double volume) override
    {
        played << qMakePair(player, kind);
        real_->play(player, kind, path, volume);
    }
    QList<QPair<Player, Kind>> played;

private:
    TonePlayer* real_;
};

QString tones_folder()
{
    return QCoreApplication::applicationDirPath() + "/assets/" + ALERT_TONES_FOLDER;
}

QToolButton* preview_button(TarvexWindow& w, const QString& title)
{
    for (QToolButton* button : w.findChildren<QToolButton*>()) {
        if (button->accessibleName() == QStringLiteral("Preview %1 tone").arg(title)) {
            return button;
        }
    }
    return nullptr;
}
}  // namespace

class TestTonePreviewPulse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(tones_folder()));
        for (const NotificationTone& tone : notification_tones()) {
            _write_pcm_wav(QDir(tones_folder()).filePath(tone.file_name), {alert_tone_pcm(tone.key)});
        }
    }

    void cleanupTestCase() { QDir(QCoreApplication::applicationDirPath() + "/assets").removeRecursively(); }

    // The order of the trial: PTT Start twice, Message, End Received, Error, then each
    // once more after an event tone has played.
    void every_preview_is_heard_at_once()
    {
        if (!test_pulse_present()) {
            QSKIP("no test PulseAudio server");
        }
        VoiceWindow v(
            [](QSettings& s) {
                s.setValue(keys::NOTIFY_MASTER_VOLUME, 100);
                s.setValue(keys::VOLUME, 100);
            },
            true);
        v.go_online();
        TarvexWindow& w = *v.window;
        NotingTonePlayer tones(w.tone_player);
        w.tone_player = &tones;
        w.show();
        w._select_page(PAGE_SETTINGS);
        w.settings_ui.settings_tabs->setCurrentIndex(1);
        QTRY_VERIFY(preview_button(w, "PTT Start") && preview_button(w, "PTT Start")->isVisible());

        SpeakerMonitor speaker(10);
        QVERIFY(speaker.started());
        QVERIFY(speaker.flowing(10000));
        QVERIFY(speaker.quiet_for(300, 5000, QUIET));
        const QStringList order{"PTT Start", "PTT Start", "Desktop and Chat Notifications", "End Received", "Error",
                                "PTT On Queue"};
        QStringList wrong;
        const auto try_all = [&](const QString& round) {
            for (const QString& title : order) {
                QToolButton* button = preview_button(w, title);
                QVERIFY(button);
                speaker.drain();
                tones.played.clear();
                QTest::mouseClick(button, Qt::LeftButton);
                const qint64 heard = speaker.time_until_heard(HEARD, NOT_HEARD_AFTER_MS);
                qInfo().noquote() << round << title << "heard after" << heard << "ms";
                if (heard < 0) {
                    wrong << QStringLiteral("%1 %2: not heard").arg(round, title);
                }
                if (tones.played != QList{qMakePair(TonePlayer::Player::Previews, TonePlayer::Kind::SoundEffect)}) {
                    wrong << QStringLiteral("%1 %2: not the preview's sound effect").arg(round, title);
                }
                QVERIFY(speaker.quiet_for(200, 5000, QUIET));
            }
        };
        try_all("first");
        // An event tone of the same kind of player in between changes nothing.
        QVERIFY(w._play_runtime_notification(QStringLiteral("error")));
        QVERIFY(speaker.time_until_heard(HEARD, NOT_HEARD_AFTER_MS) >= 0);
        QVERIFY(speaker.quiet_for(200, 5000, QUIET));
        try_all("again");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(v.prompts.count("warning"), 0);
        QCOMPARE(v.prompts.count("information"), 0);
    }
};

TARVEX_TEST_MAIN(TestTonePreviewPulse)
#include "tst_tone_preview_pulse.moc"
