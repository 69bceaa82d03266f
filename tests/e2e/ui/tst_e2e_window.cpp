// The real window, offscreen, against the development server: sign in through the
// dialog, let the window connect, join Worldwide with the JOIN switch, hold and release
// the PTT button while the fake microphone speaks, and look at what the server got and
// what another station heard; then break the connection and see the window come back.
#include "channels/ui/channel_join_toggle.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/login_dialog.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/dev_sign_in.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/join_switch.h"
#include "support/ui/test_window_services.h"
#include "voice/opus_codec.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>

#include <QtTest>
#include <optional>

using namespace tarvex;
using namespace tarvex::test;

namespace {

FakeAudioCapture* live_microphone(TarvexWindow& window)
{
    return qobject_cast<FakeAudioCapture*>(window.tx.network_audio_source.get());
}

}  // namespace

class EndToEndWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        defaults_.emplace();
    }

    void cleanupTestCase()
    {
        defaults_.reset();
    }

    void sign_in_join_and_talk()
    {
        TempSettings temp;
        // The offscreen platform activates every window it shows; the overlay's first
        // show would take the focus from the held PTT button, which then releases.
        temp.settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        DevServerThread server;
        QVERIFY(server.listening());
        // As the environment of scripts/run --local sets them.
        DEFAULT_PUBLIC_API_URL = server.api_url();
        DEFAULT_PUBLIC_SERVER = QStringLiteral("127.0.0.1");
        DEFAULT_SERVER_PORT = server.voice_port();

        // Another station on Worldwide hears the window's transmission.
        DevClient listener(server, "W2BRV");
        QVERIFY(listener.start());
        QVERIFY(listener.join(WORLDWIDE_CHANNEL_ID));

        FakePrompts prompts;
        LoginDialog dialog(&prompts);
        dialog.username->setText(QStringLiteral("k1alf"));
        dialog.password->setText(DevServerThread::TEST_PASSWORD);
        dialog.station_selector->setCurrentIndex(0);
        dialog.show();
        QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 10000);
        QCOMPARE(dialog.signed_in_username, QStringLiteral("K1ALF"));
        QCOMPARE(server.traffic().calls(QStringLiteral("/auth/login")).last().status, 200);

        FakeAudioBackend audio;
        const AudioDevice microphone = FakeAudioBackend::input("mic-1", QStringLiteral("Desk microphone"));
        const AudioDevice speaker = FakeAudioBackend::output("spk-1", QStringLiteral("Desk speaker"));
        audio.set_inputs({microphone}, microphone);
        audio.set_outputs({speaker}, speaker);
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = true;
        TarvexWindow window(dialog.signed_in_account, dialog.session_token, services);
        window.show();

        // The window connects on its own and lists Worldwide with its switch.
        QTRY_VERIFY_WITH_TIMEOUT(window.client->connected(), 10000);
        QCOMPARE(server.traffic().count("login", "K1ALF"), 1);
        // The switch is live once the window shows the connection and has the server's
        // preferences (which refill the table).
        QTRY_VERIFY_WITH_TIMEOUT(window.connection.is_connected && window.channels._preferences_hydrated, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(join_switch(window, WORLDWIDE_CHANNEL_ID)
                                     && join_switch(window, WORLDWIDE_CHANNEL_ID)->isConnected(),
                                 5000);
        ChannelJoinToggle* toggle = join_switch(window, WORLDWIDE_CHANNEL_ID);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(server.traffic().count("join_channel", "K1ALF"), 0);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("join_channel", "K1ALF"), 1, 5000);
        QCOMPARE(server.traffic().messages("join_channel", "K1ALF").last().value("channel_id").toString(),
                 WORLDWIDE_CHANNEL_ID);
        QTRY_VERIFY_WITH_TIMEOUT(window.channels.dashboard_joined_channel_ids.contains(WORLDWIDE_CHANNEL_ID), 5000);
        QTRY_VERIFY(join_switch(window, WORLDWIDE_CHANNEL_ID)->isChecked());
        QVERIFY(listener.wait_for("station_list", 1, [](const QVariantMap& list) {
            return list.value("stations").toStringList().contains("K1ALF");
        }));

        // Hold PTT: the floor is granted and the microphone opens.
        QPushButton* ptt = window.dashboard_ui.ptt_button;
        QTRY_VERIFY(ptt->isEnabled());
        QTest::mousePress(ptt, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("ptt_start", "K1ALF"), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(live_microphone(window), 5000);
        QVERIFY(listener.wait_for("remote_ptt", 1, [](const QVariantMap& state) {
            return state.value("station").toString() == "K1ALF" && state.value("active").toBool();
        }));

        // The microphone opens at the press; what it hears before the grant is not sent.
        QTRY_VERIFY_WITH_TIMEOUT(window.ptt.is_transmitting && window.tx.network_transmit_active, 5000);
        const int frames = 25;
        const QByteArray spoken = tone_steps_pcm(frames * OPUS_FRAME_SAMPLES, 12000.0);
        for (int i = 0; i < frames; ++i) {
            live_microphone(window)->feed(spoken.mid(i * OPUS_PCM_FRAME_BYTES, OPUS_PCM_FRAME_BYTES));
            QTest::qWait(OPUS_FRAME_MS);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("voice", "K1ALF"), frames, 5000);
        QTest::mouseRelease(ptt, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("ptt_stop", "K1ALF"), 1, 5000);
        QVERIFY(listener.wait_for("remote_ptt", 1, [](const QVariantMap& state) {
            return state.value("station").toString() == "K1ALF" && !state.value("active").toBool();
        }));

        // What the server received, in order, and what the listener got of it.
        const QList<QJsonObject> voice = server.traffic().messages("voice", "K1ALF");
        QCOMPARE(voice.size(), frames);
        for (int i = 0; i < frames; ++i) {
            QCOMPARE(voice.at(i).value("sequence").toInt(), i + 1);
            QCOMPARE(voice.at(i).value("codec").toString(), QStringLiteral("opus"));
            QCOMPARE(voice.at(i).value("channel_id").toString(), WORLDWIDE_CHANNEL_ID);
        }
        QCOMPARE(server.traffic().messages("ptt_start", "K1ALF").last().value("channel_id").toString(),
                 WORLDWIDE_CHANNEL_ID);
        QCOMPARE(server.traffic().count("ptt_stop", "K1ALF"), 1);
        QVERIFY(listener.wait_for("voice", frames));
        std::unique_ptr<OpusFrameDecoder> decoder = OpusFrameDecoder::create();
        QByteArray heard;
        for (const QVariantMap& packet : listener.data_of("voice")) {
            heard.append(decoder->decode(packet.value("packet").toByteArray()));
        }
        const double match = best_correlation(samples_from_pcm(spoken), samples_from_pcm(heard), OPUS_FRAME_SAMPLES,
                                              2 * OPUS_FRAME_SAMPLES);
        QVERIFY2(match > 0.9, qPrintable(QString::number(match)));
        QCOMPARE(ptt->property("pttState").toString(), QStringLiteral("idle"));
        QCOMPARE(prompts.count("warning") + prompts.count("critical"), 0);

        // A broken connection: the window reconnects by itself and rejoins Worldwide.
        const DevClient::Match lists_k1alf = [](const QVariantMap& list) {
            return list.value("stations").toStringList().contains("K1ALF");
        };
        const int lists_before = listener.count_of("station_list", lists_k1alf);
        server.cut("K1ALF");
        // (The window's own loop must run meanwhile: these waits process events.)
        QTRY_VERIFY_WITH_TIMEOUT(server.traffic().count("login", "K1ALF") == 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(server.traffic().count("join_channel", "K1ALF") == 2, 10000);
        QCOMPARE(server.traffic().messages("join_channel", "K1ALF").last().value("channel_id").toString(),
                 WORLDWIDE_CHANNEL_ID);
        QVERIFY(listener.wait_for("station_list", lists_before + 1, lists_k1alf));
        QTRY_VERIFY_WITH_TIMEOUT(window.channels.dashboard_joined_channel_ids.contains(WORLDWIDE_CHANNEL_ID), 5000);

        window._force_quit = true;
        window.close();
    }

    // K1ALF leaves Worldwide with its JOIN switch while talking, and the window is then
    // too busy to handle anything for a while: the transmit thread, which the microphone
    // keeps feeding, sends nothing after the leave, and the floor is given back.
    void nothing_goes_on_air_after_the_channel_is_left()
    {
        TempSettings temp;
        temp.settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        DevServerThread server;
        QVERIFY(server.listening());
        FakePrompts prompts;
        const std::optional<DevSignIn> signed_in = sign_in_through_dialog(server, prompts);
        QVERIFY(signed_in);

        // The microphone delivers a frame every 20 ms by itself, on the transmit thread.
        FakeAudioBackend audio;
        const AudioDevice microphone = FakeAudioBackend::input("mic-1", QStringLiteral("Desk microphone"));
        audio.set_inputs({microphone}, microphone);
        audio.set_paced_capture_feed({[](int) { return sine_pcm(OPUS_FRAME_SAMPLES, 440.0, 8000.0); }, 20});
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = true;
        TarvexWindow window(signed_in->account, signed_in->session_token, services);
        QVERIFY(window.transmit_thread);
        window.show();
        QVERIFY(join_with_switch(window, WORLDWIDE_CHANNEL_ID));

        QPushButton* ptt = window.dashboard_ui.ptt_button;
        QTRY_VERIFY(ptt->isEnabled());
        QTest::mousePress(ptt, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.traffic().count("voice", "K1ALF") >= 5, 5000);

        QTest::mouseClick(join_switch(window, WORLDWIDE_CHANNEL_ID), Qt::LeftButton);
        QVERIFY(!window.channels.dashboard_joined_channel_ids.contains(WORLDWIDE_CHANNEL_ID));
        // The UI thread is held up as a busy machine holds it: the microphone goes on.
        QThread::msleep(300);
        QTRY_VERIFY_WITH_TIMEOUT(server.traffic().count("leave_channel", "K1ALF") == 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("ptt_stop", "K1ALF"), 1, 5000);
        const QStringList order = server.traffic().types("K1ALF");
        QCOMPARE(order.lastIndexOf(QStringLiteral("voice")) < order.indexOf(QStringLiteral("leave_channel")), true);
        // No channel is joined: nothing to talk on.
        QCOMPARE(ptt->property("pttState").toString(), QStringLiteral("disabled"));
        QTest::mouseRelease(ptt, Qt::LeftButton);
        window._force_quit = true;
        window.close();
    }

    // W2BRV saves a new description of his channel; K1ALF, joined to it in the window,
    // sees the channel card change without signing in again and without a message box.
    void a_channel_edit_reaches_the_other_members()
    {
        TempSettings temp;
        temp.settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        DevAccounts accounts = DevServerThread::test_accounts();
        accounts.set_channels(QJsonArray{QJsonObject{{"channel_id", "chn_brv_net"},
                                                     {"name", "Bravo Net"},
                                                     {"owner_callsign", "W2BRV"},
                                                     {"short_description", "The old text."}}});
        accounts.account_by_id("acct-k1alf")
            ->preferences.insert("dashboard_channel_ids", QJsonArray{WORLDWIDE_CHANNEL_ID, "chn_brv_net"});
        DevServerThread server(std::move(accounts));
        QVERIFY(server.listening());
        DEFAULT_PUBLIC_API_URL = server.api_url();
        DEFAULT_PUBLIC_SERVER = QStringLiteral("127.0.0.1");
        DEFAULT_SERVER_PORT = server.voice_port();

        FakePrompts prompts;
        LoginDialog dialog(&prompts);
        dialog.username->setText(QStringLiteral("k1alf"));
        dialog.password->setText(DevServerThread::TEST_PASSWORD);
        dialog.station_selector->setCurrentIndex(0);
        dialog.show();
        QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 10000);
        FakeAudioBackend audio;
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = true;
        TarvexWindow window(dialog.signed_in_account, dialog.session_token, services);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.connection.is_connected && window.channels._preferences_hydrated, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(join_switch(window, "chn_brv_net") && join_switch(window, "chn_brv_net")->isConnected(),
                                 5000);
        QTest::mouseClick(join_switch(window, "chn_brv_net"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.channels.dashboard_joined_channel_ids.contains("chn_brv_net"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window.dashboard_ui.transmitter_meta->text(), QString("The old text."), 5000);

        DevClient owner(server, "W2BRV");
        QVERIFY(owner.start());
        owner.wire().send_station_action(QStringLiteral("update_channel"),
                                         {{QStringLiteral("channel_id"), QStringLiteral("chn_brv_net")},
                                          {QStringLiteral("name"), QStringLiteral("Bravo Net")},
                                          {QStringLiteral("short_description"),
                                           QStringLiteral("Nets on Sunday at 18:00.")}});
        QVERIFY(owner.wait_for("channel_updated"));
        QTRY_COMPARE_WITH_TIMEOUT(window.dashboard_ui.transmitter_meta->text(), QString("Nets on Sunday at 18:00."),
                                  5000);
        QCOMPARE(prompts.count("information"), 0);

        window._force_quit = true;
        window.close();
    }

private:
    std::optional<DevSignInDefaults> defaults_;
};

TARVEX_TEST_MAIN(EndToEndWindowTest)
#include "tst_e2e_window.moc"
