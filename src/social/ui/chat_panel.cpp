// The chat panel's making, its card, what others call, and the server's chat events. A
// field that must be a number and is not ends the handling of that one event.

#include "social/ui/chat_panel.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/ui_scale.h"
#include "session/wire_senders.h"
#include "social/chat_model.h"
#include "social/ui/chat_host.h"
#include "social/ui/chat_scroll.h"
#include "social/ui/chat_state.h"
#include "window/event_router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvex {

namespace {
// A record's text field trimmed, the fallback when absent.
QString trimmed_field(const QVariantMap& record, const QString& key, const QString& fallback = QString())
{
    // Trimming comes last, so blanks around a name vanish and a field of blanks alone ends up
    // empty, which callers have to test for themselves.
    return text_field(record, key, fallback).trimmed();
}

QPushButton* tab_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("SecondaryButton"));
    button->setCheckable(true);
    // Auto-exclusive buttons exclude each other only among siblings. Both tabs therefore need the
    // same parent, or checking one would leave the other checked.
    button->setAutoExclusive(true);
    return button;
}
}  // namespace

// The header only declares ChatState and ChatWidgets, so the constructor and destructor must stay
// in a file where both types are complete; unique_ptr cannot delete them otherwise.
ChatPanel::ChatPanel(ChatHost& host, QObject* parent)
    : QObject(parent), host_(host), state_(std::make_unique<ChatState>()), ui_(std::make_unique<ChatWidgets>())
{
    Q_ASSERT(parent);
    setObjectName(QStringLiteral("chat_panel"));
    // Lines waiting for their bubbles get them in a turn after the tick that took them.
    host_.after_each_drain([this]() {
        // Runs at the end of each outermost drain tick. The timer is tested because it may not
        // exist yet, and starting a QTimer that is already running restarts it, so several ticks
        // in a row lead to one timeout, not several. The job holds a plain pointer to the panel,
        // so the host may run it only while the panel lives.
        if (!state_->chat_waiting_lines.isEmpty() && state_->chat_bubble_timer) {
            state_->chat_bubble_timer->start();
        }
    });
}

// The scroll follower belongs to the scroll bar, the lines to the panel's container.
ChatPanel::~ChatPanel() = default;

// The handlers capture the panel itself, so the router may deliver these events only while the
// panel exists.
void ChatPanel::register_routes(EventRouter& router)
{
    router.route(QStringLiteral("chat"), [this](const QVariant& data) { _on_chat(data); });
    router.route(QStringLiteral("private_chat"), [this](const QVariant& data) { _on_private_chat(data); });
    router.route(QStringLiteral("chat_reaction"), [this](const QVariant& data) { _on_chat_reaction(data); });
}

// Fills ui_, which the rest of the panel works on. The widgets are created as children of the card
// or placed inside one, so Qt's parent chain owns them and they go with the card.
void ChatPanel::build_view(QWidget* card, QVBoxLayout* card_layout)
{
    ChatWidgets& w = *ui_;
    w.chat_status = new QLabel(QStringLiteral("Connect to use chat"), card);
    w.chat_status->setObjectName(QStringLiteral("PageSubtitle"));
    w.chat_status->setTextFormat(Qt::PlainText);
    w.chat_status->hide();
    auto* chat_tabs = new QHBoxLayout();
    chat_tabs->setSpacing(scaled_px(4));
    w.group_chat_tab = tab_button(QStringLiteral("Group Chat"), card);
    w.private_chat_tab = tab_button(QStringLiteral("Private Chat"), card);
    chat_tabs->addWidget(w.group_chat_tab);
    chat_tabs->addWidget(w.private_chat_tab);
    // Checked to match the group view. The slots listen to clicked, which setChecked does not
    // emit, so building the card does not trigger a view change.
    w.group_chat_tab->setChecked(true);
    connect(w.group_chat_tab, &QPushButton::clicked, this, &ChatPanel::_show_group_chat);
    connect(w.private_chat_tab, &QPushButton::clicked, this, &ChatPanel::_show_private_chat_list);
    chat_tabs->addStretch();
    card_layout->addLayout(chat_tabs);
    w.chat_scroll = new QScrollArea(card);
    w.chat_scroll->setObjectName(QStringLiteral("ChatScroll"));
    w.chat_scroll->setWidgetResizable(true);
    w.chat_scroll->setMinimumHeight(scaled_px(82));
    // Made without a parent; setWidget below hands it to the scroll area, which owns it from then
    // on.
    w.chat_container = new QWidget();
    w.chat_container->setObjectName(QStringLiteral("ChatContainer"));
    w.chat_layout = new QVBoxLayout(w.chat_container);
    w.chat_layout->setContentsMargins(scaled_px(3), scaled_px(3), scaled_px(3), scaled_px(3));
    w.chat_layout->setSpacing(scaled_px(2));
    // The stretch takes up the free height, so a few lines sit at the top instead of spreading
    // out. New widgets go in before it, so it has to remain the last item.
    w.chat_layout->addStretch();
    w.chat_scroll->setWidget(w.chat_container);
    card_layout->addWidget(w.chat_scroll, 1);
    auto* input_row = new QHBoxLayout();
    input_row->setSpacing(scaled_px(4));
    w.chat_input = new QLineEdit(card);
    w.chat_input->setObjectName(QStringLiteral("ChatInput"));
    w.chat_input->setPlaceholderText(QStringLiteral("Type a message..."));
    // maxLength counts UTF-16 units: room for 500 code points, which the handler below keeps.
    w.chat_input->setMaxLength(2 * MAX_CHAT_LENGTH);
    // Counts code points, not UTF-16 units. 500 emoji of two units each fill the 1000 units and
    // pass, while 600 plain letters fit the units but are cut to 500 here. setText emits
    // textChanged again; that nested call finds 500 and does nothing, so the recursion ends there.
    connect(w.chat_input, &QLineEdit::textChanged, w.chat_input, [input = w.chat_input](const QString& text) {
        if (code_point_count(text) > MAX_CHAT_LENGTH) {
            // Read before setText, which moves the cursor to the end. Restoring it keeps the
            // typing position after an insertion in the middle; a cursor at 600 in plain text cut
            // to 500 is clamped to 500.
            const int cursor = input->cursorPosition();
            input->setText(first_characters(text, MAX_CHAT_LENGTH));
            input->setCursorPosition(std::min(cursor, static_cast<int>(input->text().size())));
        }
    });
    w.chat_input->setFixedHeight(scaled_px(34));
    // Enter and the Send button share one slot, so both send by the same path.
    connect(w.chat_input, &QLineEdit::returnPressed, this, &ChatPanel::_send_chat);
    w.chat_emoji_button = new QToolButton(card);
    w.chat_emoji_button->setText(QStringLiteral("\U0001F60A"));
    w.chat_emoji_button->setToolTip(QStringLiteral("Insert smiley or radio symbol"));
    w.chat_emoji_button->setAccessibleName(QStringLiteral("Choose an emoji"));
    w.chat_emoji_button->setMinimumSize(scaled_px(34), scaled_px(34));
    connect(w.chat_emoji_button, &QToolButton::clicked, this, &ChatPanel::_show_chat_emoji_menu);
    w.chat_send_button = new QPushButton(QStringLiteral("Send"), card);
    w.chat_send_button->setObjectName(QStringLiteral("PrimaryButton"));
    w.chat_send_button->setFixedHeight(scaled_px(34));
    connect(w.chat_send_button, &QPushButton::clicked, this, &ChatPanel::_send_chat);
    input_row->addWidget(w.chat_input, 1);
    input_row->addWidget(w.chat_emoji_button);
    input_row->addWidget(w.chat_send_button);
    card_layout->addLayout(input_row);
}

QString ChatPanel::shown_channel() const
{
    return state_->chat_view_channel_id;
}

void ChatPanel::show_channel(const QString& channel_id)
{
    _set_chat_view_channel(channel_id);
}

// False means the channel is not the shown one and nothing was drawn. The ids are compared
// exactly, case included.
bool ChatPanel::redraw_if_shown(const QString& channel_id)
{
    if (state_->chat_view_channel_id != channel_id) {
        return false;
    }
    _render_chat_for_channel(channel_id);
    return true;
}

void ChatPanel::update_input_state()
{
    _update_chat_channel_state();
}

void ChatPanel::show_audio_test_guidance()
{
    _show_audio_test_chat_guidance();
}

void ChatPanel::open_private_conversation(const QString& callsign)
{
    // Listed before it is shown, so the conversation already exists when it is drawn. Adding does
    // nothing for one that exists, so opening it again keeps its lines.
    _add_private_conversation(callsign);
    _show_private_conversation(callsign);
}

bool ChatPanel::back_to_conversation_list()
{
    // The group view and the list itself both give false and stay as they are.
    if (state_->chat_view_mode != QLatin1String("private_conversation")) {
        return false;
    }
    _show_private_chat_list();
    return true;
}

void ChatPanel::clear_session()
{
    _clear_session_chat_history();
}

// ---- The server's events ----

void ChatPanel::_on_chat(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString station = text_field(record, QStringLiteral("station"), QStringLiteral("Unknown"));
    const QString channel_id = text_field(record, QStringLiteral("channel_id"), host_.current_channel_id());
    // Lines under the own callsign end here, before the unseen mark and the tone, so they cause
    // neither.
    if (station.compare(host_.current_station_name(), Qt::CaseInsensitive) == 0) {
        return;
    }
    const QVariant raw_time = record.value(QStringLiteral("timestamp"));
    // Preset with the host's clock for events without a timestamp. field_number overwrites it when
    // the key is present, so a value that is no number leaves the optional empty; the dereference
    // further down relies on the return that follows.
    std::optional<double> timestamp = host_.wall_time();
    if (record.contains(QStringLiteral("timestamp"))) {
        timestamp = field_number(raw_time);
        if (!timestamp) {
            return;
        }
    }
    // Both the conversation list and an open conversation count as being away from the group. The
    // flag is set before the tabs are refreshed, so the refresh can already take it into account.
    if (state_->chat_view_mode != QLatin1String("group")) {
        state_->group_chat_unseen = true;
        _refresh_chat_tabs();
    }
    _append_chat(station, text_field(record, QStringLiteral("text")), *timestamp, channel_id,
                 text_field(record, QStringLiteral("message_id")));
    host_.play_chat_tone();
}

void ChatPanel::_on_private_chat(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    // The name serves as conversation key and as sender, so it is normalized once here: " ab1 "
    // becomes "AB1".
    const QString station = trimmed_field(record, QStringLiteral("station"), QStringLiteral("Unknown")).toUpper();
    const QString text = text_field(record, QStringLiteral("text"));
    std::optional<double> timestamp = host_.wall_time();
    if (record.contains(QStringLiteral("timestamp"))) {
        timestamp = field_number(record.value(QStringLiteral("timestamp")));
        if (!timestamp) {
            return;
        }
    }
    // A missing station has become "Unknown" by now, so an empty one was sent blank. Without a
    // name there is no conversation to file the line under, and nothing is stored or sounded.
    if (station.isEmpty() || text.isEmpty()) {
        return;
    }
    _append_private_chat(station, station, text, *timestamp, true, text_field(record, QStringLiteral("message_id")));
    host_.play_chat_tone();
}

// Records a reaction, then updates the screen only if the line it belongs to is in the open view.
// A report without an "active" field counts as adding the reaction.
void ChatPanel::_on_chat_reaction(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString message_id = text_field(record, QStringLiteral("message_id"));
    const QString reaction = text_field(record, QStringLiteral("reaction"));
    const QString actor = trimmed_field(record, QStringLiteral("actor")).toUpper();
    const bool active = flag_field(record, QStringLiteral("active"), true);

    // Recorded ahead of any return, so a reaction to a line that is out of view or has no route is
    // still kept under its message id.
    state_->chat_reactions[message_id].apply(reaction, actor, active);

    const auto route = state_->chat_reaction_routes.constFind(message_id);
    if (route == state_->chat_reaction_routes.cend()) {
        return;
    }
    // The route tells where the line lives: for a private line the target is the conversation's
    // station, otherwise it is the channel id.
    const auto& [is_private, target] = *route;
    // Only the reported line's bubble is made again; it looks as a full redraw would.
    if (is_private) {
        // Station names compare without regard to case, channel ids exactly. The refresh is tried
        // last, since it matters only for the open view; when it returns false, the whole view is
        // drawn instead. The private redraw is the variant that leaves the focus alone, because
        // this event comes from the server and not from the user.
        if (state_->chat_view_mode == QLatin1String("private_conversation")
            && state_->active_private_station.compare(target, Qt::CaseInsensitive) == 0
            && !_refresh_chat_bubble(message_id)) {
            _draw_private_conversation(target);
        }
    } else if (state_->chat_view_mode == QLatin1String("group") && state_->chat_view_channel_id == target
               && !_refresh_chat_bubble(message_id)) {
        _render_chat_for_channel(target);
    }
}

}  // namespace tarvex
