#pragma once
// What the chat panel keeps: the histories of the run, what it shows, and its widgets.
// Only the panel's own files (and the test driver) include it.

#include "session/constants.h"
#include "social/chat_model.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarvex {

class ChatScrollFollower;

struct ChatState {
    // What the panel shows now, in order (bubbles, a welcome card, a header, list rows).
    QList<QWidget*> chat_bubbles;
    QHash<QString, QVariantList> chat_history_by_channel;  // ChatEntry maps
    QHash<QString, QVariantList> private_conversations;    // upper-case callsign to ChatEntry maps
    QHash<QString, ChatReactions> chat_reactions;
    // Message id to (private, conversation callsign or channel id).
    QHash<QString, QPair<bool, QString>> chat_reaction_routes;
    QHash<QString, int> private_unread_counts;
    // "group", "private_list" or "private_conversation".
    QString chat_view_mode = QStringLiteral("group");
    QString active_private_station;
    bool group_chat_unseen = false;
    QString chat_view_channel_id = DEFAULT_CHANNEL_ID;
    // Conversation callsigns in the order they were first created.
    QStringList private_conversation_order;
    // Whether the chat state last applied was the Audio Test channel's.
    bool _audio_test_chat_view_active = false;
    // One restartable 50 ms single shot that scrolls the panel to its newest line.
    QTimer* chat_scroll_timer = nullptr;
    // Keeps the newest line at the bottom while the panel shows lines at their end.
    ChatScrollFollower* chat_scroll_follower = nullptr;
    // Lines of the shown channel waiting for their bubbles, oldest first (ChatEntry maps):
    // the lines a drain tick takes get their bubbles after it, a few at a time in turns
    // of their own, and only the newest ones the panel keeps.
    QVariantList chat_waiting_lines;
    QTimer* chat_bubble_timer = nullptr;  // single shot, makes the waiting bubbles
};

// The chat card's widgets, made by ChatPanel::build_view in the card the console lays out.
struct ChatWidgets {
    QLabel* chat_status = nullptr;
    QPushButton* group_chat_tab = nullptr;
    QPushButton* private_chat_tab = nullptr;
    QScrollArea* chat_scroll = nullptr;
    QWidget* chat_container = nullptr;
    QVBoxLayout* chat_layout = nullptr;
    QLineEdit* chat_input = nullptr;
    QToolButton* chat_emoji_button = nullptr;
    QPushButton* chat_send_button = nullptr;
};

}  // namespace tarvex
