#pragma once
// The widgets of the chat panel: one line as a bubble, a channel's welcome card and a
// row of the private conversation list. Every text from outside is shown as plain text.

#include "social/chat_model.h"

#include <QFrame>
#include <QIcon>
#include <functional>

class QLabel;

namespace tarvex {

class ElidingLabel;
class ChatText;

class ChatBubble : public QFrame {
    Q_OBJECT
public:
    using ReactCallback = std::function<void(const QString& message_id, const QString& reaction)>;

    ChatBubble(const QString& station, const QString& message, double timestamp, bool own, const QIcon& avatar,
               bool expanded = false, const QString& message_id = QString(),
               const ChatReactions& reactions = ChatReactions(), ReactCallback on_react = {},
               QWidget* parent = nullptr);

    QString message_id() const { return message_id_; }
    ChatText* body_label() const { return body_; }
    ElidingLabel* name_label() const { return name_; }
    // The context menu of the whole line, its text included, built but not shown: the
    // reactions, then copying of the text. Null without a message id or a callback.
    QMenu* reaction_menu(QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString message_id_;
    QString message_;  // the text without its reaction counts
    ReactCallback on_react_;
    ChatText* body_ = nullptr;
    ElidingLabel* name_ = nullptr;
};

class ChannelWelcomeCard : public QFrame {
    Q_OBJECT
public:
    // `body`: the welcome text shown (the record's welcome_message unless given).
    explicit ChannelWelcomeCard(const QVariantMap& channel, const QString& body = QString(), QWidget* parent = nullptr);
};

class PrivateConversationRow : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace tarvex
