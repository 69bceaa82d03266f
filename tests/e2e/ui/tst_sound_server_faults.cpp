// The real program on the air while its sound server fails under it: signed in to the
// development server with the real audio back-end on a PulseAudio of the test's own,
// which is stopped, started again or has a device unplugged while the program uses it
// (PTT held on the real button, the loopback test running, VOX monitoring, a station
// heard). The program must not crash, must say what happened, must never go on with a
// microphone the user did not choose, and must play received voice again by itself.
#include "channels/ui/channel_join_toggle.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/login_dialog.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/private_pulse.h"
#include "support/speaker_monitor.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/dev_sign_in.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/join_switch.h"
#include "support/ui/test_window_services.h"
#include "voice/opus_codec.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const QString PTT_LOST_TEXT = QStringLiteral("Microphone was disconnected or changed. PTT was released safely.");
const QString TEST_LOST_TEXT = QStringLiteral("Audio-test microphone was disconnected or changed.");
const QString VOX_LOST_TEXT = QStringLiteral("Microphone was disconnected or changed. Select it again to restart VOX.");

// One station of the test: K1ALF signed in through the dialog, its window on the real
// audio back-end, connected and joined to Worldwide with the JOIN switch.
struct OnAir {
    TempSettings temp;
    FakePrompts prompts;
    std::unique_ptr<TarvexWindow> window;

    bool sign_in_and_join(DevServerThread& server)
    {
        // The overlay's first show would take the focus from a held PTT button.
        temp.settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        const std::optional<DevSignIn> signed_in = sign_in_through_dialog(server, prompts);
        if (!signed_in) {
            return false;
        }
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = true;
        window = std::make_unique<TarvexWindow>(signed_in->account, signed_in->session_token, services);
        window->show();
        return join_with_switch(*window, WORLDWIDE_CHANNEL_ID);
    }

    // A window that is not signed in: enough for the loopback test and VOX.
    void open_offline()
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1alf"}, {"account_id", "1"}},
                                                QStringLiteral("token"), services);
        window->show();
    }

    ~OnAir()
    {
        if (window) {
            window->_force_quit = true;
            window->close();
        }
    }

    QString status() const { return window->statusBar()->currentMessage(); }

    // Chooses the microphone on the Audio page, as the user does.
    bool choose_microphone(const QString& description)
    {
        QComboBox* combo = window->audio_ui.input_device_combo;
        const int index = combo->findText(description);
        if (index < 0) {
            QStringList listed;
            for (int i = 0; i < combo->count(); ++i) {
                listed << combo->itemText(i);
            }
            qWarning().noquote() << "Microphones listed:" << listed.join(QStringLiteral(", "));
            return false;
        }
        combo->setCurrentIndex(index);
        return true;
    }
};

}  // namespace

class SoundServerFaultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivatePulse> pulse;

    void add_fault_rows()
    {
        // What the test does to the sound server: stops it, or unplugs the microphone in use.
        QTest::addColumn<bool>("server_stops");
        QTest::newRow("server stops") << true;
        QTest::newRow("microphone unplugged") << false;
    }

    void apply(bool server_stops, const QString& microphone = QStringLiteral("ci_mic"))
    {
        if (server_stops) {
            pulse->stop();
        } else {
            QVERIFY(pulse->unplug(microphone));
        }
    }

    // Captures of a client on any source (the remap sources' own streams have none): with
    // none left, nothing can go on air from a microphone that the sound server chose in
    // place of the lost one.
    int recording_streams() const
    {
        const QString rows = pulse->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        int count = 0;
        for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = row.split(QLatin1Char('\t'));
            count += fields.size() > 2 && fields[2] != QLatin1String("-") ? 1 : 0;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        // Before anything opens audio: the process's sound server is this one.
        pulse = std::make_unique<PrivatePulse>();
        if (!pulse->running()) {
            QSKIP("pulseaudio is not installed");
        }
        set_credential_store(std::make_shared<MemoryCredentialStore>());
    }

    void cleanupTestCase()
    {
        set_credential_store(nullptr);
        pulse.reset();
    }

    void init()
    {
        QVERIFY(pulse->start());
        pulse->plug(QStringLiteral("ci_mic"));
        pulse->plug(QStringLiteral("ci_mic2"));
        pulse->pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic")});
        QVERIFY(pulse->feed(QStringLiteral("ci_micfeed"), 440.0));
        QVERIFY(pulse->feed(QStringLiteral("ci_micfeed2"), 700.0));
    }

    void cleanup() { pulse->stop_feed(); }


    void ptt_held_through_a_fault_is_released_safely_data() { add_fault_rows(); }
    void ptt_held_through_a_fault_is_released_safely()
    {
        QFETCH(bool, server_stops);
        DevServerThread server;
        QVERIFY(server.listening());
        OnAir station;
        QVERIFY(station.sign_in_and_join(server));
        TarvexWindow& w = *station.window;
        QVERIFY(station.choose_microphone(QStringLiteral("CI-Mic")));
        QPushButton* ptt = w.dashboard_ui.ptt_button;
        QTRY_VERIFY(ptt->isEnabled());
        QTest::mousePress(ptt, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.traffic().count("voice", "K1ALF") >= 10, 10000);

        apply(server_stops);
        QTRY_COMPARE_WITH_TIMEOUT(station.status(), PTT_LOST_TEXT, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("ptt_stop", "K1ALF"), 1, 5000);
        QCOMPARE(ptt->property("pttState").toString(), QStringLiteral("idle"));
        QCOMPARE(recording_streams(), 0);
        // Nothing more goes on air while the button is still held.
        const int sent = server.traffic().count("voice", "K1ALF");
        QTest::qWait(500);
        QCOMPARE(server.traffic().count("voice", "K1ALF"), sent);
        QTest::mouseRelease(ptt, Qt::LeftButton);
        QCOMPARE(station.prompts.count("critical"), 0);
    }

    void the_loopback_test_stops_on_a_fault_data() { add_fault_rows(); }
    void the_loopback_test_stops_on_a_fault()
    {
        QFETCH(bool, server_stops);
        OnAir station;
        station.open_offline();
        TarvexWindow& w = *station.window;
        QVERIFY(station.choose_microphone(QStringLiteral("CI-Mic")));
        QPushButton* button = w.audio_ui.audio_test_button;
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(w.audio_test.audio_test_running);
        // The loop runs: the microphone's tone reaches the meter.
        QTRY_VERIFY_WITH_TIMEOUT(w.audio_test.opus_packet_count > 5, 10000);

        apply(server_stops);
        QTRY_COMPARE_WITH_TIMEOUT(station.status(), TEST_LOST_TEXT, 5000);
        QCOMPARE(button->text(), QStringLiteral("Start Local Audio Test"));
        QVERIFY(w.audio_ui.input_device_combo->isEnabled());
        QCOMPARE(recording_streams(), 0);
    }

    void vox_monitoring_stops_on_a_fault_data() { add_fault_rows(); }
    void vox_monitoring_stops_on_a_fault()
    {
        QFETCH(bool, server_stops);
        OnAir station;
        station.open_offline();
        TarvexWindow& w = *station.window;
        // Not the system's default: the choice is the user's own, and saved.
        QVERIFY(station.choose_microphone(QStringLiteral("CI-Mic-2")));
        auto* selector = w.findChild<DetectionMethodSelector*>();
        QVERIFY(selector);
        const int vox = selector->findText(QStringLiteral("VOX"));
        QVERIFY(vox >= 0);
        QTest::mouseClick(selector->cards().at(vox), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(recording_streams() == 1, 10000);

        apply(server_stops, QStringLiteral("ci_mic2"));
        QTRY_COMPARE_WITH_TIMEOUT(station.status(), VOX_LOST_TEXT, 5000);
        QCOMPARE(recording_streams(), 0);
        if (server_stops) {
            return;
        }
        // VOX tries to arm again, but only on the microphone the user chose: not on the
        // one the lists show in its place, and on the chosen one once it is back.
        QTest::qWait(1000);
        QCOMPARE(recording_streams(), 0);
        QVERIFY(pulse->plug(QStringLiteral("ci_mic2")));
        QTRY_COMPARE_WITH_TIMEOUT(recording_streams(), 1, 5000);
        QCOMPARE(w.audio_ui.input_device_combo->currentText(), QStringLiteral("CI-Mic-2"));
    }

    // A station talks on Worldwide while the sound server restarts under the listener:
    // the speaker plays it again once the server is back, and the failure is logged
    // once, not for each frame.
    void received_voice_comes_back_after_a_restart()
    {
        DevServerThread server;
        QVERIFY(server.listening());
        DevClient talker(server, "W2BRV");
        QVERIFY(talker.start());
        QVERIFY(talker.join(WORLDWIDE_CHANNEL_ID));
        LogCapture log;
        OnAir station;
        QVERIFY(station.sign_in_and_join(server));

        talker.wire().send_ptt(true);
        QVERIFY(talker.wait_for("ptt_ack"));
        std::atomic<bool> talking{true};
        std::thread sender([&talker, &talking]() {
            std::unique_ptr<OpusFrameEncoder> encoder = OpusFrameEncoder::create();
            const QByteArray tone = sine_pcm(OPUS_FRAME_SAMPLES * 50, 600.0, 12000.0);
            const auto start = std::chrono::steady_clock::now();
            for (qint64 n = 1; talking.load(); ++n) {
                const qsizetype at = ((n - 1) % 50) * OPUS_PCM_FRAME_BYTES;
                talker.wire().send_voice_packet(encoder->encode(tone.mid(at, OPUS_PCM_FRAME_BYTES)), n);
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * n));
            }
        });
        // Ends the talker's thread however the test ends.
        const auto stop_talking = qScopeGuard([&talking, &sender]() {
            talking = false;
            sender.join();
        });
        const auto heard = [this]() {
            QProcess parec;
            parec.start(QStringLiteral("parec"),
                        {QStringLiteral("--server=unix:") + pulse->socket(), QStringLiteral("-d"),
                         QStringLiteral("ci_speaker.monitor"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                         QStringLiteral("--latency-msec=20")});
            if (!parec.waitForStarted(5000)) {
                return false;
            }
            // A null sink that has just started can pass nothing to a new reader for a
            // while; suspended and resumed once, it plays at once.
            pulse->pactl({QStringLiteral("suspend-sink"), QStringLiteral("ci_speaker"), QStringLiteral("1")});
            pulse->pactl({QStringLiteral("suspend-sink"), QStringLiteral("ci_speaker"), QStringLiteral("0")});
            QTest::qWait(600);
            parec.kill();
            parec.waitForFinished(3000);
            return peak_of(parec.readAllStandardOutput()) > 3000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard(), 20000);

        QVERIFY(pulse->restart());
        QTRY_VERIFY_WITH_TIMEOUT(heard(), 20000);
        talker.wire().send_ptt(false);
        QVERIFY(log.count(QtWarningMsg, QStringLiteral("Unable to write received voice to audio output.")) <= 1);
        QVERIFY(log.count(QtWarningMsg, QStringLiteral("Unable to start network receive audio")) <= 1);
    }
};

TARVEX_TEST_MAIN(SoundServerFaultsTest)
#include "tst_sound_server_faults.moc"
