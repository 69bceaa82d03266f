// Channel chat and private conversations: the histories of the run, the bubbles of the
// panel, the input row's state, the emoji menu, reactions and the two tabs.

#include "session/constants.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/ui_scale.h"
#include "session/wire_senders.h"
#include "social/chat_model.h"
#include "social/ui/chat_scroll.h"
#include "social/ui/chat_text.h"
#include "social/ui/chat_widgets.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/plain_label.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvex {

namespace {
const QString kGroup = QStringLiteral("group");
const QString kPrivateList = QStringLiteral("private_list");
const QString kPrivateConversation = QStringLiteral("private_conversation");
const QString kBulletinStation = QStringLiteral("Audio Test Bulletin");

double entry_time(const QVariantMap& entry)
{
    return entry.value(QStringLiteral("timestamp")).toDouble();
}

// The panel's scroll follower, made with the panel's first use.
ChatScrollFollower* scroll_follower(TarvexWindow& w)
{
    SocialState& social = w.social;
    if (!social.chat_scroll_follower && w.dashboard_ui.chat_scroll) {
        social.chat_scroll_follower = new ChatScrollFollower(w.dashboard_ui.chat_scroll->verticalScrollBar());
    }
    return social.chat_scroll_follower;
}

// Places a bubble at the end of the panel. The panel is a bounded list: past the
// history limit the oldest bubble goes (a welcome card or header stays), so it shows
// what a redraw would. The newest line goes to the bottom of the view and stays there
// while the panel is laid out; 50 ms later the view is moved to its end once more.
void place_bounded_bubble(TarvexWindow& w, ChatBubble* bubble)
{
    w._place_chat_widget(bubble);
    SocialState& social = w.social;
    int count = 0;
    for (QWidget* widget : std::as_const(social.chat_bubbles)) {
        count += qobject_cast<ChatBubble*>(widget) ? 1 : 0;
    }
    if (count > CHAT_HISTORY_LIMIT) {
        for (int i = 0; i < social.chat_bubbles.size(); ++i) {
            if (QWidget* oldest = qobject_cast<ChatBubble*>(social.chat_bubbles.at(i))) {
                social.chat_bubbles.removeAt(i);
                w.dashboard_ui.chat_layout->removeWidget(oldest);
                // Now, not later: a flood of lines within one turn of the event loop
                // would keep every dropped bubble alive until the turn ends. Its open
                // menu, if any, belongs to the window and stays usable.
                delete oldest;
                break;
            }
        }
    }
    if (ChatScrollFollower* follower = scroll_follower(w)) {
        follower->follow();
    }
    if (!social.chat_scroll_timer) {
        social.chat_scroll_timer = new QTimer(&w);
        social.chat_scroll_timer->setObjectName(QStringLiteral("chat_scroll_timer"));
        social.chat_scroll_timer->setSingleShot(true);
        social.chat_scroll_timer->setInterval(50);
        QObject::connect(social.chat_scroll_timer, &QTimer::timeout, &w, [&w]() {
            if (ChatScrollFollower* follower = scroll_follower(w)) {
                follower->follow();
            }
        });
    }
    social.chat_scroll_timer->start();
}

// Of a turn, what making waiting bubbles may take: the panel's layout and paint follow
// it, and a bubble costs about half a millisecond. One is always made.
constexpr qint64 CHAT_BUBBLE_STEP_BUDGET_NS = 2'000'000;
// How soon after the drain tick: a timer, so that the tick and the bubbles it left are
// two turns of the event loop, with input and the network served between them.
constexpr int CHAT_BUBBLE_STEP_MS = 1;

void make_waiting_bubbles(TarvexWindow& w)
{
    SocialState& social = w.social;
    if (social.chat_view_mode != kGroup) {
        social.chat_waiting_lines.clear();
        return;
    }
    QElapsedTimer spent;
    spent.start();
    while (!social.chat_waiting_lines.isEmpty()) {
        const QVariantMap entry = social.chat_waiting_lines.takeFirst().toMap();
        w._append_chat_bubble_widget(entry.value(QStringLiteral("station")).toString(),
                                     entry.value(QStringLiteral("text")).toString(),
                                     entry.value(QStringLiteral("timestamp")),
                                     entry.value(QStringLiteral("message_id")).toString());
        if (spent.nsecsElapsed() >= CHAT_BUBBLE_STEP_BUDGET_NS) {
            break;
        }
    }
    // Laid out and painted in this step, as a held view is, so that a drain tick due in
    // the same turn can tell and wait (left to the posted events after it, the layout and
    // the paint joined the next tick's turn).
    if (QVBoxLayout* layout = w.dashboard_ui.chat_layout; layout && !layout->isEnabled()) {
        layout->setEnabled(true);
        layout->invalidate();
        layout->activate();
    }
    if (QScrollArea* scroll = w.dashboard_ui.chat_scroll; scroll && scroll->isVisible()) {
        QCoreApplication::sendPostedEvents(scroll->viewport(), QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(scroll->window(), QEvent::UpdateRequest);
    }
    // A bubble step is a held paint step, which a drain tick due in the same turn waits for.
    w.server.note_held_paint_step();
    // While events wait, the drain's next tick goes first and starts the next step.
    if (!social.chat_waiting_lines.isEmpty() && w.events->empty()) {
        social.chat_bubble_timer->start();
    }
}

// A line of the shown channel taken in a drain tick: its bubble is made after the tick.
// A flood takes far more lines in a tick than bubbles can be made in a turn, so only
// the newest lines the panel keeps wait; the older ones never get a bubble.
void wait_for_bubble(TarvexWindow& w, const QVariantMap& entry)
{
    SocialState& social = w.social;
    social.chat_waiting_lines.append(entry);
    if (social.chat_waiting_lines.size() > CHAT_HISTORY_LIMIT) {
        social.chat_waiting_lines.removeFirst();
    }
    if (!social.chat_bubble_timer) {
        social.chat_bubble_timer = new QTimer(&w);
        social.chat_bubble_timer->setObjectName(QStringLiteral("chat_bubble_timer"));
        social.chat_bubble_timer->setSingleShot(true);
        social.chat_bubble_timer->setTimerType(Qt::PreciseTimer);
        social.chat_bubble_timer->setInterval(CHAT_BUBBLE_STEP_MS);
        QObject::connect(social.chat_bubble_timer, &QTimer::timeout, &w, [&w]() { make_waiting_bubbles(w); });
    }
    // From now: never in the turn of the tick that took the line.
    social.chat_bubble_timer->start();
}
}  // namespace

// ---- The panel ----

void TarvexWindow::_place_chat_widget(QWidget* widget)
{
    QVBoxLayout* layout = dashboard_ui.chat_layout;
    QWidget* panel = dashboard_ui.chat_container;
    // The panel is laid out once for all the widgets placed in one turn of the event loop:
    // a widget shown into a live layout lays the whole panel out again, which a flood or a
    // redraw of 200 lines made 200 times in a turn. The layout comes back before the turn's
    // paint (a queued call runs before the low-priority repaint).
    if (layout->isEnabled()) {
        layout->setEnabled(false);
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (QVBoxLayout* chat = dashboard_ui.chat_layout; chat && !chat->isEnabled()) {
                    chat->setEnabled(true);
                    chat->invalidate();
                    chat->activate();
                }
            },
            Qt::QueuedConnection);
    }
    // The layout always ends with one stretch; widgets go before it.
    layout->insertWidget(layout->count() - 1, widget);
    social.chat_bubbles.append(widget);
    if (panel && panel->isVisible()) {
        // Shown now, while that costs nothing, below the content until the layout places it.
        widget->move(0, panel->height());
        widget->show();
    }
}

void TarvexWindow::_clear_visible_chat_bubbles()
{
    // Whatever is drawn next is drawn from the histories.
    social.chat_waiting_lines.clear();
    if (social.chat_bubble_timer) {
        social.chat_bubble_timer->stop();
    }
    // What is drawn next is read from its top unless it places lines.
    if (ChatScrollFollower* follower = scroll_follower(*this)) {
        follower->stop();
    }
    for (QWidget* widget : std::as_const(social.chat_bubbles)) {
        if (dashboard_ui.chat_layout) {
            dashboard_ui.chat_layout->removeWidget(widget);
        }
        widget->hide();
        widget->deleteLater();
    }
    social.chat_bubbles.clear();
}

void TarvexWindow::_append_chat_bubble_widget(const QString& station, const QString& message,
                                              const QVariant& timestamp, const QString& message_id)
{
    if (!dashboard_ui.chat_layout) {
        return;
    }
    const bool expanded = social.chat_view_channel_id == AUDIO_TEST_CHANNEL_ID && station == kBulletinStation;
    auto* bubble = new ChatBubble(station, message, timestamp.toDouble(), station == _current_station_name(),
                                  _avatar_icon_for_user(station), expanded, message_id,
                                  social.chat_reactions.value(message_id),
                                  [this](const QString& id, const QString& reaction) {
                                      _react_to_chat_message(id, reaction);
                                  });
    place_bounded_bubble(*this, bubble);
}

bool TarvexWindow::_refresh_chat_bubble(const QString& message_id)
{
    QVBoxLayout* layout = dashboard_ui.chat_layout;
    if (!layout || message_id.isEmpty()) {
        return false;
    }
    for (const QVariant& waiting : std::as_const(social.chat_waiting_lines)) {
        // Made later, with the reactions as they are then.
        if (waiting.toMap().value(QStringLiteral("message_id")).toString() == message_id) {
            return true;
        }
    }
    for (int i = 0; i < social.chat_bubbles.size(); ++i) {
        auto* old = qobject_cast<ChatBubble*>(social.chat_bubbles.at(i));
        if (!old || old->message_id() != message_id) {
            continue;
        }
        // The line as the history holds it.
        QVariantMap entry;
        const QVariantList lines = social.chat_view_mode == kGroup
                                       ? social.chat_history_by_channel.value(social.chat_view_channel_id)
                                       : social.private_conversations.value(social.active_private_station);
        for (const QVariant& line : lines) {
            if (line.toMap().value(QStringLiteral("message_id")).toString() == message_id) {
                entry = line.toMap();
            }
        }
        if (entry.isEmpty()) {
            return false;
        }
        const QString station = entry.value(QStringLiteral("station")).toString();
        const bool group = social.chat_view_mode == kGroup;
        const bool own = group ? station == _current_station_name()
                               : station.compare(_current_station_name(), Qt::CaseInsensitive) == 0;
        const bool expanded = group && social.chat_view_channel_id == AUDIO_TEST_CHANNEL_ID && station == kBulletinStation;
        auto* bubble = new ChatBubble(station, entry.value(QStringLiteral("text")).toString(), entry_time(entry), own,
                                      _avatar_icon_for_user(station), expanded, message_id,
                                      social.chat_reactions.value(message_id),
                                      [this](const QString& id, const QString& reaction) {
                                          _react_to_chat_message(id, reaction);
                                      });
        const int at = layout->indexOf(old);
        layout->removeWidget(old);
        old->hide();
        old->deleteLater();
        layout->insertWidget(at, bubble);
        social.chat_bubbles[i] = bubble;
        return true;
    }
    return false;
}

// ---- Group chat ----

void TarvexWindow::_append_chat(const QString& station, const QString& text, const QVariant& timestamp,
                                const QString& channel_id, const QString& message_id)
{
    QString target = channel_id;
    if (target.isEmpty()) {
        target = server.current_channel_id.isEmpty() ? DEFAULT_CHANNEL_ID : server.current_channel_id;
    }
    const QVariantMap entry = chat_entry(station, text, timestamp.toDouble(), message_id);
    const QString id = entry.value(QStringLiteral("message_id")).toString();
    append_chat_line(social.chat_history_by_channel[target], entry);
    social.chat_reaction_routes.insert(id, {false, target});
    if (channels._dashboard_page_built && social.chat_view_mode == kGroup && social.chat_view_channel_id == target) {
        // Behind the lines still waiting, so the panel keeps the history's order.
        if (server._draining_events || !social.chat_waiting_lines.isEmpty()) {
            wait_for_bubble(*this, entry);
        } else {
            _append_chat_bubble_widget(station, text, entry.value(QStringLiteral("timestamp")), id);
        }
    }
}

void TarvexWindow::_set_chat_view_channel(const QString& channel_id)
{
    QString id = channel_id;
    if (id.isEmpty()) {
        id = server.current_channel_id.isEmpty() ? DEFAULT_CHANNEL_ID : server.current_channel_id;
    }
    social.chat_view_channel_id = id;
    _render_chat_for_channel(id);
}

QString TarvexWindow::_audio_test_chat_bulletin()
{
    return QStringList{
        QStringLiteral("AUDIO TEST BULLETIN"),
        QStringLiteral("\u2022 Press and hold PTT, then speak at normal voice level for 2\u20135 seconds."),
        QStringLiteral("\u2022 Release PTT and wait for the VPS to play your recording back."),
        QStringLiteral("\u2022 Listen for clipping, low mic level, noise, or delay."),
        QStringLiteral("\u2022 Adjust microphone selection/volume on the Audio page and test again."),
        QStringLiteral("\u2022 Repeat until playback sounds clear and at a healthy level."),
    }
        .join(QLatin1Char('\n'));
}

void TarvexWindow::_render_chat_for_channel(const QString& channel_id)
{
    if (!channels._dashboard_page_built || !dashboard_ui.chat_layout || social.chat_view_mode != kGroup) {
        return;
    }
    _clear_visible_chat_bubbles();
    if (!_is_channel_joined(channel_id)) {
        return;
    }
    const auto welcome = server.channel_welcome_session.constFind(channel_id);
    if (welcome != server.channel_welcome_session.constEnd()) {
        QString body = text_field(*welcome, QStringLiteral("welcome_message"));
        if (channel_id == AUDIO_TEST_CHANNEL_ID) {
            body += QStringLiteral("\n\n") + _audio_test_chat_bulletin();
        }
        _place_chat_widget(new ChannelWelcomeCard(*welcome, body));
    }
    for (const QVariant& item : social.chat_history_by_channel.value(channel_id)) {
        const QVariantMap entry = item.toMap();
        _append_chat_bubble_widget(entry.value(QStringLiteral("station")).toString(),
                                   entry.value(QStringLiteral("text")).toString(), entry.value(QStringLiteral("timestamp")),
                                   entry.value(QStringLiteral("message_id")).toString());
    }
}

QString TarvexWindow::_active_chat_channel_id() const
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    QItemSelectionModel* selection = table ? table->selectionModel() : nullptr;
    if (selection && selection->hasSelection()) {
        const QModelIndexList rows = selection->selectedRows();
        const int row = rows.isEmpty() ? table->currentIndex().row() : rows.first().row();
        if (row >= 0 && row < channels._dashboard_visible_channels.size()) {
            const QVariantMap record = channels._dashboard_visible_channels.at(row).toMap();
            const QString id = text_field(record, QStringLiteral("channel_id"));
            if (!id.isEmpty()) {
                return id;
            }
            return CHANNEL_NAME_TO_ID.value(text_field(record, QStringLiteral("name")));
        }
    }
    if (!social.chat_view_channel_id.isEmpty()) {
        return social.chat_view_channel_id;
    }
    return server.current_channel_id.isEmpty() ? DEFAULT_CHANNEL_ID : server.current_channel_id;
}

void TarvexWindow::_update_chat_channel_state()
{
    if (!channels._dashboard_page_built || !dashboard_ui.chat_input) {
        return;
    }
    QLineEdit* input = dashboard_ui.chat_input;
    QPushButton* send = dashboard_ui.chat_send_button;
    const QString channel = _active_chat_channel_id();
    const bool audio_test = channel == AUDIO_TEST_CHANNEL_ID;
    if (social._audio_test_chat_view_active && !audio_test) {
        input->clear();
    }
    auto apply = [input, send](bool enabled, const QString& placeholder) {
        input->setEnabled(enabled);
        send->setEnabled(enabled);
        input->setPlaceholderText(placeholder);
    };
    if (!connection.is_connected) {
        apply(false, QStringLiteral("Type a message..."));
        social._audio_test_chat_view_active = audio_test;
    } else if (social.chat_view_mode != kGroup) {
        const bool open = social.chat_view_mode == kPrivateConversation;
        input->setEnabled(open);
        send->setEnabled(open);
        if (open) {
            input->setPlaceholderText(QStringLiteral("Message ") + social.active_private_station);
        }
    } else if (audio_test) {
        apply(false, QStringLiteral("Chat disabled in Audio Test"));
        social._audio_test_chat_view_active = true;
    } else if (!_is_channel_joined(channel)) {
        apply(false, QStringLiteral("Join this channel to chat"));
        social._audio_test_chat_view_active = false;
    } else {
        apply(true, QStringLiteral("Type a message..."));
        social._audio_test_chat_view_active = false;
    }
}

void TarvexWindow::_show_audio_test_chat_guidance()
{
    QVariantList& history = social.chat_history_by_channel[AUDIO_TEST_CHANNEL_ID];
    QVariantList kept;
    for (const QVariant& item : std::as_const(history)) {
        const QVariantMap entry = item.toMap();
        const QString station = entry.value(QStringLiteral("station")).toString();
        const bool bulletin = station == kBulletinStation
                              || (station == QStringLiteral("Tarvex Audio Test")
                                  && entry.value(QStringLiteral("text")).toString().startsWith(
                                      QLatin1String("Audio Test instructions:")));
        if (!bulletin) {
            kept.append(item);
        }
    }
    if (kept.size() > CHAT_HISTORY_LIMIT) {
        kept = kept.mid(kept.size() - CHAT_HISTORY_LIMIT);
    }
    history = kept;
    if (social.chat_view_mode == kGroup && social.chat_view_channel_id == AUDIO_TEST_CHANNEL_ID) {
        _render_chat_for_channel(AUDIO_TEST_CHANNEL_ID);
    }
}

void TarvexWindow::_send_chat()
{
    if (!dashboard_ui.chat_input) {
        return;
    }
    QLineEdit* input = dashboard_ui.chat_input;
    if (social.chat_view_mode == kPrivateList) {
        return;
    }
    if (social.chat_view_mode == kPrivateConversation) {
        const QString text = input->text().trimmed();
        const QString target = social.active_private_station;
        const QString folded = target.trimmed().toCaseFolded();
        bool friend_found = false;
        for (const QVariant& item : channels.approved_friends) {
            friend_found = friend_found
                           || text_field(item.toMap(), QStringLiteral("name")).trimmed().toCaseFolded() == folded;
        }
        if (folded.isEmpty() || !friend_found) {
            prompts->information(this, QStringLiteral("Private Chat"),
                                 QStringLiteral("This private conversation is unavailable because the user is not "
                                                "currently an accepted friend."));
            return;
        }
        const QString id = new_chat_message_id();
        if (!text.isEmpty() && client->send_private_chat(target, text, id)) {
            _append_private_chat(target, _current_station_name(), text, clock->wall_time(), false, id);
            input->clear();
        }
        return;
    }
    QString shown = social.chat_view_channel_id;
    if (shown.isEmpty()) {
        shown = server.current_channel_id.isEmpty() ? DEFAULT_CHANNEL_ID : server.current_channel_id;
    }
    if (!_is_channel_joined(shown)) {
        input->clear();
        return;
    }
    if (server.current_channel_id == AUDIO_TEST_CHANNEL_ID) {
        _show_audio_test_chat_guidance();
        input->clear();
        return;
    }
    const QString text = input->text().trimmed();
    if (text.isEmpty()) {
        return;
    }
    const QString id = new_chat_message_id();
    if (client->send_chat(text, id)) {
        _append_chat(_current_station_name(), text, clock->wall_time(), server.current_channel_id, id);
        input->clear();
    }
}

void TarvexWindow::_show_chat_emoji_menu()
{
    QLineEdit* input = dashboard_ui.chat_input;
    QToolButton* button = dashboard_ui.chat_emoji_button;
    if (!input || !button || !input->isEnabled()) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ChatEmojiMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& emoji : CHAT_EMOJIS()) {
        QAction* action = menu->addAction(emoji);
        connect(action, &QAction::triggered, this, [this, emoji]() { _insert_chat_emoji(emoji); });
    }
    menu->popup(button->mapToGlobal(button->rect().bottomLeft()));
}

void TarvexWindow::_insert_chat_emoji(const QString& emoji)
{
    QLineEdit* input = dashboard_ui.chat_input;
    if (!input) {
        return;
    }
    const QString selected = input->selectedText();
    const int room = MAX_CHAT_LENGTH - code_point_count(input->text()) + code_point_count(selected);
    const QString fitting = chat_emoji_fit(emoji, room);
    if (fitting.isEmpty()) {
        return;
    }
    input->insert(fitting);
    input->setFocus();
}

void TarvexWindow::_react_to_chat_message(const QString& message_id, const QString& reaction)
{
    if (!CHAT_REACTIONS().contains(reaction)) {
        return;
    }
    const QPair<bool, QString> route = social.chat_reaction_routes.value(message_id, {false, QString()});
    const QString actor = chat_reaction_actor(_current_station_name());
    const bool active = !social.chat_reactions.value(message_id).has(reaction, actor);
    client->send_chat_reaction(message_id, reaction, route.first, route.second, active);
}

// ---- Tabs ----

int TarvexWindow::_private_unread_total() const
{
    int total = 0;
    for (const int count : social.private_unread_counts) {
        total += std::max(0, count);
    }
    return total;
}

void TarvexWindow::_refresh_chat_tabs()
{
    QPushButton* group = dashboard_ui.group_chat_tab;
    QPushButton* other = dashboard_ui.private_chat_tab;
    if (!group || !other) {
        return;
    }
    if (social.group_chat_unseen && !group->isChecked()) {
        group->setText(QStringLiteral("Group Chat  \u2022"));
        group->setStyleSheet(QStringLiteral("color:#F59E0B;font-weight:700;"));
    } else {
        group->setText(QStringLiteral("Group Chat"));
        group->setStyleSheet(QString());
    }
    const int total = _private_unread_total();
    other->setText(total > 0 ? QStringLiteral("Private Chat (%1)").arg(total) : QStringLiteral("Private Chat"));
    other->setStyleSheet(total > 0 && !other->isChecked()
                             ? QStringLiteral("background:#F59E0B;color:white;font-weight:700;")
                             : QString());
}

void TarvexWindow::_show_group_chat()
{
    social.chat_view_mode = kGroup;
    social.active_private_station.clear();
    social.group_chat_unseen = false;
    if (dashboard_ui.group_chat_tab) {
        dashboard_ui.group_chat_tab->setChecked(true);
    }
    _refresh_chat_tabs();
    if (dashboard_ui.chat_input) {
        dashboard_ui.chat_input->setPlaceholderText(QStringLiteral("Type a message..."));
    }
    _render_chat_for_channel(social.chat_view_channel_id);
    _update_chat_channel_state();
}

void TarvexWindow::_clear_session_chat_history()
{
    social.chat_history_by_channel.clear();
    social.private_conversations.clear();
    social.private_conversation_order.clear();
    social.private_unread_counts.clear();
    social.group_chat_unseen = false;
    social.active_private_station.clear();
    social.chat_view_mode = kGroup;
    if (dashboard_ui.chat_input) {
        dashboard_ui.chat_input->clear();
    }
    if (dashboard_ui.chat_layout) {
        _clear_visible_chat_bubbles();
    }
    if (dashboard_ui.group_chat_tab) {
        dashboard_ui.group_chat_tab->setChecked(true);
    }
    _refresh_chat_tabs();
}

// ---- Private conversations ----

QString TarvexWindow::_private_chat_display_name(const QString& callsign) const
{
    const QString folded = callsign.trimmed().toCaseFolded();
    for (const QVariant& item : channels.approved_friends) {
        const QVariantMap record = item.toMap();
        if (text_field(record, QStringLiteral("name")).trimmed().toCaseFolded() != folded) {
            continue;
        }
        const QString key = record.contains(QStringLiteral("display_name")) ? QStringLiteral("display_name")
                                                                            : QStringLiteral("full_name");
        return text_field(record, key).trimmed();
    }
    return text_field(channels.station_profiles.value(folded), QStringLiteral("display_name")).trimmed();
}

QList<QPair<QString, QVariantList>> TarvexWindow::_ordered_private_conversations() const
{
    QList<QPair<QString, QVariantList>> out;
    for (const QString& callsign : ordered_conversations(social.private_conversation_order, social.private_conversations)) {
        out.append({callsign, social.private_conversations.value(callsign)});
    }
    return out;
}

void TarvexWindow::_set_private_chat_list_state()
{
    social.chat_view_mode = kPrivateList;
    social.active_private_station.clear();
}

QString TarvexWindow::_set_private_conversation_state(const QString& callsign)
{
    const QString normalised = callsign.trimmed().toUpper();
    if (normalised.isEmpty()) {
        return normalised;
    }
    social.chat_view_mode = kPrivateConversation;
    social.active_private_station = normalised;
    _add_private_conversation(normalised);
    social.private_unread_counts.insert(normalised, 0);
    return normalised;
}

void TarvexWindow::_add_private_conversation(const QString& callsign)
{
    if (callsign.isEmpty() || social.private_conversations.contains(callsign)) {
        return;
    }
    social.private_conversations.insert(callsign, {});
    social.private_conversation_order.append(callsign);
}

void TarvexWindow::_show_private_chat_list()
{
    _set_private_chat_list_state();
    if (!dashboard_ui.chat_layout) {
        return;
    }
    dashboard_ui.private_chat_tab->setChecked(true);
    _refresh_chat_tabs();
    dashboard_ui.chat_input->setEnabled(false);
    dashboard_ui.chat_send_button->setEnabled(false);
    dashboard_ui.chat_input->setPlaceholderText(QStringLiteral("Select a conversation"));
    _clear_visible_chat_bubbles();
    const auto conversations = _ordered_private_conversations();
    if (conversations.isEmpty()) {
        auto* empty = plain_label(QStringLiteral("No private conversations"));
        empty->setObjectName(QStringLiteral("PageSubtitle"));
        empty->setAlignment(Qt::AlignCenter);
        _place_chat_widget(empty);
        return;
    }
    for (const auto& [callsign, lines] : conversations) {
        auto* row = new PrivateConversationRow();
        row->setObjectName(QStringLiteral("PanelCard"));
        row->setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(scaled_px(8), scaled_px(5), scaled_px(8), scaled_px(5));
        auto* avatar = new QLabel(row);
        avatar->setFixedSize(scaled_px(32), scaled_px(32));
        avatar->setPixmap(_avatar_icon_for_user(callsign).pixmap(scaled_px(32), scaled_px(32)));
        layout->addWidget(avatar);
        auto* column = new QVBoxLayout();
        column->setSpacing(0);
        const QString name = _private_chat_display_name(callsign);
        const int unread = std::max(0, social.private_unread_counts.value(callsign));
        const QString shown = shown_station_name(callsign);
        auto* heading = new ElidingLabel(name.isEmpty() ? shown : shown + QStringLiteral("  ") + name, 1, row);
        heading->setObjectName(QStringLiteral("PrivateConversationHeading"));
        if (unread > 0) {
            heading->setStyleSheet(QStringLiteral("font-weight:700;"));
        }
        column->addWidget(heading);
        auto* preview = new ElidingLabel(
            lines.isEmpty() ? QString() : chat_preview(lines.constLast().toMap().value(QStringLiteral("text")).toString()),
            1, row);
        preview->setObjectName(QStringLiteral("PageSubtitle"));
        preview->setTextInteractionFlags(Qt::NoTextInteraction);
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(preview);
        layout->addLayout(column, 1);
        if (unread > 0) {
            auto* badge = plain_label(QString::number(unread), row);
            badge->setObjectName(QStringLiteral("PrivateUnreadBadge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setMinimumWidth(scaled_px(24));
            badge->setStyleSheet(
                QStringLiteral("background:#F59E0B;color:white;border-radius:10px;font-weight:700;padding:2px 6px;"));
            layout->addWidget(badge);
        }
        const QString target = callsign;
        connect(row, &PrivateConversationRow::clicked, this, [this, target]() { _show_private_conversation(target); });
        _place_chat_widget(row);
    }
}

void TarvexWindow::_show_private_conversation(const QString& callsign)
{
    if (!_draw_private_conversation(callsign).isEmpty()) {
        dashboard_ui.chat_input->setFocus();
    }
}

QString TarvexWindow::_draw_private_conversation(const QString& callsign)
{
    const QString station = _set_private_conversation_state(callsign);
    if (station.isEmpty() || !dashboard_ui.chat_layout) {
        return {};
    }
    dashboard_ui.private_chat_tab->setChecked(true);
    _refresh_chat_tabs();
    _clear_visible_chat_bubbles();
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("PrivateConversationHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, scaled_px(4));
    auto* back = new QPushButton(QStringLiteral("\u2039 Back"), header);
    back->setObjectName(QStringLiteral("SecondaryButton"));
    connect(back, &QPushButton::clicked, this, &TarvexWindow::_show_private_chat_list);
    layout->addWidget(back);
    auto* avatar = new QLabel(header);
    avatar->setFixedSize(scaled_px(28), scaled_px(28));
    avatar->setPixmap(_avatar_icon_for_user(station).pixmap(scaled_px(28), scaled_px(28)));
    layout->addWidget(avatar);
    const QString name = _private_chat_display_name(station);
    const QString shown = shown_station_name(station);
    auto* title = new ElidingLabel(name.isEmpty() ? shown : shown + QStringLiteral(" \u2014 ") + name, 1, header);
    title->setObjectName(QStringLiteral("PrivateConversationTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:700;"));
    // The title takes the row's room and elides in it; the stretch keeps it at the left.
    layout->addWidget(title, 1);
    _place_chat_widget(header);
    for (const QVariant& item : social.private_conversations.value(station)) {
        const QVariantMap entry = item.toMap();
        const QString sender = entry.value(QStringLiteral("station")).toString();
        const QString id = entry.value(QStringLiteral("message_id")).toString();
        _place_chat_widget(new ChatBubble(sender, entry.value(QStringLiteral("text")).toString(), entry_time(entry),
                                          sender.compare(_current_station_name(), Qt::CaseInsensitive) == 0,
                                          _avatar_icon_for_user(sender), false, id, social.chat_reactions.value(id),
                                          [this](const QString& message, const QString& reaction) {
                                              _react_to_chat_message(message, reaction);
                                          }));
    }
    dashboard_ui.chat_input->setEnabled(connection.is_connected);
    dashboard_ui.chat_send_button->setEnabled(connection.is_connected);
    dashboard_ui.chat_input->setPlaceholderText(QStringLiteral("Message ") + station);
    return station;
}

void TarvexWindow::_append_private_chat(const QString& conversation, const QString& station, const QString& text,
                                        const QVariant& timestamp, bool incoming, const QString& message_id)
{
    const QString callsign = conversation.trimmed().toUpper();
    _add_private_conversation(callsign);
    const QVariantMap entry = chat_entry(station, text, timestamp.toDouble(), message_id);
    append_chat_line(social.private_conversations[callsign], entry);
    social.chat_reaction_routes.insert(entry.value(QStringLiteral("message_id")).toString(), {true, callsign});
    const bool open = social.chat_view_mode == kPrivateConversation && dashboard_ui.private_chat_tab
                      && dashboard_ui.private_chat_tab->isChecked()
                      && social.active_private_station.compare(callsign, Qt::CaseInsensitive) == 0;
    if (incoming && !open) {
        social.private_unread_counts[callsign] += 1;
    }
    if (open) {
        // The line joins the open conversation as a redraw would show it, without moving
        // the focus: a line arriving while the PTT key is held must not take the key away.
        _set_private_conversation_state(callsign);
        const QString id = entry.value(QStringLiteral("message_id")).toString();
        place_bounded_bubble(*this, new ChatBubble(station, text, entry_time(entry),
                                                   station.compare(_current_station_name(), Qt::CaseInsensitive) == 0,
                                                   _avatar_icon_for_user(station), false, id,
                                                   social.chat_reactions.value(id),
                                                   [this](const QString& message, const QString& reaction) {
                                                       _react_to_chat_message(message, reaction);
                                                   }));
    } else if (social.chat_view_mode == kPrivateList) {
        _show_private_chat_list();
    }
    _refresh_chat_tabs();
}

}  // namespace tarvex
