// Server preference and friend events from the dispatcher.
#include "session/record_fields.h"
#include "window/connection_rules.h"
#include "window/ui/tarvex_window.h"

namespace tarvex {

namespace {
// Server switch name -> local notification key; a missing switch counts as on, except
// "end_received".
struct NotificationSwitch {
    const char* server;
    const char* local;
    bool missing_value;
};
constexpr NotificationSwitch kNotificationSwitches[] = {
    {"chat", "desktop_chat", true},      {"ptt_start", "ptt_start", true}, {"ptt_queue", "ptt_queue", true},
    {"end_received", "end_received", false}, {"error", "error", true},
};
}  // namespace

void TarvexWindow::_on_client_preferences(const QVariant& data)
{
    const QVariantMap preferences = as_record(data);
    const QVariant switches = preferences.value(QStringLiteral("notification_settings"));
    if (switches.typeId() == QMetaType::QVariantMap) {
        const QVariantMap values = switches.toMap();
        for (const NotificationSwitch& entry : kNotificationSwitches) {
            const QString server_key = QLatin1String(entry.server);
            const bool on = values.contains(server_key) ? values.value(server_key).toBool() : entry.missing_value;
            settings->setValue(QStringLiteral("notifications/%1/enabled").arg(QLatin1String(entry.local)), on);
        }
        settings->sync();
    }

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
