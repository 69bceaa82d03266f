// The audio page on Qt Multimedia against the private PulseAudio that scripts/test
// starts: the lists show its null sinks and the microphone made from a sink's
// monitor, and the loopback test carries a tone from ci_micfeed to ci_speaker.
// Skipped when no such PulseAudio answers. Real capture starts late: generous waits.
#include "support/fake_audio.h"
#include "support/fake_startup_entry.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "voice/voice_pcm.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QtTest>

using namespace tarvex;

namespace {
// Runs a real audio loop end to end. pacat plays a tone into ci_micfeed, the window captures it as
// CI-Mic, its loopback test encodes and plays it to ci_speaker, and parec records that sink's
// monitor. The single test picks the devices on the page first, then starts the recorder, the
// loopback and the tone in that order, and polls for Opus packets and for a level at the far end.
// It stops the loopback before the two helper processes.
constexpr int kWaitMs = 20000;
const QStringList kRawFormat = {QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                QStringLiteral("--channels=1")};

// False when pactl is missing, fails or takes longer than 5 s. Both sink names must be listed, so
// an ordinary desktop's PulseAudio does not count as the test server.
bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return false;
    }
    const QString sinks = QString::fromLocal8Bit(pactl.readAllStandardOutput());
    return sinks.contains(QLatin1String("ci_speaker")) && sinks.contains(QLatin1String("ci_micfeed"));
}

QStringList combo_texts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

// parec goes on recording until it is told to stop, so the process is killed and then waited for.
// One that has already ended is left alone.
void stop_process(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}
}  // namespace

class AudioPagePulseTest : public QObject {
    Q_OBJECT

private:
    bool pulse_ = false;

private slots:
    void initTestCase() { pulse_ = test_pulse_present(); }

    void loopback_through_the_null_sinks()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        test::TempSettings temp;
        test::FakePrompts prompts;
        test::FakeStartupEntry entry(false);
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = false;
        services.startup_entry = &entry;
        TarvexWindow window(QVariantMap{{"callsign", "k1abc"}}, QStringLiteral("token"), services);

        QComboBox* mic = window.audio_ui.input_device_combo;
        QComboBox* speaker = window.audio_ui.output_device_combo;
        QVERIFY2(combo_texts(mic).contains(QStringLiteral("CI-Mic")), qPrintable(combo_texts(mic).join(", ")));
        QVERIFY(combo_texts(speaker).contains(QStringLiteral("CI-Speaker")));
        QVERIFY(combo_texts(speaker).contains(QStringLiteral("CI-Mic-Feed")));
        // findText gives -1 for a missing entry, which would clear the selection; the checks above
        // rule that out for both boxes.
        mic->setCurrentIndex(mic->findText(QStringLiteral("CI-Mic")));
        speaker->setCurrentIndex(speaker->findText(QStringLiteral("CI-Speaker")));
        // The box shows the description "CI-Speaker", while the device id behind it is the sink's
        // own name.
        QCOMPARE(TarvexWindow::_combo_device(speaker).id, QByteArray("ci_speaker"));

        QProcess monitor;
        monitor.start(QStringLiteral("parec"),
                      QStringList{QStringLiteral("-d"), QStringLiteral("ci_speaker.monitor")} + kRawFormat);
        QVERIFY(monitor.waitForStarted(5000));
        // Keeps the loudest chunk so far, because the level falls back to silence once the tone
        // ends and a later poll would miss it.
        int heard = 0;
        connect(&monitor, &QProcess::readyReadStandardOutput, this,
                [&] { heard = std::max(heard, pcm_level(monitor.readAllStandardOutput())); });

        window._start_audio_test();
        QVERIFY2(window.audio_test.audio_test_running, qPrintable(prompts.calls.isEmpty() ? QString() : prompts.calls.last().text));
        QVERIFY(window.audio_test.opus_encoder);

        QProcess feed;
        feed.start(QStringLiteral("pacat"),
                   QStringList{QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("ci_micfeed")} +
                       kRawFormat);
        QVERIFY(feed.waitForStarted(5000));
        feed.write(test::sine_pcm(48000 * 8, 440.0, 16000.0));
        // The wait runs the event loop, which also hands the queued tone to pacat and delivers
        // parec's output to the lambda above.
        QTRY_VERIFY_WITH_TIMEOUT(window.audio_test.opus_packet_count > 10, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(heard >= 20, kWaitMs);
        QCOMPARE(window.audio_ui.audio_test_status->text(), QString("Local audio test active."));

        window._stop_audio_test();
        stop_process(feed);
        stop_process(monitor);
    }
};

TARVEX_TEST_MAIN(AudioPagePulseTest)
#include "tst_audio_page_pulse.moc"
