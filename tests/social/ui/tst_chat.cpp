// The group chat and private conversations of a window logged in to the loopback server.

#include "channels/dashboard_rows.h"
#include "channels/channel_table_model.h"
#include "channels/ui/search_users_dialog.h"
#include "session/ui_scale.h"
#include "social/chat_model.h"
#include "social/ui/chat_text.h"
#include "window/ui/eliding_widgets.h"
#include "social/ui/chat_widgets.h"
#include "support/test_main.h"
#include "support/ui/chat_driver.h"
#include "support/ui/drain_tick.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "window/window_construction.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace tarvex;
using test::ChatDriver;
using test::VoiceWindow;

namespace {
// One code point but two QChars in a QString. The same text serves as the reaction's value in
// messages to and from the server and as the picture shown in a line.
const QString kUp = QStringLiteral("\U0001F44D");

// Picks the bubbles out of everything the panel shows, oldest first. Welcome cards, conversation
// titles and list rows are passed over, so the result is empty while the list of private
// conversations is shown.
QList<ChatBubble*> bubbles(TarvexWindow& w)
{
    QList<ChatBubble*> out;
    for (QWidget* widget : ChatDriver(w).lines()) {
        if (auto* bubble = qobject_cast<ChatBubble*>(widget)) {
            out << bubble;
        }
    }
    return out;
}

// The full text of each bubble, including the summary of its reactions: a line with one thumbs-up
// reads as the message, a newline, the emoji and " 1".
QStringList bodies(TarvexWindow& w)
{
    QStringList out;
    for (ChatBubble* bubble : bubbles(w)) {
        out << bubble->body_label()->text();
    }
    return out;
}

// The text as the bubble lays it out: markup stays as it was typed.
QString laid_out(ChatBubble* bubble)
{
    QString text;
    // The pieces are joined with nothing between them. For the result to equal the original, the
    // laid-out lines must together keep every character, with the spaces and newlines at which
    // they broke.
    for (const ChatText::Line& line : bubble->body_label()->lines()) {
        text += line.text;
    }
    return text;
}

// Lets the window lay out what was just added or resized.
void settle()
{
    // One round may not be enough: handling a resize or a new widget can post further layout
    // requests. Three rounds let such follow-ups run too.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// A bubble as a user sees it in the panel: every laid-out line within the body's width and
// all of the text laid out, the body inside the bubble, the bubble inside the panel's
// viewport, and a panel that does not scroll sideways.
void check_bubble_fits(TarvexWindow& w, ChatBubble* bubble, const QString& text)
{
    QWidget* viewport = ChatDriver(w).scroll()->viewport();
    const QRect in_viewport(bubble->mapTo(viewport, QPoint(0, 0)), bubble->size());
    // QRect::right() is the last pixel inside, left + width - 1, so it has to be less than the
    // viewport's width. In a viewport 300 wide the largest allowed value is 299.
    QVERIFY2(in_viewport.left() >= 0 && in_viewport.right() < viewport->width(),
             qPrintable(QString("bubble %1..%2 in a viewport %3 wide")
                            .arg(in_viewport.left()).arg(in_viewport.right()).arg(viewport->width())));
    QCOMPARE(ChatDriver(w).scroll()->horizontalScrollBar()->maximum(), 0);
    ChatText* body = bubble->body_label();
    QVERIFY(bubble->contentsRect().contains(body->geometry()));
    QString laid;
    for (const ChatText::Line& line : body->lines()) {
        // The line rectangles have fractional coordinates, where the right edge is left + width,
        // so here equality with the body's width is still inside.
        QVERIFY2(line.rect.left() >= 0 && line.rect.right() <= body->width(),
                 qPrintable(QString("\"%1\" ends at %2, the body is %3 wide")
                                .arg(line.text).arg(line.rect.right()).arg(body->width())));
        QVERIFY2(line.rect.bottom() <= body->height(),
                 qPrintable(QString("\"%1\" ends at %2, the body is %3 high")
                                .arg(line.text).arg(line.rect.bottom()).arg(body->height())));
        laid += line.text;
    }
    // Comparing the joined lines with the whole text catches a tail that was cut off, which the
    // position checks alone would miss.
    QCOMPARE(laid, text);
}

// The payload of a group line as the server sends it. Without an id the message_id is empty, which
// suits lines that no later reaction has to find. All lines share one fixed timestamp.
QVariantMap chat(const QString& station, const QString& text, const QString& channel, const QString& id = {})
{
    return {{"station", station}, {"text", text}, {"channel_id", channel}, {"timestamp", 1700000000.0}, {"message_id", id}};
}

// The heading and unread badge of each conversation row of the shown list, in order.
QStringList listed_conversations(TarvexWindow& w)
{
    QStringList out;
    for (QWidget* widget : ChatDriver(w).lines()) {
        auto* row = qobject_cast<PrivateConversationRow*>(widget);
        if (!row) {
            continue;
        }
        QString text = row->findChild<QLabel*>("PrivateConversationHeading")->text();
        // The badge label exists only on a row with unread lines, so a conversation gives either
        // "W1AW" or "W1AW (1)".
        if (auto* badge = row->findChild<QLabel*>("PrivateUnreadBadge")) {
            text += " (" + badge->text() + ")";
        }
        out << text;
    }
    return out;
}

// The FRIENDS tab's "Chat" button on the row of `name`.
QPushButton* friends_tab_chat_button(TarvexWindow& w, const QString& name)
{
    // The tab has to be shown first, because the visible rows and the buttons in the table belong
    // to the current tab. A row's index in that list is also its row in the table.
    w._set_dashboard_tab(TAB_FRIENDS);
    const QVariantList& rows = w.channels._dashboard_visible_channels;
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).toMap().value("name").toString() == name) {
            return qobject_cast<QPushButton*>(
                w.dashboard_ui.dashboard_channels_table->indexWidget(w.dashboard_ui.channel_table_model->index(row, 3)));
        }
    }
    return nullptr;
}

// The popup menu open now, waited for.
QMenu* open_menu()
{
    QMenu* menu = nullptr;
    // The popup opens through the event loop, so it is polled for up to five seconds. The
    // assignment inside the condition both stores the menu for the caller and tells whether there
    // is one. A popup that is no menu counts as none.
    if (!QTest::qWaitFor([&menu]() { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                         5000)) {
        return nullptr;
    }
    return menu;
}

// Separators become "-" so that a comparison covers the grouping and the order too. Labels keep
// their & mnemonic, as in "&Copy", and choose() needs them written the same way.
QStringList action_texts(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions()) {
        out << (action->isSeparator() ? QString("-") : action->text());
    }
    return out;
}

// A right click where a user makes it: at that point of the window, found there by the window.
void right_click(TarvexWindow& w, QWidget* widget, QPoint at)
{
    // The click goes to the native window with the point translated to its coordinates, so Qt
    // itself finds the widget under it. A child that lies on top or swallows the click makes the
    // test fail, as it would fail a user. The window must have been shown, or it has no handle.
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, widget->mapTo(&w, at));
}

// A left click on an entry of an open menu.
void choose(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            // Clicks the place where the entry is drawn instead of triggering the action, so the
            // menu closes as it does for a user. On an entry with a submenu the click opens the
            // submenu.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    QFAIL(qPrintable("no entry " + text));
}

// Empty when the newest bubble stands at the bottom of the panel's view (or, while the
// lines fit, the view does not scroll); else what is wrong.
QString newest_line_out_of_place(TarvexWindow& w)
{
    // The result is a text and not a bool, so a waiting comparison with an empty string can retry
    // until the layout settles and then print the measured positions if it never does.
    QScrollArea* scroll = ChatDriver(w).scroll();
    QScrollBar* bar = scroll->verticalScrollBar();
    QWidget* viewport = scroll->viewport();
    const QList<ChatBubble*> shown = bubbles(w);
    if (shown.isEmpty()) {
        return "no bubble";
    }
    ChatBubble* newest = shown.last();
    const QRect at(newest->mapTo(viewport, QPoint(0, 0)), newest->size());
    const QString where = QString("newest line at %1..%2 in a view %3 high, scroll %4 of %5")
                              .arg(at.top()).arg(at.bottom()).arg(viewport->height()).arg(bar->value()).arg(bar->maximum());
    // Checked first, since the bubble's position says little while the view stands elsewhere.
    // While all lines fit, value and maximum are both 0 and this passes.
    if (bar->value() != bar->maximum()) {
        return "not scrolled to the end: " + where;
    }
    if (at.bottom() >= viewport->height()) {
        return "below the view: " + where;
    }
    // The content's end: the bubble, then the layout's bottom margin.
    const int slack = ChatDriver(w).layout()->contentsMargins().bottom() + ChatDriver(w).layout()->spacing() + 1;
    // Blank space below the newest line is expected while the content is shorter than the view, so
    // it counts only once there is something to scroll. In a view 300 high a bubble ending at 289
    // leaves 300 - 1 - 289 = 10 pixels, which must not exceed the slack.
    if (bar->maximum() > 0 && viewport->height() - 1 - at.bottom() > slack) {
        return "blank below it: " + where;
    }
    return {};
}
}  // namespace

// Each test builds its own VoiceWindow, so no history, friends or unread counts pass from one to
// the next. Incoming lines arrive through server_sends or are queued in the window's events;
// outgoing ones are read back with sent_of. ChatDriver is the handle to the panel in between.
class ChatTest : public QObject {
    Q_OBJECT

private:
    // Online with the test channel joined and shown, no table row selected.
    static void show_channel(VoiceWindow& v)
    {
        // Going online comes first: offline, the input is disabled and a send is refused.
        v.go_online();
        TarvexWindow& w = *v.window;
        w.dashboard_ui.dashboard_channels_table->clearSelection();
        ChatDriver(w).show_channel(VoiceWindow::CHANNEL);
    }

private slots:
    void a_send_writes_chat_and_adds_the_own_line_once()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        // The blanks around the text are to be trimmed before sending, while the markup inside
        // must travel and be shown as plain characters.
        c.type("  hello <b>all</b>  ");
        c.send();
        const QList<QJsonObject> sent = v.sent_of("chat");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("text").toString(), QString("hello <b>all</b>"));
        QCOMPARE(sent[0].value("channel_id").toString(), VoiceWindow::CHANNEL);
        const QString id = sent[0].value("message_id").toString();
        // 32 small hexadecimal digits, the form of a UUID without its dashes. The client makes the
        // id before sending, and the own bubble carries the same one, so the server's copy can be
        // recognised.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
        QVERIFY(c.input()->text().isEmpty());
        QCOMPARE(bodies(w), QStringList{"hello <b>all</b>"});
        QCOMPARE(bubbles(w)[0]->objectName(), QString("OwnChatBubble"));
        QCOMPARE(laid_out(bubbles(w)[0]), QString("hello <b>all</b>"));
        QCOMPARE(bubbles(w)[0]->message_id(), id);
        // The server's copy of the own line is dropped.
        QVERIFY(test::server_sends(
            w, "chat", chat(w._current_station_name().toLower(), "hello <b>all</b>", VoiceWindow::CHANNEL, id)));
        // The copy names the station in small letters but has the same id, and the history still
        // holds one entry. The line after it, from another station and without an id, must be
        // added, so not everything is dropped.
        QCOMPARE(c.history(VoiceWindow::CHANNEL).size(), 1);
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", "hi", VoiceWindow::CHANNEL)));
        QCOMPARE(bodies(w), (QStringList{"hello <b>all</b>", "hi"}));
        QCOMPARE(bubbles(w)[1]->objectName(), QString("ChatBubble"));
    }

    // Three ways for a send to fail, each with its own effect on the input: refused by the client,
    // the text stays; blank, it stays as well; into a channel that was not joined, it is cleared.
    // None of them writes a chat message.
    void sends_that_go_nowhere()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        // Offline, the channel joined: the client refuses and the text stays.
        w.server.current_channel_id = VoiceWindow::CHANNEL;
        // The joined state is set by hand because this window has not logged in. It makes being
        // offline the sole reason for the refusal.
        w.channels.dashboard_joined_channel_ids = {VoiceWindow::CHANNEL};
        c.set_shown_channel(VoiceWindow::CHANNEL);
        c.type("kept");
        c.send();
        QCOMPARE(c.input()->text(), QString("kept"));
        QVERIFY(c.history(VoiceWindow::CHANNEL).isEmpty());

        show_channel(v);
        // Blank text stays as it is.
        c.type("   ");
        c.send();
        QCOMPARE(c.input()->text(), QString("   "));
        // A shown channel that is not joined: cleared, nothing sent.
        c.set_shown_channel("chn_other");
        c.type("lost");
        c.send();
        QVERIFY(c.input()->text().isEmpty());
        // Counts over the whole test, so it covers the refused, the blank and the unjoined send
        // together.
        QCOMPARE(v.sent_of("chat").size(), 0);
    }

    void each_view_shows_its_own_channel()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", "here", VoiceWindow::CHANNEL)));
        // This channel is neither shown nor joined at this point, yet its line has to be kept in
        // its own history, from where it appears once the channel is opened below.
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", "elsewhere", "chn_other")));
        QCOMPARE(bodies(w), QStringList{"here"});
        w.channels.dashboard_joined_channel_ids.insert("chn_other");
        c.show_channel("chn_other");
        QCOMPARE(bodies(w), QStringList{"elsewhere"});
        // The panel is filled again from the stored history, so going back must show the first
        // channel's line once and nothing of the other.
        c.show_channel(VoiceWindow::CHANNEL);
        QCOMPARE(bodies(w), QStringList{"here"});
    }

    void input_state_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("enabled");
        // The placeholder tells the user why typing is not possible or whom a message will reach.
        // Offline and joined share the same text, so there the enabled state makes the difference.
        QTest::newRow("offline") << "offline" << "Type a message..." << false;
        QTest::newRow("conversation") << "conversation" << "Message W1AW" << true;
        QTest::newRow("audio test") << "audio test" << "Chat disabled in Audio Test" << false;
        QTest::newRow("not joined") << "not joined" << "Join this channel to chat" << false;
        QTest::newRow("joined") << "joined" << "Type a message..." << true;
    }
    void input_state()
    {
        QFETCH(QString, situation);
        QFETCH(QString, placeholder);
        QFETCH(bool, enabled);
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        // The offline row skips the login; the other rows start from the joined channel and then
        // move away from it.
        if (situation != "offline") {
            show_channel(v);
        }
        if (situation == "conversation") {
            // Opened in small letters, while the placeholder names the station in capitals.
            c.open_conversation("w1aw");
        } else if (situation == "audio test") {
            c.set_shown_channel(AUDIO_TEST_CHANNEL_ID);
        } else if (situation == "not joined") {
            c.set_shown_channel("chn_other");
        }
        c.update_input_state();
        QCOMPARE(c.input()->placeholderText(), placeholder);
        QCOMPARE(c.input()->isEnabled(), enabled);
        QCOMPARE(c.send_button()->isEnabled(), enabled);
        // And it looks so: the primary blue only on a Send that sends.
        QPushButton* send = c.send_button();
        // Applies the style sheet before the picture is taken; the window was never shown, so this
        // may not have happened yet.
        send->ensurePolished();
        const QImage picture = send->grab().toImage();
        // The point lies an eighth of the width in from the left, beside the caption. A grabbed
        // picture is measured in device pixels, so on a screen with ratio 2 the point (10, 15) is
        // read at (20, 30).
        const QColor fill = picture.pixelColor(QPoint(send->width() / 8, send->height() / 2) * picture.devicePixelRatio());
        // The comparison with `enabled` works both ways: a live button must be strongly coloured
        // and a disabled one must be greyish.
        QVERIFY2((fill.hsvSaturationF() > 0.5) == enabled, qPrintable(fill.name()));
    }

    void audio_test_card_and_guidance()
    {
        VoiceWindow v;
        v.go_online(AUDIO_TEST_CHANNEL_ID);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.server.channel_welcome_session.insert(AUDIO_TEST_CHANNEL_ID,
                                                {{"name", "Audio Test"}, {"welcome_message", "Test your audio."}});
        // Added to the channel's history before the channel is opened, so it is drawn together
        // with the welcome card.
        c.append_line("Audio Test Bulletin", "Read me", 1700000000.0, AUDIO_TEST_CHANNEL_ID);
        c.show_channel(AUDIO_TEST_CHANNEL_ID);
        auto* card = qobject_cast<ChannelWelcomeCard*>(c.lines().value(0));
        QVERIFY(card);
        QStringList texts;
        // The card shows its texts partly in labels and partly in ChatText widgets, so both kinds
        // are collected before looking for the title and the body.
        for (QLabel* label : card->findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (ChatText* text : card->findChildren<ChatText*>()) {
            texts << text->text();
        }
        QVERIFY(texts.contains(QString("\U0001F4E1  Welcome to Audio Test!")));
        // The card's body is the channel's own welcome message, an empty line, and then the
        // built-in bulletin.
        const QString body = "Test your audio.\n\n" + ChatDriver::audio_test_bulletin();
        QVERIFY(texts.contains(body));
        QCOMPARE(ChatDriver::audio_test_bulletin().split('\n').size(), 6);
        QCOMPARE(bubbles(w).size(), 1);
        // The bulletin line wraps: narrower, it takes more lines.
        ChatText* read_me = bubbles(w)[0]->body_label();
        // At the width of "Read" the text "Read me" cannot stay on one line, while at 1000 pixels
        // it can, so the height asked for has to differ.
        QVERIFY(read_me->heightForWidth(read_me->fontMetrics().horizontalAdvance("Read")) > read_me->heightForWidth(1000));
        QCOMPARE(bubbles(w)[0]->minimumHeight(), scaled_px(118));
        // Sending in the Audio Test channel runs the guidance: the bulletin line goes.
        c.type("anything");
        // Nothing goes to the server from this channel. The input is cleared and the bulletin line
        // disappears.
        c.send();
        QVERIFY(c.input()->text().isEmpty());
        QCOMPARE(bubbles(w).size(), 0);
        QCOMPARE(v.sent_of("chat").size(), 0);
    }

    void tabs_show_what_is_unseen()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.channels.approved_friends = {QVariantMap{{"name", "W1AW"}}, QVariantMap{{"name", "K2BBB"}}};
        // With the private list in front, the group line that follows is unseen and has to be
        // marked on the group tab: a dot after the name and the amber colour.
        c.show_private_list();
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", "group line", VoiceWindow::CHANNEL)));
        QCOMPARE(c.group_tab_text(), QString("Group Chat  \u2022"));
        QVERIFY(c.group_tab()->styleSheet().contains("#F59E0B"));
        c.show_group();
        QCOMPARE(c.group_tab_text(), QString("Group Chat"));
        QCOMPARE(bodies(w), QStringList{"group line"});

        // A private line in the group view.
        QVERIFY(test::server_sends(w, "private_chat", QVariantMap{{"station", "w1aw"}, {"text", "psst"}}));
        // The sender is written in small letters here and in capitals below; both must count for
        // the same conversation.
        QCOMPARE(c.private_tab_text(), QString("Private Chat (1)"));
        QVERIFY(c.private_tab()->styleSheet().contains("#F59E0B"));
        // A line for W1AW while K2BBB is open counts for W1AW and keeps K2BBB open.
        c.open_conversation("K2BBB");
        QVERIFY(test::server_sends(w, "private_chat", QVariantMap{{"station", "W1AW"}, {"text", "again"}}));
        QCOMPARE(c.open_conversation_station(), QString("K2BBB"));
        // One line came while the group was shown and one while another conversation was open, so
        // W1AW has two unread lines.
        QCOMPARE(c.unread("W1AW"), 2);
        QCOMPARE(c.private_tab_text(), QString("Private Chat (2)"));
        // The count goes on rising, but the amber highlight is gone because the user is already on
        // the private side.
        QVERIFY(c.private_tab()->styleSheet().isEmpty());
        c.open_conversation("W1AW");
        QCOMPARE(c.private_tab_text(), QString("Private Chat"));
        // Opening the conversation reads all of it: the tab loses its number, and both lines
        // appear in the order they came.
        QCOMPARE(bodies(w), (QStringList{"psst", "again"}));
    }

    void the_list_is_newest_first_with_one_line_previews()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        // The third line pair to compare is made here: an older conversation at time 100 with a
        // newline in its text, and a newer one at 200 with 90 characters.
        c.append_private_line("k1old", "K1OLD", "first\nsecond", 100.0, true);
        c.append_private_line("K2NEW", "K2NEW", QString(90, 'x'), 200.0, true);
        c.open_conversation("K3NONE");  // opened, never written
        c.show_private_list();
        QStringList headings;
        QStringList previews;
        for (QWidget* widget : c.lines()) {
            auto* row = qobject_cast<PrivateConversationRow*>(widget);
            QVERIFY(row);
            const QList<QLabel*> labels = row->findChildren<QLabel*>();
            // Labels are taken by position in the row: the second is the heading and the third the
            // preview. Adding a label to the row in front of them would shift both.
            headings << labels.value(1)->text();
            previews << labels.value(2)->text();
        }
        QCOMPARE(headings, (QStringList{"K2NEW", "K1OLD", "K3NONE"}));
        // The 90 characters are cut to 70, the newline becomes a space so that the row stays one
        // line high, and a conversation without messages has an empty preview. By time, 200 comes
        // before 100 and the unwritten one is last.
        QCOMPARE(previews, (QStringList{QString(70, 'x'), "first second", ""}));
        QCOMPARE(c.input()->placeholderText(), QString("Select a conversation"));
    }

    // Every way of starting a chat with a friend opens the conversation ready to type
    // in, and lists it: unwritten at the end, then first once the friend answers.
    void a_chat_started_with_a_friend_is_listed_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("FRIENDS tab") << "friends tab";
        QTest::newRow("station menu") << "station menu";
        QTest::newRow("user search") << "user search";
    }
    void a_chat_started_with_a_friend_is_listed()
    {
        QFETCH(QString, entry);
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.show();
        w.channels.approved_friends = {QVariantMap{{"name", "W1AW"}}, QVariantMap{{"name", "K2OLD"}}};
        // A second conversation with an older line gives the list something to be sorted against,
        // and an unread count of its own.
        c.append_private_line("K2OLD", "K2OLD", "older", 100.0, true);
        c.show_group();
        // The focus starts on the push-to-talk button, so finding it in the input later proves
        // that opening the chat moved it.
        w.dashboard_ui.ptt_button->setFocus();

        if (entry == "friends tab") {
            QPushButton* chat = friends_tab_chat_button(w, "W1AW");
            QVERIFY(chat);
            chat->click();
        } else if (entry == "station menu") {
            // The caller owns the returned menu, so it is kept in a unique_ptr. The action is
            // triggered directly, without showing the menu.
            std::unique_ptr<QMenu> menu(w._station_context_menu("W1AW", &w));
            QVERIFY(menu);
            QAction* send = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text() == "Send Private Chat") {
                    send = action;
                }
            }
            QVERIFY(send && send->isEnabled());
            send->trigger();
        } else {
            SearchUsersDialog search(&w);
            // The search result is handed to the dialog as if the server had answered. The
            // "friends" relation is what makes the row's chat button usable.
            search.apply_results({QVariantMap{{"callsign", "W1AW"}, {"friendship", "friends"}}}, "");
            auto* chat = qobject_cast<QPushButton*>(search.results_table->cellWidget(0, 3));
            QVERIFY(chat && chat->isEnabled());
            chat->click();
        }
        QCOMPARE(c.view_mode(), QString("private_conversation"));
        QCOMPARE(c.open_conversation_station(), QString("W1AW"));
        // Asks the window for its own focus widget, which it remembers even while it is not the
        // active window. QApplication::focusWidget() would need an active one.
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(c.input()));

        c.show_private_list();
        // W1AW has no message yet, so it stands after K2OLD, whose line dates from 100, and shows
        // no badge.
        QCOMPARE(listed_conversations(w), (QStringList{"K2OLD (1)", "W1AW"}));
        c.show_group();
        QVERIFY(test::server_sends(w, "private_chat",
                                   QVariantMap{{"station", "W1AW"}, {"text", "73"}, {"timestamp", 200.0}}));
        // One unread line from K2OLD and one from W1AW. W1AW's timestamp of 200 is the newest and
        // moves it to the top of the list.
        QCOMPARE(c.private_tab_text(), QString("Private Chat (2)"));
        c.show_private_list();
        QCOMPARE(listed_conversations(w), (QStringList{"W1AW (1)", "K2OLD (1)"}));

        // Its row opens it, ready to answer.
        w.dashboard_ui.ptt_button->setFocus();
        auto* row = qobject_cast<PrivateConversationRow*>(c.lines().value(0));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(c.open_conversation_station(), QString("W1AW"));
        QCOMPARE(bodies(w), QStringList{"73"});
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(c.input()));
        // Opening W1AW's row reads its line, which leaves the one from K2OLD.
        QCOMPARE(c.private_tab_text(), QString("Private Chat (1)"));
    }

    void private_sends_need_a_friend_and_show_text_literally()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        c.open_conversation("W1AW");
        c.type("hello");
        c.send();
        // W1AW is not a friend yet, so the user is told and the text is left in the input to be
        // sent later.
        QCOMPARE(v.prompts.count("information"), 1);
        QCOMPARE(v.prompts.calls.last().title, QString("Private Chat"));
        QCOMPARE(c.input()->text(), QString("hello"));
        QCOMPARE(v.sent_of("private_chat").size(), 0);

        // The friend is listed in small letters while the conversation is open under capitals; the
        // match must ignore case, and the message goes out to "W1AW".
        w.channels.approved_friends = {QVariantMap{{"name", "w1aw"}}};
        c.type("<b>x</b>");
        c.send();
        const QList<QJsonObject> sent = v.sent_of("private_chat");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("target").toString(), QString("W1AW"));
        QCOMPARE(bodies(w), QStringList{"<b>x</b>"});
        QCOMPARE(laid_out(bubbles(w)[0]), QString("<b>x</b>"));
        QCOMPARE(bubbles(w)[0]->objectName(), QString("OwnChatBubble"));

        // 250 incoming lines leave 200 bubbles.
        for (int i = 0; i < 250; ++i) {
            QVERIFY(
                test::server_sends(w, "private_chat", QVariantMap{{"station", "W1AW"}, {"text", QString::number(i)}}));
        }
        // The own line and the 250 incoming ones make 251, of which the newest 200 stay. The
        // oldest 51, the own line and 0 to 49, are gone.
        QCOMPARE(bubbles(w).size(), 200);
        QCOMPARE(bodies(w).last(), QString("249"));
    }

    void a_group_panel_never_grows_past_the_limit()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.server.channel_welcome_session.insert(VoiceWindow::CHANNEL, {{"name", "Test"}, {"welcome_message", "Hi"}});
        // The welcome text was set after the channel was opened, so the panel has to be drawn
        // again for the card to appear.
        c.redraw(VoiceWindow::CHANNEL);
        for (int i = 0; i < 250; ++i) {
            QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", QString::number(i), VoiceWindow::CHANNEL)));
        }
        QCOMPARE(bubbles(w).size(), 200);
        QVERIFY(qobject_cast<ChannelWelcomeCard*>(c.lines().first()));
        QCOMPARE(bodies(w).first(), QString("50"));
    }

    // Lines a drain tick takes get their bubbles after it. What happens meanwhile is shown
    // as it would be had the bubbles been there: a reaction to a waiting line, the user's
    // own line sent, another channel opened (none of this one's lines show there).
    void lines_taken_in_a_tick_show_after_it_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("a reaction to a waiting line") << "reaction";
        QTest::newRow("an own line sent") << "send";
        QTest::newRow("another channel opened") << "switch";
    }
    void lines_taken_in_a_tick_show_after_it()
    {
        QFETCH(QString, meanwhile);
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.channels.dashboard_joined_channel_ids.insert("chn_other");
        // No step of a held paint left to take the next tick's turn.
        QTRY_VERIFY(!w.server._held_paint_release_queued);
        // Gives timers that are already due a moment to run, so that the tick taken below belongs
        // to the lines queued here.
        QTest::qWait(5);
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            expected << QString("line %1").arg(i);
            // The lines are put into the event queue instead of being handled through
            // server_sends, since the test is about the drain tick that takes them. The ids g0 to
            // g2 let a reaction name a line that has no bubble yet.
            w.events->put(ClientEvent{"chat", chat("W9XYZ", expected.last(), VoiceWindow::CHANNEL, QString("g%1").arg(i))});
        }
        bool taken = false;
        // A value that no panel would show. If the callback never ran, the comparison with an
        // empty list fails instead of passing by accident.
        QStringList shown_after_tick{"not ticked"};
        QVERIFY(test::take_one_drain_tick(w, [&]() {
            taken = w.events->empty();
            shown_after_tick = bodies(w);
        }));
        // After the tick the queue is empty while the panel still has no bubble: the lines are
        // taken but waiting. This is the state that the cases below act on.
        QVERIFY(taken);
        QCOMPARE(shown_after_tick, QStringList());
        if (meanwhile == "reaction") {
            QVERIFY(test::server_sends(
                w, "chat_reaction",
                QVariantMap{{"message_id", "g1"}, {"reaction", kUp}, {"actor", "W2AB"}, {"active", true}}));
            // The reaction reaches the second line while it waits, so its bubble has to appear
            // with the summary already in it.
            expected[1] += "\n" + kUp + " 1";
        } else if (meanwhile == "send") {
            c.type("mine");
            c.send();
            // The own line was sent after the three had been taken, so it must come below them
            // even though their bubbles are not there yet.
            expected << "mine";
        } else if (meanwhile == "switch") {
            c.show_channel("chn_other");
            // Leaves time for the waiting bubbles to be added. They belong to the channel that is
            // no longer shown, so this one has to stay empty.
            QTest::qWait(50);
            QCOMPARE(bodies(w), QStringList());
            c.show_channel(VoiceWindow::CHANNEL);
        }
        QTRY_COMPARE(bodies(w), expected);
        // The first comparison stops at the first match. Waiting on and comparing again catches a
        // bubble that is added twice or late.
        QTest::qWait(50);
        QCOMPARE(bodies(w), expected);
    }

    void focus_stays_on_ptt_as_a_private_line_arrives()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.show();
        // In a window that is not active no widget has the focus: the input's lack of it
        // would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        c.open_conversation("W1AW");
        // Set after the conversation was opened, because opening it moves the focus to the input.
        w.dashboard_ui.ptt_button->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.dashboard_ui.ptt_button));
        QVERIFY(test::server_sends(w, "private_chat", QVariantMap{{"station", "W1AW"}, {"text", "while keyed"}}));
        QCOMPARE(bodies(w), QStringList{"while keyed"});
        QVERIFY(!c.input()->hasFocus());
        // Someone holding the push-to-talk key would lose it if an incoming line took the focus,
        // so the button must still have it.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.dashboard_ui.ptt_button));
    }

    void long_lines_wrap_inside_the_panel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("text");
        const QString sentence = "Good evening all, the net starts at eight and runs for an hour; please "
                                 "check in with your name, location and signal report when called.";
        // 34 letters four times over give 136 without a space, so the text can wrap only inside
        // the word.
        const QString word = QString("Supercalifragilisticexpialidocious").repeated(4);
        const QString word_in_a_sentence = "link: https://example.org/" + QString("a1b2c3d4").repeated(12) + " ok";
        const QList<QPair<QByteArray, QSize>> sizes{{"900 x 600", QSize(900, 600)},
                                                    {"default size", compute_window_sizes(QSize(1280, 1024)).initial}};
        for (const auto& [name, size] : sizes) {
            QTest::addRow("%s, sentence", name.constData()) << size << sentence;
            QTest::addRow("%s, unbroken word", name.constData()) << size << word;
            QTest::addRow("%s, long word in a sentence", name.constData()) << size << word_in_a_sentence;
            // A newline inside the message and the unbroken word after it: the forced break and
            // the wrapping have to work together.
            QTest::addRow("%s, lines and reactions", name.constData()) << size << sentence + "\n" + word;
        }
    }

    void long_lines_wrap_inside_the_panel()
    {
        QFETCH(QSize, size);
        QFETCH(QString, text);
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.resize(size);
        w.show();
        const QString sender = "W9XYZ-EXTRA-LONG-CALLSIGN";
        // The long callsign competes with the text for the width of the row, so the fit is tested
        // with the name column at its limit.
        QVERIFY(test::server_sends(w, "chat", chat(sender, text, VoiceWindow::CHANNEL, "m1")));
        QVERIFY(test::server_sends(w, "chat", chat("N0AAA", "short", VoiceWindow::CHANNEL, "m2")));
        settle();
        ChatBubble* bubble = bubbles(w).value(0);
        QVERIFY(bubble);
        QVERIFY(bubble->body_label()->lines().size() > 1);
        // Runs after the check for more than one line, so it judges text that really wrapped.
        check_bubble_fits(w, bubble, text);
        // The row grew with its text.
        QVERIFY(bubble->height() > bubbles(w)[1]->height());
        // The bubble must offer at least the height that its text needs at the width it was given,
        // or the last lines would be cut.
        QVERIFY(bubble->height() >= bubble->body_label()->heightForWidth(bubble->body_label()->width()));
        // The sender's name is cut with an ellipsis and shown whole in its tooltip.
        ElidingLabel* name = bubble->name_label();
        QVERIFY(name->width() <= scaled_px(90));
        // 0x2026 is the ellipsis character. shown_text() is what is painted, while text() keeps
        // the whole name, so the cut affects the display alone.
        QVERIFY2(name->shown_text().endsWith(QChar(0x2026)), qPrintable(name->shown_text()));
        QVERIFY(name->fontMetrics().horizontalAdvance(name->shown_text()) <= name->contentsRect().width());
        QCOMPARE(name->toolTip(), sender);
        QCOMPARE(name->text(), sender);
        // A short name stays whole and has no tooltip.
        QCOMPARE(bubbles(w)[1]->name_label()->shown_text(), QString("N0AAA"));
        QVERIFY(bubbles(w)[1]->name_label()->toolTip().isEmpty());
    }

    void a_resize_wraps_the_lines_again()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.resize(900, 600);
        w.show();
        // 60 short words, so the text can break at many places and a wider panel really needs
        // fewer lines.
        const QString text = QString("one two three four five six seven eight nine ten ").repeated(6).trimmed();
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", text, VoiceWindow::CHANNEL, "m1")));
        settle();
        ChatBubble* bubble = bubbles(w)[0];
        // The values of the narrow window are kept for the last part, where the same size must
        // bring back the same lines and height. A bubble that grows but never shrinks, or the
        // reverse, fails there.
        const qsizetype narrow_lines = bubble->body_label()->lines().size();
        const int narrow_height = bubble->height();
        const int narrow_width = c.scroll()->viewport()->width();

        w.resize(1900, 1000);
        settle();
        QVERIFY(c.scroll()->viewport()->width() > narrow_width);
        QVERIFY(bubble->body_label()->lines().size() < narrow_lines);
        QVERIFY(bubble->height() < narrow_height);
        check_bubble_fits(w, bubble, text);

        w.resize(900, 600);
        settle();
        QCOMPARE(bubble->body_label()->lines().size(), narrow_lines);
        QCOMPARE(bubble->height(), narrow_height);
        check_bubble_fits(w, bubble, text);
    }

    void a_welcome_card_wraps_its_text_and_elides_its_title()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.resize(900, 600);
        w.show();
        const QString name = "The Extremely Long Named Evening Net of the Northern Hemisphere";
        const QString welcome = "Welcome! Rules: " + QString("be-kind-and-patient-").repeated(8);
        // Set before the channel is shown, which is why this test goes online itself and does not
        // use show_channel(v).
        w.server.channel_welcome_session.insert(VoiceWindow::CHANNEL, {{"name", name}, {"welcome_message", welcome}});
        w.dashboard_ui.dashboard_channels_table->clearSelection();
        c.show_channel(VoiceWindow::CHANNEL);
        settle();
        auto* card = qobject_cast<ChannelWelcomeCard*>(c.lines().value(0));
        QVERIFY(card);
        QWidget* viewport = c.scroll()->viewport();
        // Maps the card's right edge into the viewport; beyond its width the card would be cut off
        // or scroll sideways.
        QVERIFY(card->mapTo(viewport, QPoint(card->width(), 0)).x() <= viewport->width());
        auto* text = card->findChild<ChatText*>("ChannelWelcomeText");
        QVERIFY(text);
        QString laid;
        for (const ChatText::Line& line : text->lines()) {
            QVERIFY(line.rect.right() <= text->width() && line.rect.bottom() <= text->height());
            laid += line.text;
        }
        QCOMPARE(laid, welcome);
        // The rules are one run of 160 characters without a space, which must be broken over
        // several lines.
        QVERIFY(text->lines().size() > 2);
        auto* title = card->findChild<ElidingLabel*>("ChannelWelcomeTitle");
        QVERIFY(title);
        QVERIFY2(title->shown_text().endsWith(QChar(0x2026)), qPrintable(title->shown_text()));
        QCOMPARE(title->toolTip(), "\U0001F4E1  Welcome to " + name + "!");
    }

    void conversation_headings_elide_with_the_whole_text_as_tooltip()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.resize(900, 600);
        w.show();
        const QString name = "Bartholomew Maximilian Fitzgerald-Worthington the Third";
        w.channels.approved_friends = {QVariantMap{{"name", "W1AW"}, {"display_name", name}}};
        // 70 characters is the length at which previews are cut, so this one arrives whole and the
        // ellipsis seen below comes from the row's width.
        c.append_private_line("W1AW", "W1AW", QString("y").repeated(70), 100.0, true);
        c.show_private_list();
        settle();
        auto* row = qobject_cast<PrivateConversationRow*>(c.lines().value(0));
        QVERIFY(row);
        for (ElidingLabel* label : row->findChildren<ElidingLabel*>()) {
            QVERIFY2(label->shown_text().endsWith(QChar(0x2026)), qPrintable(label->shown_text()));
            QVERIFY(label->fontMetrics().horizontalAdvance(label->shown_text()) <= label->contentsRect().width());
            QCOMPARE(label->toolTip(), label->text());
        }
        // Makes sure that the loop above had something to check: the heading and the preview. With
        // no labels it would have passed silently.
        QCOMPARE(row->findChildren<ElidingLabel*>().size(), 2);

        c.open_conversation("W1AW");
        settle();
        // An open conversation begins with a title line above its bubbles, so it is the first of
        // the panel's lines.
        auto* title = c.lines().value(0)->findChild<ElidingLabel*>("PrivateConversationTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), "W1AW \u2014 " + name);
        QVERIFY2(title->shown_text().endsWith(QChar(0x2026)), qPrintable(title->shown_text()));
        QCOMPARE(title->toolTip(), title->text());
        QVERIFY(title->mapTo(c.scroll()->viewport(), QPoint(title->width(), 0)).x() <= c.scroll()->viewport()->width());
    }

    void reacting_twice_sends_on_then_off_and_counts_follow_the_server()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", "react to me", VoiceWindow::CHANNEL, "m1")));
        QMenu* menu = bubbles(w)[0]->reaction_menu(&w);
        QVERIFY(menu);
        QCOMPARE(action_texts(menu), (QStringList{"React with smiley", "-", "&Copy", "Select All"}));
        QCOMPARE(menu->actions()[0]->menu()->actions().size(), 5);
        // The first entry of the submenu is the thumbs-up. Triggering it sends a request to turn
        // the reaction on, addressed to the channel and marked as not private.
        menu->actions()[0]->menu()->actions()[0]->trigger();
        QList<QJsonObject> sent = v.sent_of("chat_reaction");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("reaction").toString(), kUp);
        QCOMPARE(sent[0].value("active").toBool(), true);
        QCOMPARE(sent[0].value("private").toBool(), false);
        QCOMPARE(sent[0].value("target").toString(), VoiceWindow::CHANNEL);
        delete menu;
        // Nothing changes until the server reports it.
        QCOMPARE(bodies(w), QStringList{"react to me"});
        // The server's report names the user by the actor form of the station name. That is how
        // the client learns that the reaction is its own, and the next request for it means off.
        const QString actor = chat_reaction_actor(w._current_station_name());
        QVERIFY(test::server_sends(
            w, "chat_reaction",
            QVariantMap{{"message_id", "m1"}, {"reaction", kUp}, {"actor", actor}, {"active", true}}));
        QCOMPARE(bodies(w), QStringList{"react to me\n" + kUp + " 1"});
        // A line with reactions is at least 48 high; its text may need more.
        QCOMPARE(bubbles(w)[0]->minimumHeight(), scaled_px(48));
        c.react("m1", kUp);
        sent = v.sent_of("chat_reaction");
        QCOMPARE(sent.size(), 2);
        // The second press asks for the reaction to be removed. The line still shows a count of 1,
        // because it changes with the server's report and not with the request.
        QCOMPARE(sent[1].value("active").toBool(), false);
        QCOMPARE(bodies(w), QStringList{"react to me\n" + kUp + " 1"});
        // A reaction outside the list is never sent.
        c.react("m1", "+1");
        // Still two messages: "+1" is not among the offered reactions and is dropped before it
        // reaches the network.
        QCOMPARE(v.sent_of("chat_reaction").size(), 2);
    }

    // A right click anywhere on a line, its painted text included, opens one menu: the
    // reactions and the text's copying. Both work from it.
    void a_right_click_anywhere_on_a_line_offers_reactions_and_copying_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("part");
        for (const char* view : {"group", "private"}) {
            // Two views with four parts each make eight rows.
            for (const char* part : {"text", "name", "time", "avatar"}) {
                QTest::addRow("%s, %s", view, part) << view << part;
            }
        }
    }
    void a_right_click_anywhere_on_a_line_offers_reactions_and_copying()
    {
        QFETCH(QString, view);
        QFETCH(QString, part);
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.resize(900, 600);
        w.show();
        // Clicks go through the native window, so it has to be on the screen and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString text = "right click on me, please";
        if (view == "group") {
            QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", text, VoiceWindow::CHANNEL, "m1")));
        } else {
            w.channels.approved_friends = {QVariantMap{{"name", "W1AW"}}};
            c.open_conversation("W1AW");
            QVERIFY(test::server_sends(w, "private_chat",
                                       QVariantMap{{"station", "W1AW"}, {"text", text}, {"message_id", "m1"}}));
        }
        settle();
        ChatBubble* bubble = bubbles(w).value(0);
        QVERIFY(bubble);
        ChatText* body = bubble->body_label();
        QWidget* target = body;
        QPoint at;
        if (part == "text") {
            // On the painted letters of the first line.
            at = body->lines().value(0).rect.center().toPoint();
        } else {
            target = bubble->findChild<QWidget*>(part == "name" ? "ChatName" : part == "time" ? "ChatTime" : "ChatAvatar");
            QVERIFY(target);
            at = target->rect().center();
        }
        QVERIFY(body->lines().value(0).rect.contains(QPointF(body->lines().value(0).rect.center())));
        right_click(w, target, at);
        QMenu* menu = open_menu();
        QVERIFY(menu);
        QCOMPARE(action_texts(menu), (QStringList{"React with smiley", "-", "&Copy", "Select All"}));
        QCOMPARE(menu->actions()[0]->menu()->actions().size(), CHAT_REACTIONS().size());

        // Nothing selected yet: Copy takes the whole message.
        QVERIFY(menu->actions()[2]->isEnabled());
        // A known text in the clipboard shows that Copy replaced it.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        choose(menu, "&Copy");
        // The next click must wait until the menu is closed, since an open popup would take it.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::clipboard()->text(), text);

        // A word selected (a double click on it): Copy takes that word alone.
        QTest::mouseDClick(body, Qt::LeftButton, {}, body->lines().value(0).rect.topLeft().toPoint() + QPoint(2, 2));
        QCOMPARE(body->selectedText(), QStringLiteral("right"));
        right_click(w, target, at);
        menu = open_menu();
        QVERIFY(menu);
        choose(menu, "&Copy");
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("right"));

        // Select All, then Copy from the same menu on the text.
        choose(menu, "Select All");
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(body->selectedText(), text);
        right_click(w, body, body->lines().value(0).rect.center().toPoint());
        menu = open_menu();
        QVERIFY(menu);
        QVERIFY(menu->actions()[2]->isEnabled());
        QApplication::clipboard()->clear();
        choose(menu, "&Copy");
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::clipboard()->text(), text);

        // A reaction chosen through the submenu goes to the server for this line.
        right_click(w, target, at);
        menu = open_menu();
        QVERIFY(menu);
        choose(menu, "React with smiley");
        QMenu* reactions = menu->actions()[0]->menu();
        // The click on the entry opens the submenu after a delay; its own entries can be clicked
        // once it is visible.
        QTRY_VERIFY(reactions->isVisible());
        choose(reactions, kUp);
        const QList<QJsonObject> sent = v.sent_of("chat_reaction");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("message_id").toString(), QString("m1"));
        QCOMPARE(sent[0].value("reaction").toString(), kUp);
        // The same menu serves both views, so the message has to say which kind of line the
        // reaction belongs to.
        QCOMPARE(sent[0].value("private").toBool(), view == "private");
    }

    // The newest line stands at the bottom of the panel's view after every line sent or
    // received, after a resize and after a splitter drag, in the group and in a private
    // conversation, at the default window size.
    void the_newest_line_stays_at_the_bottom_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("group") << "group";
        QTest::newRow("private") << "private";
    }
    void the_newest_line_stays_at_the_bottom()
    {
        QFETCH(QString, view);
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.resize(compute_window_sizes(QSize(1280, 800)).initial);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const bool group = view == "group";
        if (group) {
            // The channel's welcome card above the lines, as a channel with a welcome text has.
            w.server.channel_welcome_session.insert(
                VoiceWindow::CHANNEL, {{"name", "Demo Net"},
                                       {"welcome_message", "Welcome to the Demo Net! This channel is for trying the "
                                                           "client out; keep your overs short and give your callsign "
                                                           "at the start and the end of each one."}});
            c.redraw(VoiceWindow::CHANNEL);
        } else {
            w.channels.approved_friends = {QVariantMap{{"name", "W1AW"}}};
            c.open_conversation("W1AW");
        }
        const QString sentence = "Good evening all, the net starts at eight and runs for an hour; please check in.";
        QLineEdit* input = c.input();
        c.update_input_state();
        QVERIFY(input->isEnabled());
        for (int i = 0; i < 24; ++i) {
            // The leading number makes each text unique, so waiting for it cannot match an earlier
            // line. The length runs through 10 + (i * 17) % 80: 10 characters for 0, 27 for 1, 78
            // for 4 and 15 for 5. Short and long lines thus follow each other in changing order.
            const QString text = QString::number(i) + " " + sentence.left(10 + (i * 17) % sentence.size());
            if (i % 3 == 2) {
                // Typed and sent as a user does.
                c.type_and_send(text);
                QTRY_VERIFY(input->text().isEmpty());
            } else if (group) {
                // As the wire client queues it for the window's drain.
                w.events->put(ClientEvent{"chat", chat("W9XYZ", text, VoiceWindow::CHANNEL, QString("g%1").arg(i))});
            } else {
                w.events->put(ClientEvent{"private_chat", QVariantMap{{"station", "W1AW"}, {"text", text}}});
            }
            // value() gives an empty string for an index outside the list, so the first round,
            // with no bubble yet, compares unequal and is tried again.
            QTRY_COMPARE(bodies(w).value(bodies(w).size() - 1), text);
            QTRY_COMPARE(newest_line_out_of_place(w), QString());
        }
        // Without enough lines to scroll, the position checks above would have had little to
        // prove.
        QVERIFY(c.scroll()->verticalScrollBar()->maximum() > 0);

        // Resized narrower, wider and back: the lines wrap anew, the newest stays in place.
        for (const QSize size : {QSize(900, 600), QSize(1920, 1080), compute_window_sizes(QSize(1280, 800)).initial}) {
            w.resize(size);
            QTRY_COMPARE(newest_line_out_of_place(w), QString());
        }

        // The splitter above the chat dragged up and down.
        QSplitter* splitter = w.dashboard_ui.dashboard_right_splitter;
        QSplitterHandle* handle = splitter->handle(1);
        QVERIFY(handle && handle->isVisible());
        // The distances go up, down and up again, so the chat pane both grows and shrinks.
        for (const int dy : {-120, 200, -80}) {
            const QPoint from = handle->rect().center();
            const int before = splitter->sizes().value(1);
            QTest::mousePress(handle, Qt::LeftButton, {}, from);
            QTest::mouseMove(handle, from + QPoint(0, dy / 2));
            QTest::mouseMove(handle, from + QPoint(0, dy));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(0, dy));
            // Confirms that the drag reached the splitter; with an unchanged pane the check after
            // it would mean nothing.
            QTRY_VERIFY(splitter->sizes().value(1) != before);
            QTRY_COMPARE(newest_line_out_of_place(w), QString());
        }
    }

    // Reactions show in colour, large in their menu, and the menus have a visible frame.
    void reactions_and_menus_are_drawn_to_be_seen()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        w.resize(1280, 800);
        w.show();
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", "react to me", VoiceWindow::CHANNEL, "m1")));
        for (const QString& reaction : CHAT_REACTIONS()) {
            QVERIFY(test::server_sends(
                w, "chat_reaction",
                QVariantMap{{"message_id", "m1"}, {"reaction", reaction}, {"actor", "k1abc"}, {"active", true}}));
        }
        settle();
        const auto colour_pixels = [](const QImage& picture) {
            int count = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    // Counts pixels that are both strongly coloured and not too dark. Grey, white
                    // and black have little or no saturation, so an emoji drawn as an outline adds
                    // almost nothing.
                    count += c.hsvSaturationF() > 0.5 && c.valueF() > 0.4 ? 1 : 0;
                }
            }
            return count;
        };
        // Each reaction of the line's summary is a colour picture, not a grey outline.
        ChatText* body = bubbles(w)[0]->body_label();
        // Asks for more than 5 coloured pixels a reaction on average, which for five reactions
        // means at least 26. The text is printed if the count falls short.
        QVERIFY2(colour_pixels(body->grab().toImage()) > 5 * CHAT_REACTIONS().size(), qPrintable(body->text()));

        std::unique_ptr<QMenu> menu(bubbles(w)[0]->reaction_menu(&w));
        QMenu* reactions = menu->actions()[0]->menu();
        reactions->ensurePolished();
        // The menu is never opened here, so its style and size have to be applied by hand before
        // it is grabbed or measured.
        reactions->adjustSize();
        const QImage entries = reactions->grab().toImage();
        QVERIFY2(colour_pixels(entries) > 20 * CHAT_REACTIONS().size(), "the reaction menu is grey");
        // As tall as a line of text at least and then some.
        const int entry_height = reactions->actionGeometry(reactions->actions()[0]).height();
        // One and a half times the height of a text line: with a font 16 pixels high an entry
        // needs at least 24.
        QVERIFY2(entry_height >= w.fontMetrics().height() * 3 / 2, qPrintable(QString::number(entry_height)));

        // A menu's edge is drawn: its outermost pixels are darker than its face.
        menu->ensurePolished();
        menu->adjustSize();
        const QImage picture = menu->grab().toImage();
        // The face is sampled four pixels in from the right side at mid height and the edge on the
        // outermost column of the same row, so the two differ by the frame alone.
        const QColor face = picture.pixelColor(picture.width() - 4, picture.height() / 2);
        const QColor edge = picture.pixelColor(picture.width() - 1, picture.height() / 2);
        QVERIFY2(edge.valueF() < face.valueF() - 0.1, qPrintable(edge.name() + " on " + face.name()));
    }

    void emoji_insertion_counts_code_points()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        QString full;
        // Leaves room for exactly one more code point. Each of these emoji takes two QChars, so a
        // limit counted in QChars would already have cut the text at half its length.
        for (int i = 0; i < MAX_CHAT_LENGTH - 1; ++i) {
            full += QStringLiteral("\U0001F600");
        }
        c.input()->setText(full);
        QCOMPARE(c.input()->text(), full);  // 499 emoji are accepted
        c.insert_emoji("\u2764\uFE0F");
        // The heart is followed by a variation selector, two code points for one free place. The
        // heart fits and the selector is dropped.
        QVERIFY(c.input()->text().endsWith(QString("\U0001F600\u2764")));
        c.insert_emoji("CQ");
        // The text was full before "CQ", so nothing of it is added. toUcs4() counts code points,
        // which is the unit of the limit.
        QCOMPARE(c.input()->text().toUcs4().size(), MAX_CHAT_LENGTH);
        // Typing past the limit keeps the first 500 code points.
        c.input()->setText(full + "abc");
        // 499 emoji and the letter a make 500; b and c are cut off and what stood before them
        // stays.
        QCOMPARE(c.input()->text(), full + "a");
    }

    void log_out_clears_the_run()
    {
        VoiceWindow v;
        show_channel(v);
        TarvexWindow& w = *v.window;
        ChatDriver c(w);
        QVERIFY(test::server_sends(w, "chat", chat("W9XYZ", "x", VoiceWindow::CHANNEL)));
        QVERIFY(test::server_sends(w, "private_chat", QVariantMap{{"station", "W1AW"}, {"text", "y"}}));
        c.show_private_list();
        // Cleared while the private list is shown, so the test also sees the panel return to the
        // group view.
        c.clear_session();
        QCOMPARE(c.channel_histories(), 0);
        QCOMPARE(c.conversation_count(), 0);
        QCOMPARE(c.view_mode(), QString("group"));
        // The group line received above belonged to the channel that was shown; neither it nor the
        // private one may be left for the next login.
        QVERIFY(c.lines().isEmpty());
        QVERIFY(c.group_tab()->isChecked());
        QCOMPARE(c.private_tab_text(), QString("Private Chat"));
    }
};

TARVEX_TEST_MAIN(ChatTest)
#include "tst_chat.moc"
