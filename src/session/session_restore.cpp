#include "session/session_restore.h"

#include "session/credential_store.h"
#include "session/session_keys.h"
#include "session/settings.h"

namespace tarvex {

QVariantMap offline_account(const QSettings& settings, const QString& callsign)
{
    return {
        {QStringLiteral("account_id"), settings.value(keys::ACCOUNT_ID).toString()},
        {QStringLiteral("email"), settings.value(keys::ACCOUNT_EMAIL).toString()},
        {QStringLiteral("callsign"), callsign},
        {QStringLiteral("country"), settings.value(keys::ACCOUNT_COUNTRY).toString()},
        {QStringLiteral("location"), settings.value(keys::ACCOUNT_LOCATION).toString()},
        {QStringLiteral("full_name"), settings.value(keys::PROFILE_DISPLAY_NAME).toString()},
        {QStringLiteral("verification_status"),
         settings.value(keys::ACCOUNT_VERIFICATION, QStringLiteral("pending")).toString()},
        {QStringLiteral("station_identities"),
         read_json_array_setting(settings, keys::LOGIN_CACHED_STATION_IDENTITIES).toVariantList()},
    };
}

std::optional<RestoredSession> _restore_secure_session()
{
    auto settings = open_settings();
    const QString callsign = settings->value(keys::LOGIN_REMEMBERED_CALLSIGN).toString().trimmed().toUpper();
    const QString token = _load_secure_session(callsign);
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tarvex
