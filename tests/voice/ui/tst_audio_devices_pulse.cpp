// The audio page's device lists follow the sound server without "Refresh Devices": a
// microphone unplugged and plugged back, and the server stopped and started again. Each
// case runs against a PulseAudio of its own (made before the window, which then talks
// to it), so stopping it leaves the suite's server alone. Skipped without pulseaudio.
#include "support/private_pulse.h"
#include "support/test_main.h"
#include "support/ui/voice_window.h"
#include "voice/audio_devices.h"

#include <QComboBox>
#include <QtTest>

using namespace tarvex;

namespace {
// PulseAudio answers slowly on a loaded machine.
constexpr int kWaitMs = 20000;

QStringList combo_texts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

// The user's choice, saved as a pick in the list is.
void choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(combo_texts(combo).join(", ")));
    combo->setCurrentIndex(index);
    QCOMPARE(combo->currentText(), text);
}
}  // namespace

class AudioDevicesPulseTest : public QObject {
    Q_OBJECT

private slots:
    void unplugged_microphone_leaves_the_list_and_comes_back()
    {
        test::PrivatePulse pulse;
        if (!pulse.running()) {
            QSKIP("pulseaudio is not installed");
        }
        test::VoiceWindow w({}, true);
        QComboBox* mic = w.window->audio_ui.input_device_combo;
        choose(mic, QStringLiteral("CI-Mic-2"));
        QCOMPARE(w.window->settings->value(keys::AUDIO_INPUT_DEVICE_ID).toString(),
                 QString::fromLatin1(QByteArray("ci_mic2").toHex()));

        QVERIFY(pulse.unplug(QStringLiteral("ci_mic2")));
        QTRY_VERIFY_WITH_TIMEOUT(!combo_texts(mic).contains(QStringLiteral("CI-Mic-2")), kWaitMs);
        QCOMPARE(mic->currentText(), QStringLiteral("CI-Mic"));
        QVERIFY(combo_texts(mic).contains(QStringLiteral("CI-Mic")));

        QVERIFY(pulse.plug(QStringLiteral("ci_mic2")));
        QTRY_VERIFY_WITH_TIMEOUT(combo_texts(mic).contains(QStringLiteral("CI-Mic-2")), kWaitMs);
        QCOMPARE(mic->currentText(), QStringLiteral("CI-Mic-2"));
        QCOMPARE(TarvexWindow::_combo_device(mic).id, QByteArray("ci_mic2"));
    }

    void restarted_server_fills_the_lists_again()
    {
        test::PrivatePulse pulse;
        if (!pulse.running()) {
            QSKIP("pulseaudio is not installed");
        }
        test::VoiceWindow w({}, true);
        QComboBox* mic = w.window->audio_ui.input_device_combo;
        QComboBox* speaker = w.window->audio_ui.output_device_combo;
        choose(mic, QStringLiteral("CI-Mic-2"));
        choose(speaker, QStringLiteral("CI-Mic-Feed"));

        pulse.stop();
        const QStringList no_mic{input_list_texts().placeholder};
        const QStringList no_speaker{output_list_texts().placeholder};
        QTRY_COMPARE_WITH_TIMEOUT(combo_texts(mic), no_mic, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(combo_texts(speaker), no_speaker, kWaitMs);

        QVERIFY(pulse.start());
        QTRY_VERIFY_WITH_TIMEOUT(combo_texts(mic).contains(QStringLiteral("CI-Mic-2")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(combo_texts(speaker).contains(QStringLiteral("CI-Mic-Feed")), kWaitMs);
        QVERIFY(combo_texts(mic).contains(QStringLiteral("CI-Mic")));
        QVERIFY(combo_texts(speaker).contains(QStringLiteral("CI-Speaker")));
        QCOMPARE(mic->currentText(), QStringLiteral("CI-Mic-2"));
        QCOMPARE(speaker->currentText(), QStringLiteral("CI-Mic-Feed"));

        // The new server's changes are followed as well.
        QVERIFY(pulse.unplug(QStringLiteral("ci_mic2")));
        QTRY_VERIFY_WITH_TIMEOUT(!combo_texts(mic).contains(QStringLiteral("CI-Mic-2")), kWaitMs);
    }
};

TARVEX_TEST_MAIN(AudioDevicesPulseTest)
#include "tst_audio_devices_pulse.moc"
