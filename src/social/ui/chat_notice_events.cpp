// The dispatcher's branches for group and private chat, chat reactions and system
// announcements. A field that must be a number and is not ends the handling of that
// one event.

#include "session/record_fields.h"
#include "window/ui/tarvex_window.h"

namespace tarvex {

namespace {
// A record's text field trimmed, the fallback when absent.
QString trimmed_field(const QVariantMap& record, const QString& key, const QString& fallback = QString())
{
    // The trim follows the choice of fallback, so a field that is present but holds only blanks
    // comes out empty rather than as the fallback.
    return text_field(record, key, fallback).trimmed();
}
}  // namespace

// Takes a group line from the server. Both early returns come before any state changes, so a
// dropped event leaves no unseen mark, no line and no tone.
void TarvexWindow::_on_chat(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString station = text_field(record, QStringLiteral("station"), QStringLiteral("Unknown"));
    const QString channel_id = text_field(record, QStringLiteral("channel_id"), server.current_channel_id);
    // The own station's lines are skipped here whatever their case: "ab1" and "AB1" count as the
    // same station.
    if (station.compare(_current_station_name(), Qt::CaseInsensitive) == 0) {
        return;
    }
    const QVariant raw_time = record.value(QStringLiteral("timestamp"));
    // The local clock stands in only when the key is missing. A key that is present but holds no
    // number empties the optional and ends the event.
    std::optional<double> timestamp = clock->wall_time();
    if (record.contains(QStringLiteral("timestamp"))) {
        timestamp = field_number(raw_time);
        if (!timestamp) {
            return;
        }
    }
    // The mark depends on the view alone, not on the channel: with the group view open, a line for
    // another channel does not raise it.
    if (social.chat_view_mode != QLatin1String("group")) {
        social.group_chat_unseen = true;
        _refresh_chat_tabs();
    }
    _append_chat(station, text_field(record, QStringLiteral("text")), *timestamp, channel_id,
                 text_field(record, QStringLiteral("message_id")));
    _play_runtime_notification(QStringLiteral("desktop_chat"));
}

void TarvexWindow::_on_private_chat(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    // Upper case and trimming give one spelling per station, so " ab1 " and "AB1" both name the
    // conversation "AB1".
    const QString station = trimmed_field(record, QStringLiteral("station"), QStringLiteral("Unknown")).toUpper();
    const QString text = text_field(record, QStringLiteral("text"));
    std::optional<double> timestamp = clock->wall_time();
    if (record.contains(QStringLiteral("timestamp"))) {
        timestamp = field_number(record.value(QStringLiteral("timestamp")));
        if (!timestamp) {
            return;
        }
    }
    if (station.isEmpty() || text.isEmpty()) {
        return;
    }
    // The sender is passed twice because an incoming private line belongs to the conversation
    // named after whoever sent it.
    _append_private_chat(station, station, text, *timestamp, true, text_field(record, QStringLiteral("message_id")));
    _play_runtime_notification(QStringLiteral("desktop_chat"));
}

void TarvexWindow::_on_chat_reaction(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString message_id = text_field(record, QStringLiteral("message_id"));
    const QString reaction = text_field(record, QStringLiteral("reaction"));
    const QString actor = trimmed_field(record, QStringLiteral("actor")).toUpper();
    const bool active = flag_field(record, QStringLiteral("active"), true);

    // Applied before the route is looked up: the subscript makes an entry for an id not met
    // before, so the reaction is recorded even when there is nothing to redraw.
    social.chat_reactions[message_id].apply(reaction, actor, active);

    const auto route = social.chat_reaction_routes.constFind(message_id);
    if (route == social.chat_reaction_routes.cend()) {
        return;
    }
    const auto& [is_private, target] = *route;
    // Only the reported line's bubble is made again; it looks as a full redraw would.
    if (is_private) {
        // The order of the conditions matters: the bubble is tried only when its conversation is
        // open, and the full redraw runs only when that attempt returns false.
        if (social.chat_view_mode == QLatin1String("private_conversation")
            && social.active_private_station.compare(target, Qt::CaseInsensitive) == 0
            && !_refresh_chat_bubble(message_id)) {
            _draw_private_conversation(target);
        }
    } else if (social.chat_view_mode == QLatin1String("group") && social.chat_view_channel_id == target
               && !_refresh_chat_bubble(message_id)) {
        _render_chat_for_channel(target);
    }
}

// Adds an announcement or replaces the one with the same id in its old place. With ids 3, 5, 8
// active, a new 5 gives 3, new 5, 8, while a new 9 goes to the end.
void TarvexWindow::_on_system_announcement(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    if (record.isEmpty()) {
        return;
    }
    const std::optional<qint64> id = whole_number_field(record, QStringLiteral("announcement_id"), 0);
    if (!id) {
        return;
    }
    QVariantList all;
    bool replaced = false;
    for (const QVariant& item : social.active_announcements) {
        const std::optional<qint64> existing =
            whole_number_field(as_record(item), QStringLiteral("announcement_id"), 0);
        // Only the first match is replaced and further matches are dropped, so the id occurs once
        // afterwards. Items whose own id cannot be read never match and are kept.
        if (existing && *existing == *id) {
            if (!replaced) {
                all << record;
                replaced = true;
            }
            continue;
        }
        all << item;
    }
    if (!replaced) {
        all << record;
    }
    _apply_announcements(all);
}

void TarvexWindow::_on_system_announcement_cancelled(const QVariant& data)
{
    // The payload is the id itself, not a record; an event without a payload counts as id 0.
    const std::optional<qint64> id = data.isValid() ? field_whole_number(data) : std::optional<qint64>(0);
    if (!id) {
        return;
    }
    QVariantList kept;
    for (const QVariant& item : social.active_announcements) {
        const std::optional<qint64> existing =
            whole_number_field(as_record(item), QStringLiteral("announcement_id"), 0);
        // Every item with the id goes, and those with an unreadable id stay. An id that matches
        // nothing still hands on the unchanged list.
        if (!existing || *existing != *id) {
            kept << item;
        }
    }
    _apply_announcements(kept);
}

}  // namespace tarvex
