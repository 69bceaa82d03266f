// The ▶ previews of the Notifications tab as the user hears them: a real window with Qt
// audio and the Qt tone player on the test PulseAudio server, signed in and online, the
// tab opened and each preview clicked in the order a user tried them, the default
// speaker's monitor read back: every click is heard within 200 ms. The built-in tones
// lie in an assets folder beside this test program, which has a folder of its own.
// Skipped without that server.

#include "session/constants.h"
#include "support/test_main.h"
#include "support/ui/voice_window.h"
#include "voice/audio_devices.h"
#include "voice/notification_tones.h"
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
bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return false;
    }
    return QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_speaker"));
}

int peak_of(const QByteArray& pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    }
    return peak;
}

// What the default speaker plays, read back from its monitor.
class SpeakerMonitor {
public:
    SpeakerMonitor()
    {
        parec_.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ci_speaker.monitor"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                               QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                               QStringLiteral("--latency-msec=10")});
    }
    ~SpeakerMonitor()
    {
        parec_.kill();
        parec_.waitForFinished(3000);
    }
    bool started() { return parec_.waitForStarted(5000); }
    // Reads what was played so far and forgets it.
    void drain() { parec_.readAllStandardOutput(); }
    // Milliseconds until a sample louder than `level` is heard, or -1 within `ms`.
    qint64 time_until_heard(int level, int ms)
    {
        QByteArray heard;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QTest::qWait(5);
            heard += parec_.readAllStandardOutput();
            if (peak_of(heard) > level) {
                return timer.elapsed();
            }
        }
        return -1;
    }
    // Waits until the monitor delivers at all: an idle null sink's monitor sends its first
    // bytes a second or so after it is opened, which no click must be timed against.
    bool flowing(int limit_ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limit_ms) {
            QTest::qWait(10);
            if (!parec_.readAllStandardOutput().isEmpty()) {
                return true;
            }
        }
        return false;
    }
    // Waits until `ms` in a row were silent (the last tone ended), within `limit_ms`.
    bool quiet_for(int ms, int limit_ms)
    {
        QElapsedTimer timer;
        timer.start();
        QElapsedTimer quiet;
        quiet.start();
        while (timer.elapsed() < limit_ms) {
            QTest::qWait(10);
            if (peak_of(parec_.readAllStandardOutput()) > QUIET) {
                quiet.restart();
            } else if (quiet.elapsed() >= ms) {
                return true;
            }
        }
        return false;
    }

    static constexpr int QUIET = 50;

private:
    QProcess parec_;
};

constexpr int HEARD = 2000;  // the tones play at full volume; the idle null sink reads 0
constexpr int AUDIBLE_WITHIN_MS = 200;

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
        w.show();
        w._select_page(PAGE_SETTINGS);
        w.settings_ui.settings_tabs->setCurrentIndex(1);
        QTRY_VERIFY(preview_button(w, "PTT Start") && preview_button(w, "PTT Start")->isVisible());

        SpeakerMonitor speaker;
        QVERIFY(speaker.started());
        QVERIFY(speaker.flowing(10000));
        QVERIFY(speaker.quiet_for(300, 5000));
        const QStringList order{"PTT Start", "PTT Start", "Desktop and Chat Notifications", "End Received", "Error",
                                "PTT On Queue"};
        QStringList late;
        const auto try_all = [&](const QString& round) {
            for (const QString& title : order) {
                QToolButton* button = preview_button(w, title);
                QVERIFY(button);
                speaker.drain();
                QTest::mouseClick(button, Qt::LeftButton);
                const qint64 heard = speaker.time_until_heard(HEARD, 3000);
                qInfo().noquote() << round << title << "heard after" << heard << "ms";
                if (heard < 0 || heard > AUDIBLE_WITHIN_MS) {
                    late << QStringLiteral("%1 %2: %3 ms").arg(round, title).arg(heard);
                }
                QVERIFY(speaker.quiet_for(200, 5000));
            }
        };
        try_all("first");
        // An event tone of the same kind of player in between changes nothing.
        QVERIFY(w._play_runtime_notification(QStringLiteral("error")));
        QVERIFY(speaker.time_until_heard(HEARD, 3000) >= 0);
        QVERIFY(speaker.quiet_for(200, 5000));
        try_all("again");
        QVERIFY2(late.isEmpty(), qPrintable(late.join("; ")));
        QCOMPARE(v.prompts.count("warning"), 0);
        QCOMPARE(v.prompts.count("information"), 0);
    }
};

TARVEX_TEST_MAIN(TestTonePreviewPulse)
#include "tst_tone_preview_pulse.moc"
