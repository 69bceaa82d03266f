#include "social/ui/chat_widgets.h"

#include "session/record_fields.h"
#include "session/ui_scale.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

namespace tarvex {

namespace {
QLabel* plain(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString clock_text(double timestamp)
{
    if (!std::isfinite(timestamp) || std::abs(timestamp) > 1e13) {
        return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    }
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timestamp * 1000.0));
    return (when.isValid() ? when : QDateTime::currentDateTime()).toString(QStringLiteral("HH:mm"));
}
}  // namespace

ChatBubble::ChatBubble(const QString& station, const QString& message, double timestamp, bool own,
                       const QIcon& avatar, bool expanded, const QString& message_id, const ChatReactions& reactions,
                       ReactCallback on_react, QWidget* parent)
    : QFrame(parent), message_id_(message_id), on_react_(std::move(on_react))
{
    setObjectName(own ? QStringLiteral("OwnChatBubble") : QStringLiteral("ChatBubble"));
    const bool any_reaction = !reactions.empty();
    if (expanded) {
        setMinimumHeight(scaled_px(118));
    } else {
        setFixedHeight(scaled_px(any_reaction ? 48 : 32));
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(scaled_px(5), scaled_px(2), scaled_px(6), scaled_px(2));
    row->setSpacing(scaled_px(5));
    const Qt::Alignment align = expanded ? Qt::AlignTop : Qt::AlignVCenter;

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ChatAvatar"));
    picture->setFixedSize(scaled_px(24), scaled_px(24));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(avatar.pixmap(scaled_px(24), scaled_px(24)));
    row->addWidget(picture, 0, align);

    auto* name = plain(station, this);
    name->setObjectName(QStringLiteral("ChatName"));
    name->setMaximumWidth(scaled_px(90));
    row->addWidget(name, 0, align);

    QString text = message;
    const QString summary = reactions.summary();
    if (!summary.isEmpty()) {
        text += QLatin1Char('\n') + summary;
    }
    body_ = plain(text, this);
    body_->setObjectName(QStringLiteral("ChatBody"));
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_->setWordWrap(expanded);
    if (!expanded) {
        body_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    row->addWidget(body_, 1, align);

    auto* time = plain(clock_text(timestamp), this);
    time->setObjectName(QStringLiteral("ChatTime"));
    row->addWidget(time, 0, align);
}

QMenu* ChatBubble::reaction_menu(QWidget* parent)
{
    if (message_id_.isEmpty() || !on_react_) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    QMenu* sub = menu->addMenu(QStringLiteral("React with smiley"));
    for (const QString& reaction : CHAT_REACTIONS()) {
        QAction* action = sub->addAction(reaction);
        // The callback is copied: the bubble may be replaced while the menu is open.
        connect(action, &QAction::triggered, this,
                [callback = on_react_, id = message_id_, reaction]() { callback(id, reaction); });
    }
    return menu;
}

void ChatBubble::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = reaction_menu(this);
    if (!menu) {
        QFrame::contextMenuEvent(event);
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

ChannelWelcomeCard::ChannelWelcomeCard(const QVariantMap& channel, const QString& body, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ChannelWelcomeCard"));
    setStyleSheet(
        QStringLiteral("QFrame#ChannelWelcomeCard{background:#EFF6FF;border:1px solid #60A5FA;border-radius:9px;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled_px(12), scaled_px(9), scaled_px(12), scaled_px(9));
    layout->setSpacing(scaled_px(4));
    QString name = text_field(channel, QStringLiteral("name")).trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("this channel");
    }
    auto* title = plain(QStringLiteral("\U0001F4E1  Welcome to ") + name + QLatin1Char('!'), this);
    title->setStyleSheet(QStringLiteral("font-weight:700;color:#1D4ED8;"));
    layout->addWidget(title);
    auto* text = plain(body.isEmpty() ? text_field(channel, QStringLiteral("welcome_message")) : body, this);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    auto* footer = plain(QStringLiteral("Channel welcome message"), this);
    footer->setObjectName(QStringLiteral("PageSubtitle"));
    layout->addWidget(footer);
}

void PrivateConversationRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit clicked();
    }
    QFrame::mousePressEvent(event);
}

}  // namespace tarvex
