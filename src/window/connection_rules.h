#pragma once
// Settings keys and plain rules of the connection lifecycle and the event dispatcher:
// the back-off table, the countdown, the per-identity channel keys and the server texts
// that change what the window does.

#include "session/constants.h"

#include <QString>
#include <optional>

namespace tarvex::keys {

inline const QString SERVER_PROFILE = QStringLiteral("server_profile");
inline const QString AUTO_RECONNECT = QStringLiteral("auto_reconnect");
// Followed by the station part (channel_session_station) and "/" + the name.
inline const QString CONNECTION_SESSION_PREFIX = QStringLiteral("connection/session/");
inline const QString SESSION_JOINED_CHANNEL_ID = QStringLiteral("joined_channel_id");
inline const QString SESSION_ACTIVE_CHANNEL_ID = QStringLiteral("active_channel_id");
inline const QString SESSION_JOINED_CHANNEL_IDS = QStringLiteral("joined_channel_ids");  // older versions, read only
inline const QString PRESENCE_LAST_JOINED_CHANNEL_ID = QStringLiteral("presence/last_joined_channel_id");
inline const QString LAST_LATENCY_UPDATE = QStringLiteral("last_latency_update");
// "profile/<callsign case-folded>/<field>": an identity's profile fields stored locally.
inline const QString PROFILE_IDENTITY_PREFIX = QStringLiteral("profile/");

}  // namespace tarvex::keys

namespace tarvex {

// The takeover offer of the server, matched exactly.
inline const QString TAKEOVER_OFFER_TEXT = QStringLiteral("Station identity already active on another device.");
inline const QString STATION_NAME_RULE_TEXT =
    QStringLiteral("Station name must be 3 to 16 characters: letters, numbers, \"_\", \"/\" or \"-\".");
inline constexpr int RECONNECT_SWITCH_DELAY_MS = 150;  // profile switch, identity switch, takeover
inline constexpr double LATENCY_STALE_SECONDS = 10.0;

// Delay of the reconnect attempt at this index of the back-off (the last step repeats).
int reconnect_delay_ms(int attempt_index);
// Whole seconds left until the deadline, rounded up, never below 0.
int countdown_seconds(double deadline, double now);
// The station part of the per-identity channel keys: trimmed and case-folded, "default" when empty.
QString channel_session_station(const QString& station_name);
// A port field that reads as a whole number (no range check).
std::optional<qint64> port_number(const QString& text);
bool port_in_range(qint64 port);

// The profile of this key, or the default profile's when the key is none.
ServerProfile server_profile_or_default(const QString& key);
bool is_server_profile_key(const QString& key);

// Server texts that change behaviour (case-insensitive substrings).
bool is_unsupported_message_error(const QString& text);
bool is_permanent_login_error(const QString& text);

}  // namespace tarvex
