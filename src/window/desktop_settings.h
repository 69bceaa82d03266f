#pragma once
// Settings keys of the desktop settings page, and the pure decisions of their restore:
// the server profile (with the legacy host), the rejoin target and the geometry check.
// "allow_multiple_app_instances" lives in session/session_keys.h (start-up reads it);
// the server profile, auto-reconnect and channel session keys in window/connection_rules.h;
// "microphone_input_strength" in voice/voice_settings.h.

#include "window/connection_rules.h"

#include <QString>
#include <QStringList>

namespace tarvex::keys {

inline const QString REMEMBER_SERVER = QStringLiteral("remember");
inline const QString START_WITH_WINDOWS = QStringLiteral("start_with_windows");
inline const QString CHANNEL_ID = QStringLiteral("channel_id");
inline const QString STORED_UI_SCALE = QStringLiteral("ui_scale");
inline const QString GEOMETRY = QStringLiteral("geometry");

// Legacy keys: read only as a fallback, removed by every save.
inline const QString LEGACY_SERVER = QStringLiteral("server");
inline const QString LEGACY_PORT = QStringLiteral("port");
inline const QString LEGACY_MINIMIZE_TO_TRAY = QStringLiteral("minimize_to_tray");
inline const QString LEGACY_START_MINIMIZED = QStringLiteral("start_minimized");
inline const QString LEGACY_ALLOW_MULTI_CHANNEL = QStringLiteral("allow_multi_channel_connections");
inline const QString LEGACY_MAX_MULTI_CHANNEL = QStringLiteral("max_multi_channel_instances");
inline const QString LEGACY_MULTI_CHANNEL_RECEIVE_MODE = QStringLiteral("multi_channel_receive_mode");

}  // namespace tarvex::keys

namespace tarvex {

// The profile key to apply at start: the stored "server_profile" (trimmed, case-folded)
// when it names a profile; otherwise "local" for a legacy host on this computer and
// the default profile for any other. Absent values are null texts.
QString restored_server_profile(const QString& stored_profile, const QString& legacy_server);

// The channel to rejoin from the stored channel session of the operating station.
// `legacy_joined_ids_json`: the legacy JSON list text (anything else counts as empty).
// Empty when nothing is to be rejoined; never the audio test channel.
QString rejoin_target(const QString& joined, const QString& legacy_joined_ids_json, const QString& active,
                      const QString& last_joined);

// Whether a geometry saved at `stored_scale` fits the current scale.
bool geometry_scale_matches(double stored_scale, double current_scale);

// The command the start-with-system entry runs for a program file: its absolute path
// with links resolved, in double quotes.
QString startup_command(const QString& program_path);

}  // namespace tarvex
