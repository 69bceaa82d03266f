/*
 * Gives tests one handle on a window's chat panel, mostly by forwarding to the panel's own methods
 * or reading its state and widgets directly. Input takes two paths: server events go through the
 * window's event router, while user actions go to the input widget or to the panel's handlers. The
 * readers fetch from the live state at each call, so a test sees the effect of an action as soon
 * as the panel has applied it. The driver owns nothing and keeps no copy of what it reads.
 */
#include "support/ui/chat_driver.h"

#include "session/client_event.h"
#include "social/ui/chat_panel.h"
#include "social/ui/chat_state.h"
#include "social/ui/chat_text.h"
#include "social/ui/chat_widgets.h"
#include "window/event_router.h"
#include "window/ui/tarvex_window.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QtTest>

namespace tarvex::test {

// Binds references to the window and to its panel, so the panel has to exist by now and both have
// to outlive the driver.
ChatDriver::ChatDriver(TarvexWindow& window) : panel_(*window.chat_panel), window_(window)
{
}

ChatState& ChatDriver::state() const
{
    return *panel_.state_;
}
ChatWidgets& ChatDriver::ui() const
{
    return *panel_.ui_;
}

// The router is built on first use if the window has none yet, and later events reuse it. The
// event is handled before this returns, without passing through the queue or its timer.
void ChatDriver::receive(const QString& type, const QVariant& data)
{
    if (!window_.server.event_router) {
        window_._build_event_router();
    }
    window_.server.event_router->handle(ClientEvent{type, data});
}

// Replaces whatever the input held. QLineEdit cuts the text to its maximum length and emits
// textChanged, but not textEdited as real typing would.
void ChatDriver::type(const QString& text)
{
    ui().chat_input->setText(text);
}

// Emits the signal by name on the input, so no key event is involved and neither focus nor the
// enabled state matters.
void ChatDriver::send()
{
    QMetaObject::invokeMethod(ui().chat_input, "returnPressed");
}

// Real key events, one per character, then Return. The keys add to any text already in the input
// instead of replacing it, so a leftover draft would be sent along with the new text.
void ChatDriver::type_and_send(const QString& text)
{
    QLineEdit* input = ui().chat_input;
    input->setFocus();
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Return);
}

void ChatDriver::show_group()
{
    panel_._show_group_chat();
}
void ChatDriver::show_private_list()
{
    panel_._show_private_chat_list();
}
void ChatDriver::open_conversation(const QString& callsign)
{
    panel_._show_private_conversation(callsign);
}
void ChatDriver::insert_emoji(const QString& emoji)
{
    panel_._insert_chat_emoji(emoji);
}
void ChatDriver::react(const QString& message_id, const QString& reaction)
{
    panel_._react_to_chat_message(message_id, reaction);
}

void ChatDriver::show_channel(const QString& channel_id)
{
    panel_.show_channel(channel_id);
}
void ChatDriver::redraw(const QString& channel_id)
{
    panel_._render_chat_for_channel(channel_id);
}
void ChatDriver::update_input_state()
{
    panel_.update_input_state();
}
void ChatDriver::clear_session()
{
    panel_.clear_session();
}
void ChatDriver::clear_visible()
{
    panel_._clear_visible_chat_bubbles();
}

void ChatDriver::append_line(const QString& station, const QString& text, double timestamp, const QString& channel_id,
                             const QString& message_id)
{
    panel_._append_chat(station, text, timestamp, channel_id, message_id);
}

void ChatDriver::append_private_line(const QString& conversation, const QString& station, const QString& text,
                                     double timestamp, bool incoming, const QString& message_id)
{
    panel_._append_private_chat(conversation, station, text, timestamp, incoming, message_id);
}

// Writes the state field alone, and the widgets keep what they showed until something redraws
// them. show_channel() goes through the panel instead.
void ChatDriver::set_shown_channel(const QString& channel_id)
{
    state().chat_view_channel_id = channel_id;
}
void ChatDriver::set_view_mode(const QString& mode)
{
    state().chat_view_mode = mode;
}

QLineEdit* ChatDriver::input() const
{
    return ui().chat_input;
}
QPushButton* ChatDriver::send_button() const
{
    return ui().chat_send_button;
}
QToolButton* ChatDriver::emoji_button() const
{
    return ui().chat_emoji_button;
}
QPushButton* ChatDriver::group_tab() const
{
    return ui().group_chat_tab;
}
QPushButton* ChatDriver::private_tab() const
{
    return ui().private_chat_tab;
}
QLabel* ChatDriver::status() const
{
    return ui().chat_status;
}
QScrollArea* ChatDriver::scroll() const
{
    return ui().chat_scroll;
}
QWidget* ChatDriver::container() const
{
    return ui().chat_container;
}
QVBoxLayout* ChatDriver::layout() const
{
    return ui().chat_layout;
}

// The returned list is a copy, but its pointers are the panel's own widgets, so they may dangle
// once the panel clears or redraws its lines.
QList<QWidget*> ChatDriver::lines() const
{
    return state().chat_bubbles;
}

// Skips entries that are not bubbles, so an index here can differ from the one in lines(): with a
// header followed by two bubbles, the first bubble is 0 here and 1 there.
QList<ChatBubble*> ChatDriver::bubbles() const
{
    QList<ChatBubble*> out;
    for (QWidget* widget : state().chat_bubbles) {
        if (auto* bubble = qobject_cast<ChatBubble*>(widget)) {
            out << bubble;
        }
    }
    return out;
}

QStringList ChatDriver::bodies() const
{
    QStringList out;
    for (ChatBubble* bubble : bubbles()) {
        out << bubble->body_label()->text();
    }
    return out;
}

QString ChatDriver::group_tab_text() const
{
    return ui().group_chat_tab->text();
}
QString ChatDriver::private_tab_text() const
{
    return ui().private_chat_tab->text();
}

// An unknown channel gives an empty list, the same as a channel whose history is empty. The lookup
// adds no entry, so reading does not change channel_histories().
QVariantList ChatDriver::history(const QString& channel_id) const
{
    return state().chat_history_by_channel.value(channel_id);
}
qsizetype ChatDriver::channel_histories() const
{
    return state().chat_history_by_channel.size();
}
qsizetype ChatDriver::conversation_count() const
{
    return state().private_conversations.size();
}

QVariantList ChatDriver::conversation(const QString& callsign) const
{
    return state().private_conversations.value(callsign);
}
// Tells a conversation that exists but is empty from one that was never opened, which
// conversation() returns alike.
bool ChatDriver::has_conversation(const QString& callsign) const
{
    return state().private_conversations.contains(callsign);
}
QString ChatDriver::view_mode() const
{
    return state().chat_view_mode;
}
QString ChatDriver::open_conversation_station() const
{
    return state().active_private_station;
}
QString ChatDriver::shown_channel() const
{
    return panel_.shown_channel();
}
// Zero both for a station without an entry and for one whose count is zero.
int ChatDriver::unread(const QString& callsign) const
{
    return state().private_unread_counts.value(callsign);
}
bool ChatDriver::group_unseen() const
{
    return state().group_chat_unseen;
}
ChatReactions ChatDriver::reactions(const QString& message_id) const
{
    return state().chat_reactions.value(message_id);
}
bool ChatDriver::routes_reaction(const QString& message_id) const
{
    return state().chat_reaction_routes.contains(message_id);
}
qsizetype ChatDriver::waiting_lines() const
{
    return state().chat_waiting_lines.size();
}

QString ChatDriver::audio_test_bulletin()
{
    return ChatPanel::_audio_test_chat_bulletin();
}

}  // namespace tarvex::test
