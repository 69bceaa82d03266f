#include "social/ui/chat_widgets.h"

#include "session/identity.h"
#include "session/record_fields.h"
#include "session/ui_scale.h"
#include "social/ui/chat_text.h"
#include "window/ui/eliding_widgets.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
constexpr int CALLSIGN_WHOLE_CHARACTERS = 10;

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
    : QFrame(parent), message_id_(message_id), message_(message), on_react_(std::move(on_react))
{
    setObjectName(own ? QStringLiteral("OwnChatBubble") : QStringLiteral("ChatBubble"));
    const bool any_reaction = !reactions.empty();
    // The text wraps, so a line is at least this high and grows with its text.
    setMinimumHeight(scaled_px(expanded ? 118 : any_reaction ? 48 : 32));
    const int avatar_side = scaled_px(24);
    auto* row = new QHBoxLayout(this);
    // Every part hangs from the top; a one-line bubble of 32 has them centred as before.
    const int vertical = std::max(0, (scaled_px(32) - avatar_side) / 2);
    row->setContentsMargins(scaled_px(5), vertical, scaled_px(6), vertical);
    row->setSpacing(scaled_px(5));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ChatAvatar"));
    picture->setFixedSize(avatar_side, avatar_side);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(avatar.pixmap(avatar_side, avatar_side));
    row->addWidget(picture, 0, Qt::AlignTop);

    // The one-line labels stand in a band as high as the avatar, their text centred in it.
    const QString shown_name = shown_station_name(station);
    name_ = new ElidingLabel(shown_name, 1, this);
    name_->setObjectName(QStringLiteral("ChatName"));
    // A callsign (up to 10 characters with its "-L" or "-R") always shows whole; a longer
    // name elides in 90.
    name_->keep_whole_up_to(CALLSIGN_WHOLE_CHARACTERS);
    if (shown_name.size() > CALLSIGN_WHOLE_CHARACTERS) {
        name_->setMaximumWidth(scaled_px(90));
    }
    name_->setMinimumHeight(avatar_side);
    name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(name_, 0, Qt::AlignTop);

    QString text = message;
    const QString summary = reactions.summary();
    if (!summary.isEmpty()) {
        text += QLatin1Char('\n') + summary;
    }
    body_ = new ChatText(text, this);
    body_->setObjectName(QStringLiteral("ChatBody"));
    body_->set_first_line_band(avatar_side);
    // Long text wraps instead of widening the panel.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    body_->setSizePolicy(policy);
    row->addWidget(body_, 1, Qt::AlignTop);
    if (!message_id_.isEmpty() && on_react_) {
        // A right click on the text opens the line's menu, which holds the text's copying.
        body_->setContextMenuPolicy(Qt::NoContextMenu);
    }

    auto* time = plain(clock_text(timestamp), this);
    time->setObjectName(QStringLiteral("ChatTime"));
    time->setMinimumHeight(avatar_side);
    time->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(time, 0, Qt::AlignTop);
}

QMenu* ChatBubble::reaction_menu(QWidget* parent)
{
    if (message_id_.isEmpty() || !on_react_) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    QMenu* sub = menu->addMenu(QStringLiteral("React with smiley"));
    // Its entries are emoji alone: drawn large, in the colour emoji font.
    sub->setObjectName(QStringLiteral("ReactionMenu"));
    for (const QString& reaction : CHAT_REACTIONS()) {
        QAction* action = sub->addAction(reaction);
        // The callback is copied: the bubble may be replaced while the menu is open.
        connect(action, &QAction::triggered, menu,
                [callback = on_react_, id = message_id_, reaction]() { callback(id, reaction); });
    }
    menu->addSeparator();
    // Without a selection Copy takes the message, not the reaction counts under it.
    body_->add_copy_actions(menu, message_);
    return menu;
}

void ChatBubble::contextMenuEvent(QContextMenuEvent* event)
{
    // Owned by the window: a full panel may drop this bubble while its menu is open, and a
    // reaction chosen then still counts.
    QMenu* menu = reaction_menu(window());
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
    auto* title = new ElidingLabel(QStringLiteral("\U0001F4E1  Welcome to ") + name + QLatin1Char('!'), 1, this);
    title->setObjectName(QStringLiteral("ChannelWelcomeTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:700;color:#1D4ED8;"));
    layout->addWidget(title);
    auto* text = new ChatText(body.isEmpty() ? text_field(channel, QStringLiteral("welcome_message")) : body, this);
    text->setObjectName(QStringLiteral("ChannelWelcomeText"));
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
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
