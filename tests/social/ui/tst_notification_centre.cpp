// The bell and the notification centre on a real window offscreen: the centre is run
// for real and driven from zero-delay single shots on the active modal dialog; the
// invitation prompts and the question box are the fake prompts'; answers go to the
// loopback server.
#include "session/ui_scale.h"
#include "support/test_main.h"
#include "support/ui/channel_window_fixture.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace tarvex;

namespace {
// The bell alone means nothing is unread; otherwise two blanks and the count follow, as in "  2"
// for two entries.
const QString kBell = QStringLiteral("\U0001F514");

using Step = std::function<void(QDialog*)>;

// Compares the whole label and returns the first match, or null when there is none.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (auto* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// What a test keeps of one drawn card. The values are copied out because the widgets go away with
// the dialog.
struct Card {
    QString title;
    QString message;
    bool unread = false;
    bool plain = false;
};

QList<Card> cards_of(QDialog* dialog)
{
    QList<Card> out;
    for (auto* frame : dialog->findChildren<QFrame*>("NotificationCard")) {
        Card card;
        card.unread = frame->property("unread").toBool();
        const auto labels = frame->findChildren<QLabel*>();
        // Starts true and is and-ed with every label, so a single label in another format clears
        // it. Qt's default, AutoText, could draw a server's "<b>" as markup.
        card.plain = true;
        for (QLabel* label : labels) {
            card.plain = card.plain && label->textFormat() == Qt::PlainText;
            if (label->objectName() == "NotificationItemTitle") {
                card.title = label->text();
            } else {
                // Any label not named as the title is taken as the message; with several, the last
                // one wins.
                card.message = label->text();
            }
        }
        out << card;
    }
    return out;
}
}  // namespace

// Tests post events as the server would, then drive the real centre through run_centre, which
// hands each dialog shown the next step. What the window sent is read back from the loopback
// server with sent_since. QObject has to be the first base, as moc requires.
class NotificationCentreTest : public QObject, public test::ChannelWindowFixture {
    Q_OBJECT

private:
    // Adds up over all run_centre calls of one test; init sets it back to 0.
    int centres_shown = 0;
    int most_centres_at_once = 0;

    // Events can be posted without a connection, so only tests that look at sent answers go
    // online.
    void open(bool online = true)
    {
        make_window(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}});
        if (online) {
            QVERIFY(go_online());
        }
    }

    // Queues the event and processes it at once, so its effect on the bell and the lists is there
    // when this returns.
    void post(const QString& type, const QVariant& data)
    {
        window->events->put(ClientEvent{type, data});
        window->_process_network_events();
    }

    QString bell() const { return window->shell_ui.notification_bell->text(); }

    // Opens the centre and runs one step on each centre shown, in turn; a centre shown
    // with no step left is closed.
    void run_centre(QList<Step> steps)
    {
        // The callback stays in prompts after this function returns, and each centre must take its
        // step from the same list, so the list is shared instead of being a captured local.
        auto remaining = std::make_shared<QList<Step>>(steps);
        prompts.run_dialog = [this, remaining](QDialog* dialog) {
            ++centres_shown;
            Step step = remaining->isEmpty() ? Step([](QDialog* d) { d->reject(); }) : remaining->takeFirst();
            // exec() below blocks in its own event loop, so the step has to be scheduled before
            // it. The zero-delay timer fires once that loop runs, and with dialog as its context
            // it is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, dialog, [this, dialog, step] {
                QVERIFY(QApplication::activeModalWidget() == dialog);
                int visible = 0;
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    // Every visible top-level window with the centre's title adds 1, so a centre
                    // opened over one that is still showing would give 2.
                    visible += w->isVisible() && w->windowTitle() == "Tarvex Notifications";
                }
                most_centres_at_once = std::max(most_centres_at_once, visible);
                step(dialog);
            });
            return dialog->exec();
        };
        window->_show_notification_center();
    }

    // Returns the raw lines of one type that reached the server from index from on. The marker
    // goes out last on the same connection, so once it has arrived, everything the window sent
    // earlier has arrived too; this is what lets a test prove that nothing was sent.
    QStringList sent_since(int from, const QString& type)
    {
        // This call's own marker: an earlier one is already there.
        const int markers = wire->voice.count("test_marker");
        window->client->send_station_action("test_marker");
        if (!wire->voice.wait_for_message("test_marker", markers + 1)) {
            // A text that matches no expected result, so a timeout fails both the empty checks and
            // the comparisons.
            return {"no marker"};
        }
        QStringList out;
        const QList<QByteArray> lines = wire->voice.lines();
        for (int i = from; i < lines.size(); ++i) {
            if (QJsonDocument::fromJson(lines.at(i)).object().value("type").toString() == type) {
                out << QString::fromUtf8(lines.at(i));
            }
        }
        return out;
    }

    // Take this before the action under test and pass it to sent_since. Lines of other types that
    // arrive late do no harm, as they are filtered out there.
    int lines_now() const { return static_cast<int>(wire->voice.lines().size()); }

private slots:
    void init()
    {
        set_up();
        centres_shown = 0;
        most_centres_at_once = 0;
    }

    void cleanup() { tear_down(); }

    void empty_sources_give_an_empty_centre()
    {
        open(false);
        QCOMPARE(bell(), kBell);
        QString empty_text;
        QString title;
        QSize size;
        // Everything is read inside the step, because the dialog is only open while the step runs;
        // the comparisons follow after it has closed.
        run_centre({[&](QDialog* d) {
            auto* label = d->findChild<QLabel*>("PageSubtitle");
            empty_text = label ? label->text() : QString();
            title = d->windowTitle();
            size = d->size();
            button(d, "Close")->click();
        }});
        QCOMPARE(empty_text, QString("You have no notifications."));
        QCOMPARE(title, QString("Tarvex Notifications"));
        // The expected size goes through the same scaling as the window, so the check does not
        // depend on the UI scale.
        QCOMPARE(size, QSize(scaled_px(560), scaled_px(520)));
        QCOMPARE(centres_shown, 1);
    }

    void opening_clears_the_bell_and_cards_are_plain_text()
    {
        open(false);
        post("friend_request", QVariantMap{{"request", QVariantMap{{"name", "W1AB"}, {"request_id", "r1"}}}});
        post("system_announcement", QVariantMap{{"announcement_id", 3}, {"title", "<b>x</b>"}, {"message", "<i>m</i>"}});
        // Both events count as unread, one each.
        QCOMPARE(bell(), kBell + "  2");
        QVERIFY(window->shell_ui.notification_bell->property("unread").toBool());
        QList<Card> cards;
        QString bell_while_open;
        run_centre({[&](QDialog* d) {
            cards = cards_of(d);
            // Sampled inside the step to show that the bell is cleared on opening, not on closing.
            bell_while_open = bell();
            d->reject();
        }});
        QCOMPARE(cards.size(), 2);
        // An unread card has a dot and two blanks before its title. The cards still show it
        // although the bell is already cleared, so the user can see what was new.
        QCOMPARE(cards.at(0).title, QString("\u25CF  New friend request"));
        QVERIFY(cards.at(0).unread);
        QCOMPARE(cards.at(1).title, QString("\u25CF  <b>x</b>"));
        QCOMPARE(cards.at(1).message, QString("<i>m</i>"));
        QVERIFY(cards.at(0).plain && cards.at(1).plain);
        QCOMPARE(bell_while_open, kBell);
        QCOMPARE(bell(), kBell);
        QVERIFY(!window->shell_ui.notification_bell->property("unread").toBool());

        // Opened again: drawn as read.
        run_centre({[&](QDialog* d) {
            cards = cards_of(d);
            d->reject();
        }});
        QCOMPARE(cards.at(0).title, QString("New friend request"));
        QVERIFY(!cards.at(0).unread);
    }

    void clear_asks_and_keeps_cleared_sources_away()
    {
        open(false);
        // A full list of pending requests, sent twice below with the same request_id to see
        // whether a cleared entry comes back.
        const QVariantMap pending{{"pending", QVariantList{QVariantMap{{"name", "W1AB"}, {"request_id", "r1"}}}}};
        post("friend_state", pending);
        prompts.question_answers << false;
        run_centre({[&](QDialog* d) {
            button(d, "Clear Notifications")->click();
            QVERIFY(d->isVisible());  // No: the centre stays as it was
            d->reject();
        }});
        const auto* question = prompts.last("question");
        QVERIFY(question);
        QCOMPARE(question->title, QString("Clear Notifications"));
        QCOMPARE(question->text, QString("Delete all notifications? This cannot be undone."));
        QCOMPARE(window->social.notifications.size(), 1);
        QCOMPARE(centres_shown, 1);

        prompts.question_answers << true;
        QList<Card> after;
        // After "Yes" the window shows a new centre, which takes the second step; the first step
        // does not close anything itself.
        run_centre({[&](QDialog* d) { button(d, "Clear Notifications")->click(); },
                    [&](QDialog* d) {
                        after = cards_of(d);
                        d->reject();
                    }});
        QCOMPARE(centres_shown, 3);  // closed and opened anew
        QVERIFY(after.isEmpty());
        QVERIFY(window->social.notifications.isEmpty());
        // The server still lists r1 as pending, but clearing is remembered by source, so it stays
        // away. The new request r2 below is not affected.
        post("friend_state", pending);
        QVERIFY(window->social.notifications.isEmpty());
        post("friend_request", QVariantMap{{"request", QVariantMap{{"name", "W1AB"}, {"request_id", "r2"}}}});
        QCOMPARE(window->social.notifications.size(), 1);
        QCOMPARE(bell(), kBell + "  1");
    }

    void answering_an_admin_invitation()
    {
        open();
        const QVariantMap invitation{
            {"invitation", QVariantMap{{"invitation_id", 12}, {"owner_callsign", "K9OWN"}, {"channel_name", "<b>Club</b>"}}}};
        post("channel_admin_invitation", invitation);
        int from = lines_now();

        // Escape answers nothing and keeps it pending.
        prompts.button_answers << QVariant();
        run_centre({[&](QDialog* d) { button(d, "View request")->click(); }});
        const auto* prompt = prompts.last("button_prompt");
        QVERIFY(prompt);
        QCOMPARE(prompt->title, QString("Channel Admin Invitation"));
        QCOMPARE(prompt->text, QString("K9OWN invited you to become an Admin for <b>Club</b>."));
        QCOMPARE(prompt->informative, QString("Accepting grants channel moderation and scheduled-link management authority."));
        QCOMPARE(prompt->options, QStringList({"Deny", "Accept"}));
        QCOMPARE(prompt->escape_index, -1);
        QCOMPARE(centres_shown, 1);  // opening an entry closes the centre
        QCOMPARE(window->channels.pending_channel_admin_invitations.size(), 1);
        QVERIFY(sent_since(from, "resolve_channel_admin_invitation").isEmpty());

        // Accept sends the answer and the entry leaves.
        from = lines_now();
        prompts.button_answers << QVariant("Accept");
        run_centre({[&](QDialog* d) { button(d, "View request")->click(); }});
        // Compares the whole line as text, so the order of the JSON keys counts as well as their
        // values.
        QCOMPARE(sent_since(from, "resolve_channel_admin_invitation"),
                 QStringList{R"({"type":"resolve_channel_admin_invitation","invitation_id":12,"accepted":true})"});
        QVERIFY(window->channels.pending_channel_admin_invitations.isEmpty());
        QVERIFY(window->social.notifications.isEmpty());

        // The server sends it again: it is back.
        post("channel_admin_invitation", invitation);
        QCOMPARE(window->social.notifications.size(), 1);
        QCOMPARE(bell(), kBell + "  1");
    }

    // Without a connection the "Deny" cannot be delivered, so the invitation and its entry both
    // stay and can be answered later.
    void offline_answers_change_nothing()
    {
        open(false);
        post("channel_admin_invitation", QVariantMap{{"invitation", QVariantMap{{"invitation_id", 4}}}});
        prompts.button_answers << QVariant("Deny");
        run_centre({[&](QDialog* d) { button(d, "View request")->click(); }});
        QCOMPARE(prompts.count("button_prompt"), 1);
        QCOMPARE(window->channels.pending_channel_admin_invitations.size(), 1);
        QCOMPARE(window->social.notifications.size(), 1);
    }

    void an_answered_channel_invitation_stays_and_asks_again()
    {
        open();
        post("channel_invitation", QVariantMap{{"invitation", QVariantMap{{"invitation_id", 5}, {"channel_name", "Net"}}}});
        const int from = lines_now();
        // One answer for each of the two runs below, taken in this order.
        prompts.button_answers << QVariant("Deny") << QVariant("Accept");
        run_centre({[&](QDialog* d) { button(d, "View request")->click(); }});
        QCOMPARE(prompts.last("button_prompt")->title, QString("Channel Invitation"));
        QCOMPARE(prompts.last("button_prompt")->text, QString("A friend invited you to add Net to your channel list."));
        // Differs from the admin invitation: answering empties the pending list but leaves the
        // entry in the centre, so it can be opened and answered again.
        QVERIFY(window->channels.pending_channel_invitations.isEmpty());
        QCOMPARE(window->social.notifications.size(), 1);
        run_centre({[&](QDialog* d) { button(d, "View request")->click(); }});
        // from was taken before both runs, so both answers are expected, first false and then
        // true.
        QCOMPARE(sent_since(from, "resolve_channel_invitation"),
                 QStringList({R"({"type":"resolve_channel_invitation","invitation_id":5,"accepted":false})",
                              R"({"type":"resolve_channel_invitation","invitation_id":5,"accepted":true})"}));
    }

    void friend_request_and_notices_open_their_place()
    {
        open(false);
        post("friend_request", QVariantMap{{"request", QVariantMap{{"name", "W1AB"}, {"request_id", "r1"}}}});
        // Moves away from page 0 first, so the check below proves that opening the entry switched
        // the page.
        window->_select_page(2);
        run_centre({[&](QDialog* d) { button(d, "View request")->click(); }});
        QCOMPARE(window->shell_ui.pages->currentIndex(), 0);
        QCOMPARE(window->channels.dashboard_active_tab, QString("FRIENDS"));

        post("channel_admin_updated", QVariantMap{{"channel", QVariantMap{{"channel_id", "c"}}}, {"title", "Renamed"},
                                                  {"message", "Now Club"}, {"updated_at", "t"}});
        // Forgets earlier prompts, so the count of 1 below belongs to this entry alone.
        prompts.calls.clear();
        run_centre({[&](QDialog* d) { button(d, "View details")->click(); }});
        QCOMPARE(prompts.count("information"), 1);
        QCOMPARE(prompts.last("information")->title, QString("Renamed"));
        QCOMPARE(prompts.last("information")->text, QString("Now Club"));
    }

    void mark_all_read_twice_leaves_one_centre_open()
    {
        open(false);
        post("friend_request", QVariantMap{{"request", QVariantMap{{"name", "W1AB"}, {"request_id", "r1"}}}});
        // Each click closes the centre and shows a new one, which takes the next step: two clicks
        // and the final reject make three centres.
        run_centre({[&](QDialog* d) { button(d, "Mark all as read")->click(); },
                    [&](QDialog* d) { button(d, "Mark all as read")->click(); },
                    [&](QDialog* d) { d->reject(); }});
        QCOMPARE(centres_shown, 3);
        // Three centres in turn but never two visible together: the old one has to be gone before
        // its successor appears.
        QCOMPARE(most_centres_at_once, 1);
        QCOMPARE(bell(), kBell);
    }
};

TARVEX_TEST_MAIN(NotificationCentreTest)
#include "tst_notification_centre.moc"
