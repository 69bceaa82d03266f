// Counts and states that must follow what happens, on the real window signed in through
// the dialog against the development server, with a second station on the wire: the
// bell after a friend request is accepted, the Group Chat mark while the private chat is
// shown, the connection card while it counts down to a reconnect, and the CHANNELS tab of
// a link identity whose account owns a channel.
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/json_writer.h"
#include "session/session_keys.h"
#include "session/ui/login_dialog.h"
#include "social/ui/chat_text.h"
#include "social/ui/chat_widgets.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/dev_sign_in.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/painted_text.h"
#include "support/ui/test_window_services.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"
#include "window/connection_rules.h"
#include "window/ui/window_shell.h"

#include <QComboBox>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <optional>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The digits the bell paints: its count, or nothing.
QString painted_count(QToolButton* bell)
{
    QString digits;
    for (const QChar c : painted_texts(bell).join(QString())) {
        if (c.isDigit()) {
            digits += c;
        }
    }
    return digits;
}

// Every widget of the sidebar with its place in the sidebar.
QMap<QString, QRect> sidebar_geometry(QWidget* sidebar)
{
    QMap<QString, QRect> out;
    int n = 0;
    for (QWidget* child : sidebar->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(sidebar)) {
            continue;
        }
        const QString name = QStringLiteral("%1 %2 #%3")
                                 .arg(QString::fromLatin1(child->metaObject()->className()), child->objectName())
                                 .arg(n++);
        out.insert(name, QRect(child->mapTo(sidebar, QPoint(0, 0)), child->size()));
    }
    return out;
}

}  // namespace

class EndToEndCountsTest : public QObject {
    Q_OBJECT

private:
    std::optional<DevSignInDefaults> defaults_;
    std::unique_ptr<TempSettings> temp_;
    FakePrompts prompts_;
    FakeAudioBackend audio_;

    // K1ALF signed in through the dialog as the station of `role_index` in its station
    // choice (0 personal, 1 link), with its window shown at `size` and connected.
    std::unique_ptr<TarvexWindow> open_window(DevServerThread& server, int role_index = 0,
                                              QSize size = QSize(1280, 800))
    {
        const std::optional<DevSignIn> signed_in =
            sign_in_through_dialog(server, prompts_, QStringLiteral("k1alf"), 10000, role_index);
        if (!signed_in) {
            return nullptr;
        }
        WindowServices services = test::test_window_services();
        services.prompts = &prompts_;
        services.audio = &audio_;
        services.schedule_first_connection = true;
        auto window = std::make_unique<TarvexWindow>(signed_in->account, signed_in->session_token, services);
        window->resize(size);
        window->show();
        if (!QTest::qWaitFor([&] { return window->connection.is_connected && window->channels._preferences_hydrated; },
                             10000)) {
            return nullptr;
        }
        return window;
    }

    static void close_window(std::unique_ptr<TarvexWindow>& window)
    {
        window->_force_quit = true;
        window->close();
        window.reset();
    }

    static void click_tab(TarvexWindow& window, const QString& key)
    {
        QAbstractButton* tab = window.dashboard_ui.dashboard_tab_buttons.value(key);
        QVERIFY(tab);
        QTest::mouseClick(tab, Qt::LeftButton);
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
        prompts_ = FakePrompts();
    }

    void cleanup() { temp_.reset(); }

    // A request counts on the bell while it waits; accepted in the FRIENDS tab it stays in
    // the centre's list, but the bell no longer counts it.
    void bell_stops_counting_an_accepted_request()
    {
        DevServerThread server;
        QVERIFY(server.listening());
        auto window = open_window(server);
        QVERIFY(window);
        QToolButton* bell = window->shell_ui.notification_bell;
        QCOMPARE(painted_count(bell), QString());
        DevClient peer(server, QStringLiteral("W2BRV"));
        QVERIFY(peer.start());

        peer.wire().send_station_action(QStringLiteral("friend_request"),
                                        JsonObject{{QStringLiteral("callsign"), QStringLiteral("K1ALF")}});
        QTRY_COMPARE_WITH_TIMEOUT(painted_count(bell), QString("1"), 5000);
        QVERIFY(bell->property("unread").toBool());

        click_tab(*window, QStringLiteral("FRIENDS"));
        QPushButton* accept = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((accept = window->findChild<QPushButton*>(QStringLiteral("FriendAcceptButton"))), 5000);
        QTest::mouseClick(accept, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window->channels.pending_friend_requests.isEmpty()
                                     && !window->channels.approved_friends.isEmpty(),
                                 5000);
        QCOMPARE(painted_count(bell), QString());
        QVERIFY(!bell->property("unread").toBool());
        QCOMPARE(window->social.notifications.size(), 1);  // still listed until cleared

        // The centre draws it as read too; a new request counts again.
        QStringList titles;
        prompts_.run_dialog = [&](QDialog* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("NotificationItemTitle"))) {
                titles << label->text();
            }
            return int(QDialog::Rejected);
        };
        QTest::mouseClick(bell, Qt::LeftButton);
        prompts_.run_dialog = nullptr;
        QCOMPARE(titles, QStringList{"New friend request"});
        DevClient third(server, QStringLiteral("N3CHZ"));
        QVERIFY(third.start());
        third.wire().send_station_action(QStringLiteral("friend_request"),
                                         JsonObject{{QStringLiteral("callsign"), QStringLiteral("K1ALF")}});
        QTRY_COMPARE_WITH_TIMEOUT(painted_count(bell), QString("1"), 5000);
        close_window(window);
    }

    // A group line arriving while the Private Chat tab is shown marks the Group Chat tab;
    // choosing the group tab shows the line and takes the mark away.
    void group_line_marks_the_group_tab_while_private_chat_is_shown()
    {
        DevServerThread server;
        QVERIFY(server.listening());
        auto window = open_window(server);
        QVERIFY(window);
        QVERIFY(join_with_switch(*window, WORLDWIDE_CHANNEL_ID));
        DevClient peer(server, QStringLiteral("W2BRV"));
        QVERIFY(peer.start());
        QVERIFY(peer.join(WORLDWIDE_CHANNEL_ID));

        QPushButton* group = window->dashboard_ui.group_chat_tab;
        QPushButton* other = window->dashboard_ui.private_chat_tab;
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(other->isChecked());
        QVERIFY(peer.wire().send_chat(QStringLiteral("CQ from Bravo")));
        QTRY_VERIFY_WITH_TIMEOUT(painted_texts(group).join(QString()).contains(QStringLiteral("\u2022")), 5000);
        QCOMPARE(group->text(), QString("Group Chat  \u2022"));

        QTest::mouseClick(group, Qt::LeftButton);
        QCOMPARE(painted_texts(group).join(QString()), QString("Group Chat"));
        QStringList shown;
        for (QWidget* line : window->social.chat_bubbles) {
            if (auto* bubble = qobject_cast<ChatBubble*>(line)) {
                shown << bubble->body_label()->text();
            }
        }
        QVERIFY2(shown.contains(QStringLiteral("CQ from Bravo")), qPrintable(shown.join(" | ")));
        close_window(window);
    }

    // At 900 x 600 the connection card counts down to a reconnect on the local server's
    // profile without moving anything in the sidebar; the whole text stays readable.
    void reconnect_countdown_leaves_the_sidebar_in_place()
    {
        temp_->settings()->setValue(keys::SERVER_PROFILE, QStringLiteral("local"));
        DevServerThread server;
        QVERIFY(server.listening());
        auto window = open_window(server, 0, QSize(900, 600));
        QVERIFY(window);
        QLabel* status = window->shell_ui.sidebar_server;
        QTRY_COMPARE(status->text(), QString("Local Server - Connected"));
        auto* sidebar = window->findChild<QFrame*>(QStringLiteral("Sidebar"));
        QVERIFY(sidebar);
        QCoreApplication::sendPostedEvents();
        const QMap<QString, QRect> before = sidebar_geometry(sidebar);

        server.cut(QStringLiteral("K1ALF"));
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Local Server - Reconnecting in ")), 5000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(sidebar_geometry(sidebar), before);
        const QString painted = painted_texts(status).join(QLatin1Char(' '));
        QVERIFY2(painted.simplified() == status->text() || status->toolTip() == status->text(), qPrintable(painted));
        close_window(window);
    }

    // A link identity's CHANNELS tab: the notice where the table would be, "Search
    // Channels" without "+ Create Channel", and a card that never says the account owns
    // no channel, before an over on the joined channel or after it.
    void link_identity_channels_tab()
    {
        DevAccounts accounts = DevServerThread::test_accounts();
        accounts.set_channels(QJsonArray{QJsonObject{{"channel_id", "chn_alf_net"},
                                                     {"channel_number", 100200},
                                                     {"name", "Alf Net"},
                                                     {"owner_callsign", "K1ALF"}}});
        DevServerThread server(std::move(accounts));
        QVERIFY(server.listening());
        auto window = open_window(server, 1);
        QVERIFY(window);
        QCOMPARE(window->identity.active_station_callsign, QString("K1ALF-L"));
        QVERIFY(join_with_switch(*window, WORLDWIDE_CHANNEL_ID));
        DashboardWidgets& d = window->dashboard_ui;

        click_tab(*window, QStringLiteral("MY CHANNELS"));
        QVERIFY(d.dashboard_identity_channel_notice->isVisible());
        QVERIFY(!d.dashboard_channels_table->isVisible());
        QVERIFY(d.dashboard_add_channel_button->isVisible());
        QVERIFY(!d.dashboard_create_channel_button->isVisible());
        // The row of buttons keeps its own height and the notice follows right under it;
        // neither spreads into the room the table leaves.
        // Laid out anew for the hidden table first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QCOMPARE(d.dashboard_channel_actions->height(), d.dashboard_channel_actions->sizeHint().height());
        const int gap = d.dashboard_identity_channel_notice->geometry().top() - d.dashboard_channel_actions->geometry().bottom();
        QVERIFY2(gap >= 0 && gap <= 12, qPrintable(QString::number(gap)));
        QVERIFY(d.dashboard_identity_channel_notice->height()
                <= d.dashboard_identity_channel_notice->heightForWidth(d.dashboard_identity_channel_notice->width()));
        auto card = [&] {
            QStringList shown;
            for (QLabel* label : {d.transmitter_label, d.transmitter_detail, d.transmitter_meta, d.transmitter_notes}) {
                if (label->isVisible()) {
                    shown << label->text();
                }
            }
            return shown;
        };
        const QStringList quiet{"Description: Managed from your personal identity"};
        QCOMPARE(card(), quiet);

        // Another station takes the floor on the joined channel and lets it go.
        DevClient peer(server, QStringLiteral("W2BRV"));
        QVERIFY(peer.start());
        QVERIFY(peer.join(WORLDWIDE_CHANNEL_ID));
        peer.wire().send_ptt(true);
        QTRY_COMPARE_WITH_TIMEOUT(d.transmitter_label->text(), QString("W2BRV is transmitting"), 5000);
        QVERIFY(d.transmitter_label->isVisible());
        peer.wire().send_ptt(false);
        QTRY_COMPARE_WITH_TIMEOUT(d.transmitter_label->text(), QString("Channel idle"), 5000);
        QCOMPARE(card(), quiet);
        close_window(window);
    }
};

TARVEX_TEST_MAIN(EndToEndCountsTest)
#include "tst_e2e_counts.moc"
