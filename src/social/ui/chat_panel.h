#pragma once
// Group chat and private conversations as a part of their own: the histories of the run,
// the panel's bubbles, the tabs, the input row, the emoji menu and reactions, and the
// server's chat events. The window creates it with a ChatHost; the console only lays out
// the card it fills. Its state and widgets are its own.

#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <memory>

class QVBoxLayout;
class QWidget;

namespace tarvex {

class ChatBubble;
class ChatHost;
class ChatScrollFollower;
class EventRouter;
struct ChatState;
struct ChatWidgets;

namespace test {
class ChatDriver;
}

class ChatPanel : public QObject {
    Q_OBJECT
public:
    // A child of `parent` (the window); the host must outlive it.
    ChatPanel(ChatHost& host, QObject* parent);
    ~ChatPanel() override;

    // The server's "chat", "private_chat" and "chat_reaction" events.
    void register_routes(EventRouter& router);
    // Fills the console's chat card (its layout given) with the tabs, the lines and the
    // input row.
    void build_view(QWidget* card, QVBoxLayout* card_layout);

    // The channel whose lines the group view shows, and showing another (drawn anew).
    QString shown_channel() const;
    void show_channel(const QString& channel_id);
    // Draws the channel again when it is the one shown; whether it was.
    bool redraw_if_shown(const QString& channel_id);
    // The input row follows the connection, the view and the channel (joined, Audio Test).
    void update_input_state();
    // Sending in the Audio Test channel: its bulletin lines go, and the view is redrawn.
    void show_audio_test_guidance();
    // Opens the conversation with `callsign` ready to type in (listed from now on).
    void open_private_conversation(const QString& callsign);
    // From an open conversation back to the list; false when none is open.
    bool back_to_conversation_list();
    // Log-out: the run's histories, unread marks and views go.
    void clear_session();

signals:
    // The private lines not yet read, and whether the group has lines not yet seen.
    void unread_changed(int private_unread, bool group_unseen);

private:
    friend class test::ChatDriver;

    // ---- The server's events (social/ui/chat_panel.cpp) ----
    void _on_chat(const QVariant& data);
    void _on_private_chat(const QVariant& data);
    void _on_chat_reaction(const QVariant& data);

    // ---- The panel and group chat (social/ui/chat.cpp) ----
    void _append_chat(const QString& station, const QString& text, const QVariant& timestamp,
                      const QString& channel_id = QString(), const QString& message_id = QString());
    void _append_private_chat(const QString& conversation, const QString& station, const QString& text,
                              const QVariant& timestamp, bool incoming, const QString& message_id = QString());
    // Opens a conversation ready to type in: drawn, with the focus in the chat input.
    void _show_private_conversation(const QString& callsign);
    // Draws the conversation as opening it does but leaves the focus where it is, for
    // redraws that come from the server (the user may be holding the PTT key); its
    // station, or empty when nothing was drawn.
    QString _draw_private_conversation(const QString& callsign);
    void _show_group_chat();
    void _show_private_chat_list();
    void _render_chat_for_channel(const QString& channel_id);
    void _set_chat_view_channel(const QString& channel_id);
    void _refresh_chat_tabs();
    void _update_chat_channel_state();
    void _append_chat_bubble_widget(const QString& station, const QString& message, const QVariant& timestamp,
                                    const QString& message_id = QString());
    // Places a widget at the end of the chat panel, before its stretch.
    void _place_chat_widget(QWidget* widget);
    // The panel's bounded list of lines: a bubble placed at the end, the oldest past the
    // history limit gone, the view following the newest.
    void _place_bounded_bubble(ChatBubble* bubble);
    // Makes a bubble again for a reported reaction; false when it is not shown.
    bool _refresh_chat_bubble(const QString& message_id);
    QString _active_chat_channel_id() const;
    void _show_audio_test_chat_guidance();
    static QString _audio_test_chat_bulletin();
    void _send_chat();
    void _show_chat_emoji_menu();
    void _insert_chat_emoji(const QString& emoji);
    void _react_to_chat_message(const QString& message_id, const QString& reaction);
    void _clear_visible_chat_bubbles();
    void _clear_session_chat_history();
    int _private_unread_total() const;
    QList<QPair<QString, QVariantList>> _ordered_private_conversations() const;
    void _set_private_chat_list_state();
    QString _set_private_conversation_state(const QString& callsign);
    // The one place a conversation is created: empty, last in the creation order that
    // the list is drawn from. Does nothing when it exists.
    void _add_private_conversation(const QString& callsign);
    // The waiting lines of a flood: queued after a drain tick, made a few at a time.
    void _wait_for_bubble(const QVariantMap& entry);
    void _make_waiting_bubbles();
    ChatScrollFollower* _scroll_follower();

    ChatHost& host_;
    std::unique_ptr<ChatState> state_;
    std::unique_ptr<ChatWidgets> ui_;
};

}  // namespace tarvex
