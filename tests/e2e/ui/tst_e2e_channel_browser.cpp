// A new user whose Dashboard list on the server is empty: the Dashboard shows no
// channel, the channel browser lists every channel the server has, and a channel added
// from it lands on the Dashboard (and back on the server) where it can be joined.
#include "channels/ui/add_channel_dialog.h"
#include "channels/ui/channel_join_toggle.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/login_dialog.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/dev_sign_in.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/join_switch.h"
#include "support/ui/test_window_services.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <optional>

using namespace tarvex;
using namespace tarvex::test;

namespace {
// The Dashboard list of the last update_client_preferences the server got from K1ALF.
QSet<QString> last_dashboard_sent(DevServerThread& server)
{
    // The ids come back as a set, so callers compare content and not order. The result is empty
    // both when no such message has arrived and when the last one carried an empty list, so
    // polling for a non-empty set works from the start.
    const QList<QJsonObject> sent = server.traffic().messages("update_client_preferences", "K1ALF");
    QSet<QString> ids;
    if (!sent.isEmpty()) {
        for (const QJsonValue& id : sent.last().value("dashboard_channel_ids").toArray()) {
            ids.insert(id.toString());
        }
    }
    return ids;
}
}  // namespace

// One long scenario in a single test function: sign in, check the empty Dashboard, add two
// channels through the browser, then join one. Each stage builds on the state left by the stage
// before it, so the order matters.
class EndToEndChannelBrowserTest : public QObject {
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

    void empty_dashboard_reaches_every_channel()
    {
        TempSettings temp;
        temp.settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        DevServerThread server;
        QVERIFY(server.listening());
        // The account is changed before the sign-in below, so the window's first preferences
        // already carry the empty list. The key is present with an empty array, not left out.
        server.run([](DevServer& dev) {
            dev.accounts().account_by_id(QStringLiteral("acct-k1alf"))->preferences =
                QJsonObject{{"dashboard_channel_ids", QJsonArray{}}};
        });
        QStringList server_ids;
        // The lambda fills a local by reference and the next line reads it, so this relies on
        // run() finishing the lambda before it returns.
        server.run([&server_ids](DevServer& dev) {
            for (const QJsonValue& record : dev.voice().channels().channel_list_message().value("channels").toArray()) {
                server_ids << record.toObject().value("channel_id").toString();
            }
        });
        // Pinning the number keeps the later comparisons from passing on two empty lists.
        QCOMPARE(server_ids.size(), 5);
        // The sign-in and the window are pointed at the test server through these globals, so they
        // are set before the dialog exists.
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
        // Being connected is not enough: before the preferences are in, the emptiness check below
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(window.connection.is_connected && window.channels._preferences_hydrated, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window.server.available_channels.size(), server_ids.size(), 5000);

        // Nothing on the Dashboard: not even the system channels.
        QVERIFY(window.channels.dashboard_channel_ids.isEmpty());
        QCOMPARE(join_switch(window, WORLDWIDE_CHANNEL_ID), nullptr);
        QCOMPARE(join_switch(window, AUDIO_TEST_CHANNEL_ID), nullptr);

        // "Search Channels" lists every channel of the server; add DX Window and Worldwide.
        window._set_dashboard_tab(QStringLiteral("MY CHANNELS"));
        QPushButton* search = window.dashboard_ui.dashboard_add_channel_button;
        QVERIFY(search->isVisible());
        QStringList listed;
        // One answer for each of the two additions below, queued ahead because the questions come
        // up while the click on the search button is still being handled.
        prompts.question_answers.enqueue(true);
        prompts.question_answers.enqueue(true);
        // Stands in for running the dialog: it drives the browser and returns its result code. A
        // dialog of another type is rejected, which leaves the list empty and fails the
        // comparisons after the click.
        prompts.run_dialog = [&](QDialog* opened) {
            auto* browser = qobject_cast<AddChannelDialog*>(opened);
            if (!browser) {
                return int(QDialog::Rejected);
            }
            browser->show();
            const QAbstractItemModel* rows = browser->results_table->model();
            for (int row = 0; row < rows->rowCount(); ++row) {
                listed << rows->index(row, 1).data(Qt::UserRole).toMap().value("channel_id").toString();
            }
            QTest::keyClicks(browser->search_field, QStringLiteral("dx win"));
            // Adding only when the filter leaves a single row avoids picking a wrong channel. If
            // the filter fails, nothing is added here and the count of two questions further down
            // does not hold.
            if (rows->rowCount() == 1) {
                QTest::mouseClick(browser->add_button, Qt::LeftButton);
            }
            // The filter has to go first, otherwise row 0 would be the filtered match and not
            // Worldwide.
            browser->search_field->clear();
            browser->results_table->setCurrentIndex(rows->index(0, 1));  // Worldwide, always on top
            QTest::mouseClick(browser->add_button, Qt::LeftButton);
            QTest::mouseClick(browser->close_button, Qt::LeftButton);
            return browser->result();
        };
        QTest::mouseClick(search, Qt::LeftButton);
        // The hook captures locals by reference, so it is dropped as soon as the dialog is done.
        prompts.run_dialog = nullptr;
        // The sets ignore order and repeats, so the size is compared as well: five server ids
        // listed with one of them twice give equal sets, but 6 against 5 entries.
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()), QSet<QString>(server_ids.cbegin(), server_ids.cend()));
        QCOMPARE(listed.size(), server_ids.size());
        QCOMPARE(listed.mid(0, 2), (QStringList{WORLDWIDE_CHANNEL_ID, AUDIO_TEST_CHANNEL_ID}));
        QCOMPARE(prompts.count("question"), 2);
        QCOMPARE(window.channels.dashboard_channel_ids,
                 (QSet<QString>{QStringLiteral("chn_dx_window"), WORLDWIDE_CHANNEL_ID}));
        QCOMPARE(window.channels.dashboard_active_tab, QStringLiteral("CHANNEL"));

        // The server keeps the new list.
        const QSet<QString> added{QStringLiteral("chn_dx_window"), WORLDWIDE_CHANNEL_ID};
        // Polled because the message travels to the server on its own time. An earlier update may
        // hold just the first added channel; the wait goes on until the newest one holds both.
        QTRY_COMPARE_WITH_TIMEOUT(last_dashboard_sent(server), added, 5000);

        // On the Dashboard, the added channel joins.
        QTRY_VERIFY_WITH_TIMEOUT(join_switch(window, QStringLiteral("chn_dx_window"))
                                     && join_switch(window, QStringLiteral("chn_dx_window"))->isConnected(),
                                 5000);
        QVERIFY(join_switch(window, WORLDWIDE_CHANNEL_ID));
        QTest::mouseClick(join_switch(window, QStringLiteral("chn_dx_window")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("join_channel", "K1ALF"), 1, 5000);
        QCOMPARE(server.traffic().messages("join_channel", "K1ALF").last().value("channel_id").toString(),
                 QStringLiteral("chn_dx_window"));
        // The request reaching the server is one half; this waits for the window to record the
        // channel as joined.
        QTRY_VERIFY_WITH_TIMEOUT(window.channels.dashboard_joined_channel_ids.contains(QStringLiteral("chn_dx_window")),
                                 5000);
        QCOMPARE(prompts.count("warning") + prompts.count("critical"), 0);

        // Set before close() so the flag is already in place when the window handles the close.
        window._force_quit = true;
        window.close();
    }

private:
    std::optional<DevSignInDefaults> defaults_;
};

TARVEX_TEST_MAIN(EndToEndChannelBrowserTest)
#include "tst_e2e_channel_browser.moc"
