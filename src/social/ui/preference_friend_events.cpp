// Server preference and friend events from the dispatcher.
#include "session/record_fields.h"
#include "session/social_records.h"
#include "window/connection_rules.h"
#include "window/ui/tarvex_window.h"

#include <QLineEdit>

namespace tarvex {

void TarvexWindow::_on_client_preferences(const QVariant& data)
{
    const QVariantMap preferences = as_record(data);
    const std::optional<NotificationSettings> switches = ClientPreferences(preferences).notification_settings();
    // Without a switches record an empty optional is passed on, so the receiver can tell "not
    // sent" from "all off".
    _apply_server_notification_switches(switches ? std::optional(switches->local_switches()) : std::nullopt);

    // The server remembers each identity's last channel, so a new device rejoins it too.
    const QVariant last = preferences.value(QStringLiteral("last_channel_ids"));
    // A missing or differently typed field skips the block, and the stored channels stay as they
    // are.
    if (last.typeId() == QMetaType::QVariantMap) {
        // Keys are looked up in upper case: the callsign "abc1" finds the entry "ABC1". An
        // identity without an entry gives an empty text and changes nothing.
        const QString channel_id =
            last.toMap().value(identity.active_station_callsign.toUpper()).toString().trimmed();
        if (!channel_id.isEmpty() && !identity.active_station_callsign.isEmpty()) {
            settings->setValue(_channel_session_settings_key(keys::SESSION_JOINED_CHANNEL_ID), channel_id);
            settings->setValue(keys::PRESENCE_LAST_JOINED_CHANNEL_ID, channel_id);
        }
    }
    _apply_client_preferences(preferences);
}

// The channel state comes first, because the rebuild reads its pending requests.
void TarvexWindow::_on_friend_state(const QVariant& data)
{
    const FriendState state = read_friend_state(data);
    channels.apply_friend_state(state);
    _rebuild_notifications();
    _populate_phase1_dashboard_tables();
}

void TarvexWindow::_on_friend_request(const QVariant& data)
{
    const QVariant request = as_record(data).value(QStringLiteral("request"));
    // A malformed event is dropped before any list changes.
    if (!is_record(request)) {
        return;
    }
    channels.add_friend_request(request);
    _rebuild_notifications();
    // The FRIENDS tab lists pending requests too.
    _populate_phase1_dashboard_tables();
}

void TarvexWindow::_on_user_search_results(const QVariant& data)
{
    // Answers for a closed or hidden dialog are dropped. Those for an earlier query are too: the
    // text may have changed since the request was sent.
    SearchUsersDialog* dialog = channels.active_user_search_dialog;
    if (!dialog || !dialog->isVisible()) {
        return;
    }
    const UserSearchResults results = read_user_search_results(data);
    if (search_query_matches(results.query, dialog->query->text())) {
        dialog->apply_results(results.results, results.error);
    }
}

}  // namespace tarvex
