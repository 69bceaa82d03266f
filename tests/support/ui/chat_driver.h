#pragma once
// Drives a window's chat panel as its user and the server do: typing and sending a line,
// the tabs, a conversation opened, the server's chat events handed over by the window's
// router; and reads what the panel shows (its lines in order, the tabs' unread marks)
// and what it keeps. The one place tests reach the panel's inside.

#include "social/chat_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarvex {
class ChatBubble;
class ChatPanel;
class TarvexWindow;
struct ChatState;
struct ChatWidgets;
}  // namespace tarvex

namespace tarvex::test {

class ChatDriver {
public:
    explicit ChatDriver(TarvexWindow& window);

    // ---- The server ----
    // An event as the window's drain routes it (its type and the translated record).
    void receive(const QString& type, const QVariant& data);

    // ---- The user ----
    // Puts the text in the input, as typing it does (held to the input's limit).
    void type(const QString& text);
    // Return in the input: the line goes as the panel sends it (also when the input is
    // disabled, which a key cannot reach).
    void send();
    void type_and_send(const QString& text);
    void show_group();
    void show_private_list();
    void open_conversation(const QString& callsign);
    // The emoji menu's choice, and a reaction chosen on a line.
    void insert_emoji(const QString& emoji);
    void react(const QString& message_id, const QString& reaction);

    // ---- What the window asks of it ----
    void show_channel(const QString& channel_id);
    void redraw(const QString& channel_id);
    void update_input_state();
    void clear_session();
    void clear_visible();  // the shown lines gone, the histories kept
    // A line added to the run's histories as the window's own sends and events add them.
    void append_line(const QString& station, const QString& text, double timestamp, const QString& channel_id,
                     const QString& message_id = QString());
    void append_private_line(const QString& conversation, const QString& station, const QString& text, double timestamp,
                             bool incoming, const QString& message_id = QString());
    // Setting up a view without drawing it.
    void set_shown_channel(const QString& channel_id);
    void set_view_mode(const QString& mode);

    // ---- What it shows ----
    QLineEdit* input() const;
    QPushButton* send_button() const;
    QToolButton* emoji_button() const;
    QPushButton* group_tab() const;
    QPushButton* private_tab() const;
    QLabel* status() const;
    QScrollArea* scroll() const;
    QWidget* container() const;
    QVBoxLayout* layout() const;
    // Everything in the panel, in order (bubbles, a welcome card, a header, list rows).
    QList<QWidget*> lines() const;
    QList<ChatBubble*> bubbles() const;
    QStringList bodies() const;  // the bubbles' texts, in order
    // The tabs' texts: the group's mark of unseen lines, the private unread count.
    QString group_tab_text() const;
    QString private_tab_text() const;

    // ---- What it keeps ----
    QVariantList history(const QString& channel_id) const;
    qsizetype channel_histories() const;  // the channels with a history
    qsizetype conversation_count() const;
    QVariantList conversation(const QString& callsign) const;
    bool has_conversation(const QString& callsign) const;
    QString view_mode() const;
    QString open_conversation_station() const;
    QString shown_channel() const;
    int unread(const QString& callsign) const;
    bool group_unseen() const;
    ChatReactions reactions(const QString& message_id) const;
    bool routes_reaction(const QString& message_id) const;
    qsizetype waiting_lines() const;

    static QString audio_test_bulletin();

private:
    ChatPanel& panel_;
    ChatState& state() const;
    ChatWidgets& ui() const;
    TarvexWindow& window_;
};

}  // namespace tarvex::test
