/*
 * Gives the code that reads and writes the settings store one shared spelling for each key;
 * changing a text here leaves values already stored under the old one unread.
 */
#pragma once
// Settings keys of sign-in, stored session and start-up.

#include <QString>

namespace tarvex::keys {

inline const QString LOGIN_REMEMBERED_CALLSIGN = QStringLiteral("login/remembered_callsign");
// Holds JSON text of an array; offline_account reads it with read_json_array_setting, which gives
// an empty array for damaged text.
inline const QString LOGIN_CACHED_STATION_IDENTITIES = QStringLiteral("login/cached_station_identities");
inline const QString IDENTITY_ACTIVE_ROLE = QStringLiteral("identity/active_role");
inline const QString ACCOUNT_ID = QStringLiteral("account/id");
inline const QString ACCOUNT_EMAIL = QStringLiteral("account/email");
inline const QString ACCOUNT_COUNTRY = QStringLiteral("account/country");
inline const QString ACCOUNT_LOCATION = QStringLiteral("account/location");
// offline_account takes "pending" when this is not stored.
inline const QString ACCOUNT_VERIFICATION = QStringLiteral("account/verification");
inline const QString PROFILE_DISPLAY_NAME = QStringLiteral("profile/display_name");
// Session tokens older builds may have left in the settings; log-out removes them.
inline const QString LEGACY_ACCOUNT_SESSION_TOKEN = QStringLiteral("account/session_token");
inline const QString LEGACY_ACCOUNT_AUTH_TOKEN = QStringLiteral("account/auth_token");
inline const QString LEGACY_LOGIN_SESSION_TOKEN = QStringLiteral("login/session_token");
inline const QString ALLOW_MULTIPLE_APP_INSTANCES = QStringLiteral("allow_multiple_app_instances");

}  // namespace tarvex::keys
