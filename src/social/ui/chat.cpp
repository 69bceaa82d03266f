// The chat panel's lines and views: the histories of the run, the bubbles of the panel,
// the input row's state, the emoji menu, reactions, the two tabs and the conversations.

#include "session/constants.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/ui_scale.h"
#include "session/wire_senders.h"
#include "social/chat_model.h"
#include "social/ui/chat_host.h"
#include "social/ui/chat_panel.h"
#include "social/ui/chat_scroll.h"
#include "social/ui/chat_state.h"
#include "social/ui/chat_text.h"
#include "social/ui/chat_widgets.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/plain_label.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// The values this code gives state_->chat_view_mode. The mode decides which history a redraw
// reads: the lines of chat_history_by_channel in the group view, those of private_conversations in
// an open conversation. In the list view there are rows but no message bubbles.
const QString kGroup = QStringLiteral("group");
const QString kPrivateList = QStringLiteral("private_list");
const QString kPrivateConversation = QStringLiteral("private_conversation");
// Lines under this station name are drawn expanded in the audio test channel, and
// _show_audio_test_chat_guidance takes them out of that channel's history.
const QString kBulletinStation = QStringLiteral("Audio Test Bulletin");

// An entry without a timestamp, or with one that does not convert to a number, gives 0.0.
double entry_time(const QVariantMap& entry)
{
    return entry.value(QStringLiteral("timestamp")).toDouble();
}

// Of a turn, what making waiting bubbles may take: the panel's layout and paint follow
// it, and a bubble costs about half a millisecond. One is always made.
constexpr qint64 CHAT_BUBBLE_STEP_BUDGET_NS = 2'000'000;
// How soon after the drain tick: a timer, so that the tick and the bubbles it left are
// two turns of the event loop, with input and the network served between them.
constexpr int CHAT_BUBBLE_STEP_MS = 1;
}  // namespace

// ---- The panel ----

// The panel's scroll follower, made with the panel's first use.
ChatScrollFollower* ChatPanel::_scroll_follower()
{
    // Null is returned as long as the scroll area does not exist, and nothing is stored then, so a
    // later call can still make the follower. Callers test the result for that reason.
    if (!state_->chat_scroll_follower && ui_->chat_scroll) {
        state_->chat_scroll_follower = new ChatScrollFollower(ui_->chat_scroll->verticalScrollBar());
    }
    return state_->chat_scroll_follower;
}

// Places a bubble at the end of the panel. The panel is a bounded list: past the
// history limit the oldest bubble goes (a welcome card or header stays), so it shows
// what a redraw would. The newest line goes to the bottom of the view and stays there
// while the panel is laid out; 50 ms later the view is moved to its end once more.
void ChatPanel::_place_bounded_bubble(ChatBubble* bubble)
{
    _place_chat_widget(bubble);
    // chat_bubbles also holds welcome cards, headers, conversation rows and plain labels. Only
    // real message bubbles count towards the limit, which is why each widget is cast first.
    int count = 0;
    for (QWidget* widget : std::as_const(state_->chat_bubbles)) {
        count += qobject_cast<ChatBubble*>(widget) ? 1 : 0;
    }
    // The new bubble is already in the list and so is counted. One bubble goes per call, which is
    // enough because one came in: a panel standing at the limit reaches limit + 1 here and is back
    // at the limit afterwards.
    if (count > CHAT_HISTORY_LIMIT) {
        for (int i = 0; i < state_->chat_bubbles.size(); ++i) {
            if (QWidget* oldest = qobject_cast<ChatBubble*>(state_->chat_bubbles.at(i))) {
                // The pointer leaves the list and the layout before the widget is deleted.
                // _clear_visible_chat_bubbles and _refresh_chat_bubble walk chat_bubbles and
                // dereference what they find, so a deleted widget must not remain in it.
                state_->chat_bubbles.removeAt(i);
                ui_->chat_layout->removeWidget(oldest);
                // Now, not later: a flood of lines within one turn of the event loop
                // would keep every dropped bubble alive until the turn ends. Its open
                // menu, if any, belongs to the window and stays usable.
                delete oldest;
                break;
            }
        }
    }
    if (ChatScrollFollower* follower = _scroll_follower()) {
        follower->follow();
    }
    // Made once and reused for the later lines; the slot asks for the follower again instead of
    // capturing it.
    if (!state_->chat_scroll_timer) {
        state_->chat_scroll_timer = new QTimer(this);
        state_->chat_scroll_timer->setObjectName(QStringLiteral("chat_scroll_timer"));
        state_->chat_scroll_timer->setSingleShot(true);
        state_->chat_scroll_timer->setInterval(50);
        connect(state_->chat_scroll_timer, &QTimer::timeout, this, [this]() {
            if (ChatScrollFollower* follower = _scroll_follower()) {
                follower->follow();
            }
        });
    }
    // Starting a running timer restarts it, so a burst of lines ends in one late scroll. Lines
    // placed at 0, 20 and 40 ms give a single timeout, at about 90 ms.
    state_->chat_scroll_timer->start();
}

// One step of turning waiting lines into bubbles, run by chat_bubble_timer. It makes bubbles until
// the budget is spent, lays out and paints them at once, tells the host, and starts the timer
// again for what is left if no events wait.
void ChatPanel::_make_waiting_bubbles()
{
    // Dropping the lines loses nothing: _append_chat stored each of them in its channel's history
    // before it was queued, and _show_group_chat redraws from that history.
    if (state_->chat_view_mode != kGroup) {
        state_->chat_waiting_lines.clear();
        return;
    }
    QElapsedTimer spent;
    spent.start();
    // Oldest first, so the panel keeps the order of arrival. The clock is read after a bubble is
    // made, which is what guarantees one per step even when that one overruns the budget. At half
    // a millisecond each, the 2,000,000 ns allow about four.
    while (!state_->chat_waiting_lines.isEmpty()) {
        const QVariantMap entry = state_->chat_waiting_lines.takeFirst().toMap();
        _append_chat_bubble_widget(
            entry.value(QStringLiteral("station")).toString(), entry.value(QStringLiteral("text")).toString(),
            entry.value(QStringLiteral("timestamp")), entry.value(QStringLiteral("message_id")).toString());
        if (spent.nsecsElapsed() >= CHAT_BUBBLE_STEP_BUDGET_NS) {
            break;
        }
    }
    // Laid out and painted in this step, as a held view is, so that a drain tick due in
    // the same turn can tell and wait (left to the posted events after it, the layout and
    // the paint joined the next tick's turn).
    if (QVBoxLayout* layout = ui_->chat_layout; layout && !layout->isEnabled()) {
        // _place_chat_widget switched the layout off and queued a call to switch it on again.
        // Doing it here first turns that queued call into a no-op, because it tests isEnabled()
        // before it acts.
        layout->setEnabled(true);
        layout->invalidate();
        layout->activate();
    }
    if (QScrollArea* scroll = ui_->chat_scroll; scroll && scroll->isVisible()) {
        // Only these two event types are delivered, each to one receiver, so input and timers stay
        // queued. The layout request goes first: the paint that follows then shows the bubbles at
        // their final places.
        QCoreApplication::sendPostedEvents(scroll->viewport(), QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(scroll->window(), QEvent::UpdateRequest);
    }
    // A bubble step is a held paint step, which a drain tick due in the same turn waits for.
    host_.note_held_paint_step();
    // While events wait, the drain's next tick goes first and starts the next step.
    if (!state_->chat_waiting_lines.isEmpty() && !host_.events_waiting()) {
        state_->chat_bubble_timer->start();
    }
}

// A line of the shown channel taken in a drain tick: its bubble is made after the tick.
// A flood takes far more lines in a tick than bubbles can be made in a turn, so only
// the newest lines the panel keeps wait; the older ones never get a bubble.
void ChatPanel::_wait_for_bubble(const QVariantMap& entry)
{
    state_->chat_waiting_lines.append(entry);
    // One line comes in per call and at most one goes out, so the queue never grows past the
    // limit.
    if (state_->chat_waiting_lines.size() > CHAT_HISTORY_LIMIT) {
        state_->chat_waiting_lines.removeFirst();
    }
    if (!state_->chat_bubble_timer) {
        state_->chat_bubble_timer = new QTimer(this);
        state_->chat_bubble_timer->setObjectName(QStringLiteral("chat_bubble_timer"));
        state_->chat_bubble_timer->setSingleShot(true);
        // A coarse timer may be shifted to coincide with others; an interval of 1 ms needs the
        // precise kind.
        state_->chat_bubble_timer->setTimerType(Qt::PreciseTimer);
        state_->chat_bubble_timer->setInterval(CHAT_BUBBLE_STEP_MS);
        connect(state_->chat_bubble_timer, &QTimer::timeout, this, &ChatPanel::_make_waiting_bubbles);
    }
    // From now: never in the turn of the tick that took the line.
    state_->chat_bubble_timer->start();
}

// The common way into the panel for bubbles, cards, headers, rows and labels. It switches the
// layout off for the rest of the turn, inserts the widget before the stretch, records it in
// chat_bubbles and shows it if the panel is visible.
void ChatPanel::_place_chat_widget(QWidget* widget)
{
    QVBoxLayout* layout = ui_->chat_layout;
    QWidget* panel = ui_->chat_container;
    // The panel is laid out once for all the widgets placed in one turn of the event loop:
    // a widget shown into a live layout lays the whole panel out again, which a flood or a
    // redraw of 200 lines made 200 times in a turn. The layout comes back before the turn's
    // paint (a queued call runs before the low-priority repaint).
    if (layout->isEnabled()) {
        // The disabled layout doubles as the mark that a call is already queued. The first widget
        // of a turn finds it enabled and queues one; the next ones find it disabled and add none.
        // The queued call tests the state again because _make_waiting_bubbles may have restored
        // the layout earlier.
        layout->setEnabled(false);
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (QVBoxLayout* chat = ui_->chat_layout; chat && !chat->isEnabled()) {
                    chat->setEnabled(true);
                    chat->invalidate();
                    chat->activate();
                }
            },
            Qt::QueuedConnection);
    }
    // The layout always ends with one stretch; widgets go before it.
    layout->insertWidget(layout->count() - 1, widget);
    // Kept in the order of placement, and for every kind of widget: clearing the panel relies on
    // finding all of them here, and dropping the oldest bubble relies on the order.
    state_->chat_bubbles.append(widget);
    // Under a hidden panel nothing needs doing, since Qt shows a child that was not explicitly
    // hidden together with its parent.
    if (panel && panel->isVisible()) {
        // Shown now, while that costs nothing, below the content until the layout places it.
        widget->move(0, panel->height());
        widget->show();
    }
}

void ChatPanel::_clear_visible_chat_bubbles()
{
    // Whatever is drawn next is drawn from the histories.
    state_->chat_waiting_lines.clear();
    // With the queue emptied above, a step still due would have no line to show. Had the queue
    // been kept, a redraw would show its lines from the history and the step would then add them a
    // second time.
    if (state_->chat_bubble_timer) {
        state_->chat_bubble_timer->stop();
    }
    // What is drawn next is read from its top unless it places lines.
    if (ChatScrollFollower* follower = _scroll_follower()) {
        follower->stop();
    }
    for (QWidget* widget : std::as_const(state_->chat_bubbles)) {
        if (ui_->chat_layout) {
            ui_->chat_layout->removeWidget(widget);
        }
        // Hidden at once but deleted later, because this can run inside a signal of one of these
        // very widgets: a click on a conversation row, or on the header's back button, leads here
        // through the view it opens. Deleting directly would destroy the sender while its handler
        // is still running.
        widget->hide();
        widget->deleteLater();
    }
    state_->chat_bubbles.clear();
}

// Makes the bubble of one group line and places it within the panel's limit. The line must already
// be in the history, as nothing is stored here. Reactions are looked up at this moment, and an id
// without any gets an empty set.
void ChatPanel::_append_chat_bubble_widget(const QString& station, const QString& message, const QVariant& timestamp,
                                           const QString& message_id)
{
    if (!ui_->chat_layout) {
        return;
    }
    // Both conditions count: the same station name in another channel gets an ordinary bubble.
    const bool expanded = state_->chat_view_channel_id == AUDIO_TEST_CHANNEL_ID && station == kBulletinStation;
    auto* bubble =
        new ChatBubble(station, message, timestamp.toDouble(), station == host_.current_station_name(),
                       host_.station_avatar(station), expanded, message_id, state_->chat_reactions.value(message_id),
                       [this](const QString& id, const QString& reaction) { _react_to_chat_message(id, reaction); });
    _place_bounded_bubble(bubble);
}

// Replaces a shown bubble with a new one that carries the current reactions. True means the bubble
// was replaced or is still to be made; false means there is no panel, the id is empty, no shown
// bubble has it, or the history no longer holds the line.
bool ChatPanel::_refresh_chat_bubble(const QString& message_id)
{
    QVBoxLayout* layout = ui_->chat_layout;
    if (!layout || message_id.isEmpty()) {
        return false;
    }
    for (const QVariant& waiting : std::as_const(state_->chat_waiting_lines)) {
        // Made later, with the reactions as they are then.
        if (waiting.toMap().value(QStringLiteral("message_id")).toString() == message_id) {
            return true;
        }
    }
    for (int i = 0; i < state_->chat_bubbles.size(); ++i) {
        auto* old = qobject_cast<ChatBubble*>(state_->chat_bubbles.at(i));
        if (!old || old->message_id() != message_id) {
            continue;
        }
        // The line as the history holds it.
        QVariantMap entry;
        // The view mode picks the history, because the panel's bubbles come from the channel being
        // viewed or from the open conversation, and from nowhere else.
        const QVariantList lines = state_->chat_view_mode == kGroup
                                       ? state_->chat_history_by_channel.value(state_->chat_view_channel_id)
                                       : state_->private_conversations.value(state_->active_private_station);
        // The search does not stop at a hit, so if an id occurs twice the newest line wins.
        for (const QVariant& line : lines) {
            if (line.toMap().value(QStringLiteral("message_id")).toString() == message_id) {
                entry = line.toMap();
            }
        }
        // The old bubble stays in place when its line is gone from the history, since there is
        // nothing to build a new one from.
        if (entry.isEmpty()) {
            return false;
        }
        const QString station = entry.value(QStringLiteral("station")).toString();
        const bool group = state_->chat_view_mode == kGroup;
        // The same tests as when the bubble was first drawn: exact in the group view, without
        // regard to case in a private one. If they differed, a reaction could make a bubble change
        // sides.
        const bool own = group ? station == host_.current_station_name()
                               : station.compare(host_.current_station_name(), Qt::CaseInsensitive) == 0;
        const bool expanded =
            group && state_->chat_view_channel_id == AUDIO_TEST_CHANNEL_ID && station == kBulletinStation;
        auto* bubble = new ChatBubble(
            station, entry.value(QStringLiteral("text")).toString(), entry_time(entry), own,
            host_.station_avatar(station), expanded, message_id, state_->chat_reactions.value(message_id),
            [this](const QString& id, const QString& reaction) { _react_to_chat_message(id, reaction); });
        // The position must be read before the old bubble leaves the layout, as afterwards
        // indexOf() would return -1 and the new bubble would land behind the closing stretch.
        const int at = layout->indexOf(old);
        layout->removeWidget(old);
        old->hide();
        old->deleteLater();
        layout->insertWidget(at, bubble);
        // The same slot in the list as in the layout, so the oldest bubble is still the first one
        // found when the limit is passed. The bubble count does not change, and the scroll
        // follower is left alone.
        state_->chat_bubbles[i] = bubble;
        return true;
    }
    return false;
}

// ---- Group chat ----

void ChatPanel::_append_chat(const QString& station, const QString& text, const QVariant& timestamp,
                             const QString& channel_id, const QString& message_id)
{
    // A line without a channel goes to the current one, or to the default channel when there is no
    // current one either.
    QString target = channel_id;
    if (target.isEmpty()) {
        target = host_.current_channel_id().isEmpty() ? DEFAULT_CHANNEL_ID : host_.current_channel_id();
    }
    const QVariantMap entry = chat_entry(station, text, timestamp.toDouble(), message_id);
    // Read back from the entry instead of using the parameter, so the reaction route and the
    // bubble carry exactly the id that the history holds.
    const QString id = entry.value(QStringLiteral("message_id")).toString();
    append_chat_line(state_->chat_history_by_channel[target], entry);
    // Tells _react_to_chat_message where a reaction to this line must be sent; false stands for a
    // channel, true for a private conversation.
    state_->chat_reaction_routes.insert(id, {false, target});
    // A line for a channel that is not on view is only stored; _render_chat_for_channel draws it
    // when that channel is shown.
    if (host_.console_built() && state_->chat_view_mode == kGroup && state_->chat_view_channel_id == target) {
        // Behind the lines still waiting, so the panel keeps the history's order.
        if (host_.draining_events() || !state_->chat_waiting_lines.isEmpty()) {
            _wait_for_bubble(entry);
        } else {
            _append_chat_bubble_widget(station, text, entry.value(QStringLiteral("timestamp")), id);
        }
    }
}

void ChatPanel::_set_chat_view_channel(const QString& channel_id)
{
    QString id = channel_id;
    if (id.isEmpty()) {
        id = host_.current_channel_id().isEmpty() ? DEFAULT_CHANNEL_ID : host_.current_channel_id();
    }
    // Recorded in every view mode, although the drawing below does nothing outside the group view.
    // A channel chosen while a private conversation is open therefore appears once
    // _show_group_chat draws the recorded id.
    state_->chat_view_channel_id = id;
    _render_chat_for_channel(id);
}

// Joined to the welcome card's text when the channel is drawn and never stored as a line, so it
// takes no place in the history and cannot be pushed out by newer messages.
QString ChatPanel::_audio_test_chat_bulletin()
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

void ChatPanel::_render_chat_for_channel(const QString& channel_id)
{
    if (!host_.console_built() || !ui_->chat_layout || state_->chat_view_mode != kGroup) {
        return;
    }
    // Cleared before the membership test, so a channel that is not joined leaves an empty panel
    // and not the lines of the previous one.
    _clear_visible_chat_bubbles();
    if (!host_.is_channel_joined(channel_id)) {
        return;
    }
    if (const std::optional<QVariantMap> welcome = host_.channel_welcome(channel_id)) {
        QString body = text_field(*welcome, QStringLiteral("welcome_message"));
        if (channel_id == AUDIO_TEST_CHANNEL_ID) {
            body += QStringLiteral("\n\n") + _audio_test_chat_bulletin();
        }
        // Placed without the bounded path: the card does not start the scroll follower, so a
        // channel with no lines is read from its top.
        _place_chat_widget(new ChannelWelcomeCard(*welcome, body));
    }
    for (const QVariant& item : state_->chat_history_by_channel.value(channel_id)) {
        const QVariantMap entry = item.toMap();
        _append_chat_bubble_widget(entry.value(QStringLiteral("station")).toString(),
                                   entry.value(QStringLiteral("text")).toString(), entry.value(QStringLiteral("timestamp")),
                                   entry.value(QStringLiteral("message_id")).toString());
    }
}

// The order of preference is the selected channel, the viewed one, the current one, then the
// default. The selection comes first, so the input row can describe a channel other than the one
// the panel shows.
QString ChatPanel::_active_chat_channel_id() const
{
    if (const std::optional<QString> selected = host_.selected_channel_id()) {
        return *selected;
    }
    if (!state_->chat_view_channel_id.isEmpty()) {
        return state_->chat_view_channel_id;
    }
    return host_.current_channel_id().isEmpty() ? DEFAULT_CHANNEL_ID : host_.current_channel_id();
}

// Sets the input, the send button and the placeholder together. The first case that applies wins:
// no connection, then a private view, the audio test channel, a channel not joined, and last the
// ordinary open chat.
void ChatPanel::_update_chat_channel_state()
{
    if (!host_.console_built() || !ui_->chat_input) {
        return;
    }
    QLineEdit* input = ui_->chat_input;
    QPushButton* send = ui_->chat_send_button;
    const QString channel = _active_chat_channel_id();
    const bool audio_test = channel == AUDIO_TEST_CHANNEL_ID;
    // The flag still holds what an earlier call saw, so this catches the move from the audio test
    // channel to another one and keeps leftover text from being sent there.
    if (state_->_audio_test_chat_view_active && !audio_test) {
        input->clear();
    }
    auto apply = [input, send](bool enabled, const QString& placeholder) {
        input->setEnabled(enabled);
        send->setEnabled(enabled);
        input->setPlaceholderText(placeholder);
    };
    if (!host_.is_connected()) {
        apply(false, QStringLiteral("Type a message..."));
        state_->_audio_test_chat_view_active = audio_test;
    } else if (state_->chat_view_mode != kGroup) {
        // In the list view both controls go off and the placeholder is left as
        // _show_private_chat_list set it; there is no station to name.
        const bool open = state_->chat_view_mode == kPrivateConversation;
        input->setEnabled(open);
        send->setEnabled(open);
        if (open) {
            input->setPlaceholderText(QStringLiteral("Message ") + state_->active_private_station);
        }
    } else if (audio_test) {
        // Tested before membership, so this channel shows its own reason whether or not it is
        // joined.
        apply(false, QStringLiteral("Chat disabled in Audio Test"));
        state_->_audio_test_chat_view_active = true;
    } else if (!host_.is_channel_joined(channel)) {
        apply(false, QStringLiteral("Join this channel to chat"));
        state_->_audio_test_chat_view_active = false;
    } else {
        apply(true, QStringLiteral("Type a message..."));
        state_->_audio_test_chat_view_active = false;
    }
}

// Strips the stored bulletin lines from the audio test history and redraws the channel if it is on
// view. The guidance itself then comes from the welcome card, where it appears once however often
// this runs.
void ChatPanel::_show_audio_test_chat_guidance()
{
    QVariantList& history = state_->chat_history_by_channel[AUDIO_TEST_CHANNEL_ID];
    QVariantList kept;
    for (const QVariant& item : std::as_const(history)) {
        const QVariantMap entry = item.toMap();
        const QString station = entry.value(QStringLiteral("station")).toString();
        // Two forms are recognised: any line of the bulletin station, and a line of the other
        // station name only if its text begins with the instructions heading. Other lines from
        // that second station are kept.
        const bool bulletin = station == kBulletinStation
                              || (station == QStringLiteral("Tarvex Audio Test")
                                  && entry.value(QStringLiteral("text")).toString().startsWith(
                                      QLatin1String("Audio Test instructions:")));
        if (!bulletin) {
            kept.append(item);
        }
    }
    if (kept.size() > CHAT_HISTORY_LIMIT) {
        // Keeps the newest lines: with three too many, mid(3) drops the first three and leaves
        // exactly the limit.
        kept = kept.mid(kept.size() - CHAT_HISTORY_LIMIT);
    }
    // history refers to the list inside the map, so this assignment is what changes the stored
    // channel. It has to come before the redraw, which reads the map.
    history = kept;
    if (state_->chat_view_mode == kGroup && state_->chat_view_channel_id == AUDIO_TEST_CHANNEL_ID) {
        _render_chat_for_channel(AUDIO_TEST_CHANNEL_ID);
    }
}

// Sends what is typed to the open conversation or the channel. The line is added locally, and the
// input cleared, only after the host's send call returns true, so a refused message stays in the
// input for another try.
void ChatPanel::_send_chat()
{
    if (!ui_->chat_input) {
        return;
    }
    QLineEdit* input = ui_->chat_input;
    if (state_->chat_view_mode == kPrivateList) {
        return;
    }
    if (state_->chat_view_mode == kPrivateConversation) {
        const QString text = input->text().trimmed();
        const QString target = state_->active_private_station;
        // Checked at each send and not just on opening, because a friendship can end while the
        // conversation is on view. The typed text is left in the input.
        if (target.trimmed().isEmpty() || !host_.is_accepted_friend(target)) {
            host_.show_information(QStringLiteral("Private Chat"),
                                   QStringLiteral("This private conversation is unavailable because the user is not "
                                                  "currently an accepted friend."));
            return;
        }
        // The id is made here so that the message sent and the local copy share it. A reaction
        // names its message by this id, and both sides must mean the same line.
        const QString id = new_chat_message_id();
        if (!text.isEmpty() && host_.send_private_chat(target, text, id)) {
            _append_private_chat(target, host_.current_station_name(), text, host_.wall_time(), false, id);
            input->clear();
        }
        return;
    }
    QString shown = state_->chat_view_channel_id;
    if (shown.isEmpty()) {
        shown = host_.current_channel_id().isEmpty() ? DEFAULT_CHANNEL_ID : host_.current_channel_id();
    }
    // Without membership the typed text is discarded and nothing is sent.
    if (!host_.is_channel_joined(shown)) {
        input->clear();
        return;
    }
    if (host_.current_channel_id() == AUDIO_TEST_CHANNEL_ID) {
        _show_audio_test_chat_guidance();
        input->clear();
        return;
    }
    const QString text = input->text().trimmed();
    // The text is already trimmed, so input of nothing but spaces ends here too.
    if (text.isEmpty()) {
        return;
    }
    const QString id = new_chat_message_id();
    if (host_.send_chat(text, id)) {
        _append_chat(host_.current_station_name(), text, host_.wall_time(), host_.current_channel_id(), id);
        input->clear();
    }
}

void ChatPanel::_show_chat_emoji_menu()
{
    QLineEdit* input = ui_->chat_input;
    QToolButton* button = ui_->chat_emoji_button;
    // A disabled input also blocks the menu, so no emoji can be put into a chat that takes no
    // text.
    if (!input || !button || !input->isEnabled()) {
        return;
    }
    auto* menu = new QMenu(host_.window_widget());
    menu->setObjectName(QStringLiteral("ChatEmojiMenu"));
    // The menu belongs to the window, which would otherwise keep each opened menu until it closes
    // itself. popup() returns at once, so the menu has to outlive this method and delete itself
    // when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& emoji : CHAT_EMOJIS()) {
        QAction* action = menu->addAction(emoji);
        // The emoji is captured by value, as the loop's reference is gone by the time an action is
        // triggered.
        connect(action, &QAction::triggered, this, [this, emoji]() { _insert_chat_emoji(emoji); });
    }
    menu->popup(button->mapToGlobal(button->rect().bottomLeft()));
}

void ChatPanel::_insert_chat_emoji(const QString& emoji)
{
    QLineEdit* input = ui_->chat_input;
    if (!input) {
        return;
    }
    const QString selected = input->selectedText();
    // Inserting replaces the selection, so the selected characters count as free room. With the
    // text at the limit and three characters selected, the room is three. Code points are counted
    // and not QChars, because many emoji take two QChars each.
    const int room = MAX_CHAT_LENGTH - code_point_count(input->text()) + code_point_count(selected);
    const QString fitting = chat_emoji_fit(emoji, room);
    if (fitting.isEmpty()) {
        return;
    }
    input->insert(fitting);
    // Typing can go on right after the choice without another click into the input.
    input->setFocus();
}

void ChatPanel::_react_to_chat_message(const QString& message_id, const QString& reaction)
{
    if (!CHAT_REACTIONS().contains(reaction)) {
        return;
    }
    // An id with no recorded route yields a channel route with an empty target.
    const QPair<bool, QString> route = state_->chat_reaction_routes.value(message_id, {false, QString()});
    const QString actor = chat_reaction_actor(host_.current_station_name());
    // A second click takes the reaction back: active is true when this user has not yet given it,
    // false when they have. Nothing is changed locally here; the request is only handed to the
    // host.
    const bool active = !state_->chat_reactions.value(message_id).has(reaction, actor);
    host_.send_chat_reaction(message_id, reaction, route.first, route.second, active);
}

// ---- Tabs ----

int ChatPanel::_private_unread_total() const
{
    int total = 0;
    for (const int count : state_->private_unread_counts) {
        // A negative count is taken as zero so that it cannot hide another conversation's unread
        // lines: 2, -1 and 3 give 5.
        total += std::max(0, count);
    }
    return total;
}

void ChatPanel::_refresh_chat_tabs()
{
    // Emitted before the tabs are looked at, so listeners learn the counts even when the tabs do
    // not exist.
    emit unread_changed(_private_unread_total(), state_->group_chat_unseen);
    QPushButton* group = ui_->group_chat_tab;
    QPushButton* other = ui_->private_chat_tab;
    if (!group || !other) {
        return;
    }
    // The dot and the colour are for a tab the user is not on. The private tab differs slightly:
    // it shows its number even when checked, and only the colour depends on that.
    if (state_->group_chat_unseen && !group->isChecked()) {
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

void ChatPanel::_show_group_chat()
{
    // The mode comes first, because _render_chat_for_channel returns without drawing in any other
    // mode. The unseen flag and the checked tab likewise have to be set before _refresh_chat_tabs
    // reads them.
    state_->chat_view_mode = kGroup;
    state_->active_private_station.clear();
    state_->group_chat_unseen = false;
    if (ui_->group_chat_tab) {
        ui_->group_chat_tab->setChecked(true);
    }
    _refresh_chat_tabs();
    if (ui_->chat_input) {
        ui_->chat_input->setPlaceholderText(QStringLiteral("Type a message..."));
    }
    _render_chat_for_channel(state_->chat_view_channel_id);
    // Runs last and has the final say over the input row: it may disable the input and replace the
    // placeholder set above.
    _update_chat_channel_state();
}

void ChatPanel::_clear_session_chat_history()
{
    state_->chat_history_by_channel.clear();
    // The conversations, their order and their unread counts share the same keys, so they are
    // emptied together. The panel is cleared but not redrawn; a welcome card returns with the next
    // render.
    state_->private_conversations.clear();
    state_->private_conversation_order.clear();
    state_->private_unread_counts.clear();
    state_->group_chat_unseen = false;
    state_->active_private_station.clear();
    state_->chat_view_mode = kGroup;
    if (ui_->chat_input) {
        ui_->chat_input->clear();
    }
    if (ui_->chat_layout) {
        _clear_visible_chat_bubbles();
    }
    if (ui_->group_chat_tab) {
        ui_->group_chat_tab->setChecked(true);
    }
    _refresh_chat_tabs();
}

// ---- Private conversations ----

QList<QPair<QString, QVariantList>> ChatPanel::_ordered_private_conversations() const
{
    QList<QPair<QString, QVariantList>> out;
    for (const QString& callsign :
         ordered_conversations(state_->private_conversation_order, state_->private_conversations)) {
        // Each pair carries its own copy of the lines, so a caller can walk the result while the
        // stored conversations change.
        out.append({callsign, state_->private_conversations.value(callsign)});
    }
    return out;
}

void ChatPanel::_set_private_chat_list_state()
{
    // Changes state alone and touches no widget, so the mode is right even where the panel does
    // not exist.
    state_->chat_view_mode = kPrivateList;
    state_->active_private_station.clear();
}

QString ChatPanel::_set_private_conversation_state(const QString& callsign)
{
    // Conversations are keyed by the trimmed, upper-case name: " kilo1 " and "Kilo1" both lead to
    // "KILO1". Callers should go on with the returned value. A blank name changes nothing and
    // comes back empty.
    const QString normalised = callsign.trimmed().toUpper();
    if (normalised.isEmpty()) {
        return normalised;
    }
    state_->chat_view_mode = kPrivateConversation;
    state_->active_private_station = normalised;
    _add_private_conversation(normalised);
    // Opening a conversation marks it as read, which is why the tabs are refreshed after this and
    // not before.
    state_->private_unread_counts.insert(normalised, 0);
    return normalised;
}

void ChatPanel::_add_private_conversation(const QString& callsign)
{
    // A name already known is left alone, so its lines survive and it stands in the order list
    // just once.
    if (callsign.isEmpty() || state_->private_conversations.contains(callsign)) {
        return;
    }
    // The map and the order list grow together; a conversation is expected to be in both.
    state_->private_conversations.insert(callsign, {});
    state_->private_conversation_order.append(callsign);
}

void ChatPanel::_show_private_chat_list()
{
    _set_private_chat_list_state();
    if (!ui_->chat_layout) {
        return;
    }
    // Checked before the tabs are refreshed, since their colours depend on which one is checked.
    ui_->private_chat_tab->setChecked(true);
    _refresh_chat_tabs();
    ui_->chat_input->setEnabled(false);
    ui_->chat_send_button->setEnabled(false);
    ui_->chat_input->setPlaceholderText(QStringLiteral("Select a conversation"));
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
        avatar->setPixmap(host_.station_avatar(callsign).pixmap(scaled_px(32), scaled_px(32)));
        layout->addWidget(avatar);
        auto* column = new QVBoxLayout();
        column->setSpacing(0);
        const QString name = host_.station_display_name(callsign);
        const int unread = std::max(0, state_->private_unread_counts.value(callsign));
        const QString shown = shown_station_name(callsign);
        // The display name follows the station's when there is one; a bold heading marks a
        // conversation with unread lines.
        auto* heading = new ElidingLabel(name.isEmpty() ? shown : shown + QStringLiteral("  ") + name, 1, row);
        heading->setObjectName(QStringLiteral("PrivateConversationHeading"));
        if (unread > 0) {
            heading->setStyleSheet(QStringLiteral("font-weight:700;"));
        }
        column->addWidget(heading);
        // The preview comes from the newest line, the last in the list; a conversation without
        // lines gets an empty one.
        auto* preview = new ElidingLabel(
            lines.isEmpty() ? QString() : chat_preview(lines.constLast().toMap().value(QStringLiteral("text")).toString()),
            1, row);
        preview->setObjectName(QStringLiteral("PageSubtitle"));
        preview->setTextInteractionFlags(Qt::NoTextInteraction);
        // Lets the mouse through to the row, so a click on the preview opens the conversation like
        // a click beside it.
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
        // A plain copy for the lambda, as C++17 does not allow a structured binding to be
        // captured.
        const QString target = callsign;
        connect(row, &PrivateConversationRow::clicked, this, [this, target]() { _show_private_conversation(target); });
        _place_chat_widget(row);
    }
}

void ChatPanel::_show_private_conversation(const QString& callsign)
{
    // Focus moves here and not in the drawing, so code that only needs the conversation drawn can
    // leave the focus alone. An empty result means no usable name or no panel, and then there is
    // no input to focus.
    if (!_draw_private_conversation(callsign).isEmpty()) {
        ui_->chat_input->setFocus();
    }
}

QString ChatPanel::_draw_private_conversation(const QString& callsign)
{
    // The state changes even without a panel: the conversation counts as open and read before the
    // layout is looked at.
    const QString station = _set_private_conversation_state(callsign);
    if (station.isEmpty() || !ui_->chat_layout) {
        return {};
    }
    ui_->private_chat_tab->setChecked(true);
    _refresh_chat_tabs();
    _clear_visible_chat_bubbles();
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("PrivateConversationHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, scaled_px(4));
    auto* back = new QPushButton(QStringLiteral("\u2039 Back"), header);
    back->setObjectName(QStringLiteral("SecondaryButton"));
    connect(back, &QPushButton::clicked, this, &ChatPanel::_show_private_chat_list);
    layout->addWidget(back);
    auto* avatar = new QLabel(header);
    avatar->setFixedSize(scaled_px(28), scaled_px(28));
    avatar->setPixmap(host_.station_avatar(station).pixmap(scaled_px(28), scaled_px(28)));
    layout->addWidget(avatar);
    const QString name = host_.station_display_name(station);
    const QString shown = shown_station_name(station);
    auto* title = new ElidingLabel(name.isEmpty() ? shown : shown + QStringLiteral(" \u2014 ") + name, 1, header);
    title->setObjectName(QStringLiteral("PrivateConversationTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:700;"));
    // The title takes the row's room and elides in it; the stretch keeps it at the left.
    layout->addWidget(title, 1);
    // The header is the first widget and not a message bubble, so later lines can push out the
    // oldest bubble but never the way back.
    _place_chat_widget(header);
    for (const QVariant& item : state_->private_conversations.value(station)) {
        const QVariantMap entry = item.toMap();
        const QString sender = entry.value(QStringLiteral("station")).toString();
        const QString id = entry.value(QStringLiteral("message_id")).toString();
        _place_chat_widget(new ChatBubble(
            sender, entry.value(QStringLiteral("text")).toString(), entry_time(entry),
            sender.compare(host_.current_station_name(), Qt::CaseInsensitive) == 0, host_.station_avatar(sender), false,
            id, state_->chat_reactions.value(id),
            [this](const QString& message, const QString& reaction) { _react_to_chat_message(message, reaction); }));
    }
    ui_->chat_input->setEnabled(host_.is_connected());
    ui_->chat_send_button->setEnabled(host_.is_connected());
    ui_->chat_input->setPlaceholderText(QStringLiteral("Message ") + station);
    return station;
}

void ChatPanel::_append_private_chat(const QString& conversation, const QString& station, const QString& text,
                                     const QVariant& timestamp, bool incoming, const QString& message_id)
{
    // The same normalisation as in _set_private_conversation_state, so a line reaches the
    // conversation the user opened whatever the case of the name it came with.
    const QString callsign = conversation.trimmed().toUpper();
    _add_private_conversation(callsign);
    const QVariantMap entry = chat_entry(station, text, timestamp.toDouble(), message_id);
    append_chat_line(state_->private_conversations[callsign], entry);
    // The target is the conversation and not the sender: a reaction to one's own line must still
    // go to the other side.
    state_->chat_reaction_routes.insert(entry.value(QStringLiteral("message_id")).toString(), {true, callsign});
    // Open means all three: the conversation mode, the private tab checked, and this very station
    // shown. If one fails, an incoming line counts as unread.
    const bool open = state_->chat_view_mode == kPrivateConversation && ui_->private_chat_tab
                      && ui_->private_chat_tab->isChecked()
                      && state_->active_private_station.compare(callsign, Qt::CaseInsensitive) == 0;
    if (incoming && !open) {
        // A first unread line starts from zero, as the map creates the missing count. Own lines
        // are sent with incoming false and never add to it.
        state_->private_unread_counts[callsign] += 1;
    }
    if (open) {
        // The line joins the open conversation as a redraw would show it, without moving
        // the focus: a line arriving while the PTT key is held must not take the key away.
        _set_private_conversation_state(callsign);
        const QString id = entry.value(QStringLiteral("message_id")).toString();
        _place_bounded_bubble(new ChatBubble(
            station, text, entry_time(entry), station.compare(host_.current_station_name(), Qt::CaseInsensitive) == 0,
            host_.station_avatar(station), false, id, state_->chat_reactions.value(id),
            [this](const QString& message, const QString& reaction) { _react_to_chat_message(message, reaction); }));
    } else if (state_->chat_view_mode == kPrivateList) {
        // The list is built anew so that the row shows the new preview and unread badge, and a new
        // conversation gets its row.
        _show_private_chat_list();
    }
    // Needed in every case: even when the line is not shown anywhere, the unread total on the tab
    // and in the signal may have changed.
    _refresh_chat_tabs();
}

}  // namespace tarvex
