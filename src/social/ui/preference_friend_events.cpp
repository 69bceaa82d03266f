// Server preference and friend events from the dispatcher.
#include "session/record_fields.h"
#include "session/social_records.h"
#include "window/connection_rules.h"
#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_on_client_preferences(const QVariant& data)
{
    const QVariantMap preferences = as_record(data);
    const std::optional<NotificationSettings> switches = ClientPreferences(preferences).notification_settings();
    _apply_server_notification_switches(switches ? std::optional(switches->local_switches()) : std::nullopt);

    // The server remembers each identity's last channel, so a new device rejoins it too.
    const QVariant last = preferences.value(QStringLiteral("last_channel_ids"));
    if (last.typeId() == QMetaType::QVariantMap) {
        const QString channel_id =
            last.toMap().value(identity.active_station_callsign.toUpper()).toString().trimmed();
        if (!channel_id.isEmpty() && !identity.active_station_callsign.isEmpty()) {
            settings->setValue(_channel_session_settings_key(keys::SESSION_JOINED_CHANNEL_ID), channel_id);
            settings->setValue(keys::PRESENCE_LAST_JOINED_CHANNEL_ID, channel_id);
        }
    }
    _apply_client_preferences(preferences);
}

void TarvexWindow::_on_friend_state(const QVariant& data) {}

void TarvexWindow::_on_friend_request(const QVariant& data) {}

void TarvexWindow::_on_user_search_results(const QVariant& data) {}

}  // namespace tarvex
