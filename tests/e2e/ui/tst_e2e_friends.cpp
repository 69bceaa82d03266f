// Friends, user search and channel management between a real window and the
// development server, with a second station on the wire as the other side: every
// road a new user takes to befriend someone, chat with them in private, see their
// presence, part again, and open the editor of their own channel.
#include "channels/ui/channel_editor_dialog.h"
#include "channels/ui/search_users_dialog.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/json_writer.h"
#include "session/ui/login_dialog.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/dev_sign_in.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>
#include <optional>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Keeps the order of the records, so comparing the result with a list also checks the order. A
// record without a name gives an empty string and still counts as an entry.
QStringList names_of(const QVariantList& records)
{
    QStringList out;
    for (const QVariant& record : records) {
        out << record.toMap().value("name").toString();
    }
    return out;
}

// A station that is not an approved friend gives an empty string, which keeps "not a friend" apart
// from a friend whose status is "offline".
QString friend_status(const TarvexWindow& window, const QString& name)
{
    for (const QVariant& record : window.channels.approved_friends) {
        if (record.toMap().value("name").toString() == name) {
            return record.toMap().value("status").toString();
        }
    }
    return QString();
}

// Builds a predicate for DevClient::wait_for. The names are captured by value because the
// predicate is used after the argument is gone. The match is exact, order included, and an empty
// list matches a message with no friends.
DevClient::Match friends_are(const QStringList& names)
{
    return [names](const QVariantMap& data) { return names_of(data.value("friends").toList()) == names; };
}

// Compares the whole text and gives nullptr when no action has it, so a caller can also use it to
// tell which of two labels, such as "Add Friend" or "Friends", the menu carries.
QAction* action_named(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Finds the row by the callsign in column 0, since its position depends on the search results.
// Gives nullptr when the callsign is not listed or the cell holds something other than a push
// button.
QPushButton* button_in_row(SearchUsersDialog* dialog, const QString& callsign, int column)
{
    for (int row = 0; row < dialog->results_table->rowCount(); ++row) {
        if (dialog->results_table->item(row, 0)->text() == callsign) {
            return qobject_cast<QPushButton*>(dialog->results_table->cellWidget(row, column));
        }
    }
    return nullptr;
}

}  // namespace

// Each test builds its own server and window, and init() gives it new settings and prompts; the
// audio backend and the sign-in defaults are shared by all tests. Most checks come in pairs: what
// the window shows, and what the peer or the server's traffic log saw.
class EndToEndFriendsTest : public QObject {
    Q_OBJECT

private:
    std::optional<DevSignInDefaults> defaults_;
    std::unique_ptr<TempSettings> temp_;
    FakePrompts prompts_;
    FakeAudioBackend audio_;

    // K1ALF signed in through the sign-in dialog, with its window connected.
    std::unique_ptr<TarvexWindow> open_window(DevServerThread& server)
    {
        // Every test has its own server with its own addresses, so these globals are set again on
        // each call, before the dialog is created.
        DEFAULT_PUBLIC_API_URL = server.api_url();
        DEFAULT_PUBLIC_SERVER = QStringLiteral("127.0.0.1");
        DEFAULT_SERVER_PORT = server.voice_port();
        LoginDialog dialog(&prompts_);
        dialog.username->setText(QStringLiteral("k1alf"));
        dialog.password->setText(DevServerThread::TEST_PASSWORD);
        dialog.station_selector->setCurrentIndex(0);
        dialog.show();
        QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
        // The QTRY macros leave the function with a bare return, which does not fit one that
        // returns a pointer. So a timeout gives nullptr here and the calling test verifies the
        // result.
        if (!QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 10000)) {
            return nullptr;
        }
        WindowServices services = test::test_window_services();
        // The window is handed the addresses of members of this class, so it must not outlive the
        // test object.
        services.prompts = &prompts_;
        services.audio = &audio_;
        services.schedule_first_connection = true;
        auto window = std::make_unique<TarvexWindow>(dialog.signed_in_account, dialog.session_token, services);
        window->show();
        // Both flags are needed: the tests read friends and channels right after this, and a
        // connection alone does not mean the preferences have been applied.
        if (!QTest::qWaitFor([&] { return window->connection.is_connected && window->channels._preferences_hydrated; },
                             10000)) {
            return nullptr;
        }
        return window;
    }

    // Takes the caller's pointer by reference so that reset() destroys the window here, while the
    // server is still running. If a test returns early instead, the window still goes first,
    // because it is declared after the server.
    void close_window(std::unique_ptr<TarvexWindow>& window)
    {
        window->_force_quit = true;
        window->close();
        window.reset();
    }

private slots:
    void initTestCase()
    {
        defaults_.emplace();
    }

    void cleanupTestCase()
    {
        defaults_.reset();
    }

    void init()
    {
        temp_ = std::make_unique<TempSettings>();
        temp_->settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        // Assigning a new object drops queued answers, recorded calls and a run_dialog hook that a
        // failed test may have left behind. The address stays the same.
        prompts_ = FakePrompts();
    }

    void cleanup() { temp_.reset(); }

    // Search Users finds the other station, "Add Friend" reaches it, its acceptance makes
    // both friends, private chat runs both ways and the friend's presence follows it.
    void search_befriend_chat_and_presence()
    {
        DevServerThread server;
        QVERIFY(server.listening());
        auto window = open_window(server);
        QVERIFY(window);
        DevClient peer(server, QStringLiteral("W2BRV"));
        QVERIFY(peer.start());
        QVERIFY(window->channels.approved_friends.isEmpty());

        QStringList listed;
        QString status_after_request;
        // Called with the dialog while _open_user_search_dialog() is running. Each early return
        // leaves fewer than three entries in the list, so a failure inside the hook shows up in
        // the comparison after it.
        prompts_.run_dialog = [&](QDialog* opened) {
            auto* dialog = qobject_cast<SearchUsersDialog*>(opened);
            if (!dialog) {
                return int(QDialog::Rejected);
            }
            dialog->show();
            // The results arrive from the server, so the rows are waited for. The two expected are
            // the stations other than the signed-in one.
            if (!QTest::qWaitFor([&] { return dialog->results_table->rowCount() == 2; }, 5000)) {
                return int(QDialog::Rejected);
            }
            for (int row = 0; row < dialog->results_table->rowCount(); ++row) {
                listed << dialog->results_table->item(row, 0)->text();
            }
            // Column 3 holds the private chat button and column 4 the friend button. Between
            // stations that are not friends yet, the first has to be disabled and the second has
            // to offer "Add Friend".
            QPushButton* chat = button_in_row(dialog, QStringLiteral("W2BRV"), 3);
            QPushButton* befriend = button_in_row(dialog, QStringLiteral("W2BRV"), 4);
            if (!chat || chat->isEnabled() || !befriend || befriend->text() != QLatin1String("Add Friend")) {
                return int(QDialog::Rejected);
            }
            QTest::mouseClick(befriend, Qt::LeftButton);
            // Read straight after the click, before the new search can replace the text.
            status_after_request = dialog->status_label->text();
            // Searching again shows what the server now knows.
            QTest::keyClicks(dialog->query, QStringLiteral("bravo"));
            (void)QTest::qWaitFor([&] { return dialog->results_table->rowCount() == 1; }, 5000);
            // Looked up again, because the second search may have replaced the row and its
            // buttons. A missing button adds an empty string, so the comparison below reports it
            // instead of a crash.
            QPushButton* after = button_in_row(dialog, QStringLiteral("W2BRV"), 4);
            listed << (after ? after->text() : QString());
            dialog->accept();
            return dialog->result();
        };
        window->_open_user_search_dialog();
        prompts_.run_dialog = nullptr;
        // The first two entries are the callsigns of the first search in table order; the third is
        // the label of W2BRV's friend button after the second search.
        QCOMPARE(listed, (QStringList{"N3CHZ", "W2BRV", "Request Sent"}));
        QCOMPARE(status_after_request, QStringLiteral("Friend request sent to W2BRV."));
        QVERIFY(window->channels.active_user_search_dialog.isNull());

        // The other side gets the request and accepts it.
        QVERIFY(peer.wait_for("friend_request"));
        // The peer needs the id from this message to answer the request.
        const QVariantMap request = peer.data_of("friend_request").first().value("request").toMap();
        QCOMPARE(request.value("name").toString(), QStringLiteral("K1ALF"));
        QVERIFY(peer.wire()
                    .send_station_action(QStringLiteral("friend_response"),
                                         JsonObject{{QStringLiteral("request_id"), request.value("request_id").toString()},
                                                    {QStringLiteral("accepted"), true}})
                    .sent());
        QVERIFY(peer.wait_for("friend_state", 1, friends_are({"K1ALF"})));
        // Only the friend list is waited for. The next two checks run at once, so the sent request
        // must be gone and the status known by the time the friend appears.
        QTRY_COMPARE_WITH_TIMEOUT(names_of(window->channels.approved_friends), QStringList{"W2BRV"}, 5000);
        QVERIFY(window->channels.sent_friend_requests.isEmpty());
        QCOMPARE(friend_status(*window, "W2BRV"), QStringLiteral("available"));

        // Private chat, both ways.
        window->_start_friend_chat(QStringLiteral("W2BRV"));
        window->dashboard_ui.chat_input->setText(QStringLiteral("Hello Bravo"));
        window->_send_chat();
        QVERIFY(peer.wait_for("private_chat", 1, DevClient::field_is("text", "Hello Bravo")));
        QCOMPARE(peer.data_of("private_chat").first().value("station").toString(), QStringLiteral("K1ALF"));
        QVERIFY(peer.wire().send_private_chat(QStringLiteral("K1ALF"), QStringLiteral("73 Alice")));
        // The lambda is called anew on each poll. It looks through all values of an entry, so it
        // does not depend on the key that holds the text.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QVariant& entry : window->social.private_conversations.value("W2BRV")) {
                    if (entry.toMap().values().contains(QStringLiteral("73 Alice"))) {
                        return true;
                    }
                }
                return false;
            }(),
            5000);

        // Presence: busy, then gone.
        QVERIFY(peer.wire().send_station_action(QStringLiteral("presence_update"),
                                                JsonObject{{QStringLiteral("station_type"), QStringLiteral("internet")},
                                                           {QStringLiteral("status"), QStringLiteral("busy")}})
                    .sent());
        QTRY_COMPARE_WITH_TIMEOUT(friend_status(*window, "W2BRV"), QStringLiteral("busy"), 5000);
        // The server drops the connection without the peer announcing anything. The expected
        // "offline" also proves the friendship survives, since a removed friend would give an
        // empty string.
        server.cut(QStringLiteral("W2BRV"));
        QTRY_COMPARE_WITH_TIMEOUT(friend_status(*window, "W2BRV"), QStringLiteral("offline"), 5000);
        QCOMPARE(prompts_.count("warning") + prompts_.count("critical"), 0);
        close_window(window);
    }

    // The station menu's "Add Friend" reaches the other station; a denial leaves none;
    // a request from the other side is accepted in the FRIENDS tab, which makes private
    // chat available; "Delete Friend" parts them on both sides.
    void station_menu_friends_tab_and_deleting()
    {
        DevServerThread server;
        QVERIFY(server.listening());
        auto window = open_window(server);
        QVERIFY(window);
        DevClient peer(server, QStringLiteral("W2BRV"));
        QVERIFY(peer.start());
        QVERIFY(peer.join(WORLDWIDE_CHANNEL_ID));

        // No parent is passed, so the menu belongs to the test and the unique_ptr deletes it.
        std::unique_ptr<QMenu> menu(window->_station_context_menu(QStringLiteral("W2BRV"), nullptr));
        QVERIFY(menu);
        QAction* add = action_named(menu.get(), QStringLiteral("Add Friend"));
        QVERIFY(add && add->isEnabled());
        QVERIFY(!action_named(menu.get(), QStringLiteral("Send Private Chat"))->isEnabled());
        add->trigger();
        QVERIFY(peer.wait_for("friend_request"));
        QString id = peer.data_of("friend_request").last().value("request").toMap().value("request_id").toString();
        // The request has to show up as sent before the peer denies it; otherwise the wait for an
        // empty list below could succeed before there was anything to remove.
        QTRY_COMPARE_WITH_TIMEOUT(names_of(window->channels.sent_friend_requests), QStringList{"W2BRV"}, 5000);
        peer.wire().send_station_action(QStringLiteral("friend_response"),
                                        JsonObject{{QStringLiteral("request_id"), id}, {QStringLiteral("accepted"), false}});
        QTRY_VERIFY_WITH_TIMEOUT(window->channels.sent_friend_requests.isEmpty(), 5000);
        // A new menu is built after each change and checked in place of the old one, which was
        // made from the earlier state.
        menu.reset(window->_station_context_menu(QStringLiteral("W2BRV"), nullptr));
        QVERIFY(action_named(menu.get(), QStringLiteral("Add Friend")));

        // Asked by the other side: Accept in the FRIENDS tab.
        peer.wire().send_station_action(QStringLiteral("friend_request"),
                                        JsonObject{{QStringLiteral("callsign"), QStringLiteral("K1ALF")}});
        QTRY_COMPARE_WITH_TIMEOUT(names_of(window->channels.pending_friend_requests), QStringList{"W2BRV"}, 5000);
        window->_set_dashboard_tab(QStringLiteral("FRIENDS"));
        QPushButton* accept = nullptr;
        // The assignment sits inside the polled expression, so the search is repeated until the
        // button exists and the pointer is set when the wait ends.
        QTRY_VERIFY_WITH_TIMEOUT((accept = window->findChild<QPushButton*>(QStringLiteral("FriendAcceptButton"))), 5000);
        QTest::mouseClick(accept, Qt::LeftButton);
        QVERIFY(peer.wait_for("friend_state", 1, friends_are({"K1ALF"})));
        QTRY_COMPARE_WITH_TIMEOUT(names_of(window->channels.approved_friends), QStringList{"W2BRV"}, 5000);
        QVERIFY(window->channels.pending_friend_requests.isEmpty());
        menu.reset(window->_station_context_menu(QStringLiteral("W2BRV"), nullptr));
        QVERIFY(action_named(menu.get(), QStringLiteral("Friends")));
        QVERIFY(action_named(menu.get(), QStringLiteral("Send Private Chat"))->isEnabled());

        // "Delete Friend" from the friend row's menu.
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        // The FRIENDS tab uses the same table widget as the channels, so one row here means the
        // one friend. The row must exist before its rectangle is taken, because an invalid index
        // has none.
        QTRY_VERIFY_WITH_TIMEOUT(table->model()->rowCount() == 1, 5000);
        // visualRect() gives viewport coordinates, and the centre of the row is what stands in for
        // the place of a right click.
        const QPoint row_point = table->visualRect(table->model()->index(0, 0)).center();
        menu.reset(window->_friend_context_menu(row_point, nullptr));
        QVERIFY(menu);
        QAction* remove = action_named(menu.get(), QStringLiteral("Delete Friend"));
        QVERIFY(remove);
        // Queued before the trigger, because the confirmation is asked while the action is being
        // handled.
        prompts_.question_answers.enqueue(true);
        remove->trigger();
        QVERIFY(peer.wait_for("friend_state", 1, friends_are({})));
        QTRY_VERIFY_WITH_TIMEOUT(window->channels.approved_friends.isEmpty(), 5000);
        QCOMPARE(prompts_.count("warning") + prompts_.count("critical"), 0);
        close_window(window);
    }

    // The owner finds its channel under MY CHANNELS; Edit opens the editor, which shows
    // the server's management state; saving reaches the server and comes back.
    void owner_opens_and_saves_the_channel_editor()
    {
        // The channel is put into the accounts before they are moved into the server, so the owner
        // already has it at sign-in.
        DevAccounts accounts = DevServerThread::test_accounts();
        accounts.set_channels(QJsonArray{QJsonObject{{"channel_id", "chn_alf_net"},
                                                     {"channel_number", 100200},
                                                     {"name", "Alf Net"},
                                                     {"owner_callsign", "K1ALF"},
                                                     {"short_description", "Alice's channel."}}});
        DevServerThread server(std::move(accounts));
        QVERIFY(server.listening());
        auto window = open_window(server);
        QVERIFY(window);

        window->_set_dashboard_tab(QStringLiteral("MY CHANNELS"));
        QPushButton* edit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Buttons with this object name serve several purposes, so the mode and the
                // channel id pick out the right one. The pointer found is kept for the click
                // below.
                for (auto* button : window->findChildren<QPushButton*>(QStringLiteral("ChannelJoinButton"))) {
                    if (button->property("mode") == "edit" && button->property("channel_id") == "chn_alf_net") {
                        edit = button;
                    }
                }
                return edit != nullptr;
            }(),
            5000);
        QString role;
        QStringList staff;
        prompts_.run_dialog = [&](QDialog* opened) {
            auto* editor = qobject_cast<CreateChannelDialog*>(opened);
            if (!editor) {
                return int(QDialog::Rejected);
            }
            editor->show();
            (void)QTest::qWaitFor([&] { return editor->channel_role.has_value(); }, 5000);
            // The role stays unset until the management state arrives. After a timeout value_or()
            // gives an empty string, which fails the comparison with "owner" instead of reading an
            // empty optional.
            role = editor->channel_role.value_or(QString());
            for (int row = 0; row < editor->staff_list->count(); ++row) {
                staff << editor->staff_list->item(row)->text();
            }
            // Changed only after the wait above, so the server's state arriving in the editor does
            // not overwrite the new text.
            editor->short_description_input->setPlainText(QStringLiteral("Alice's renamed channel."));
            QTest::mouseClick(editor->save_button, Qt::LeftButton);
            return editor->result();
        };
        QTest::mouseClick(edit, Qt::LeftButton);
        prompts_.run_dialog = nullptr;
        QCOMPARE(role, QStringLiteral("owner"));
        // Also guards the next line: first() must not be called on an empty list, and a failed
        // comparison leaves the test here.
        QCOMPARE(staff.size(), 1);
        QVERIFY2(staff.first().contains("K1ALF"), qPrintable(staff.first()));
        QTRY_COMPARE_WITH_TIMEOUT(server.traffic().count("update_channel", "K1ALF"), 1, 5000);
        // The message is the sign that the save was confirmed, and having one recorded call makes
        // last() on the next line valid.
        QTRY_COMPARE_WITH_TIMEOUT(prompts_.count("information"), 1, 5000);
        QCOMPARE(prompts_.calls.last().text, QStringLiteral("Channel changes were saved."));
        // Stays empty if the channel is no longer listed, so a lost channel fails the comparison
        // too. There is no wait here: the window's list must already hold the new text once the
        // confirmation has been shown.
        QString description;
        for (const QVariant& record : window->server.available_channels) {
            if (record.toMap().value("channel_id") == "chn_alf_net") {
                description = record.toMap().value("short_description").toString();
            }
        }
        QCOMPARE(description, QStringLiteral("Alice's renamed channel."));
        QCOMPARE(prompts_.count("warning") + prompts_.count("critical"), 0);
        close_window(window);
    }
};

TARVEX_TEST_MAIN(EndToEndFriendsTest)
#include "tst_e2e_friends.moc"
