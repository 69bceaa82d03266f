/*
 * Exchanges the stored token for an account at start-up and decides between three outcomes: the
 * server's account, the cached one, or no session. An HTTP error or a reply without a usable
 * account ends the restore, while a failed call or unreadable JSON falls back to offline_account
 * with the same token.
 */
#include "session/session_restore.h"

#include "session/credential_store.h"
#include "session/session_keys.h"
#include "session/settings.h"
#include "session/ui_thread.h"
#include "session/web_api.h"

#include <QJsonObject>

namespace tarvex {

// Uses the server account's field names, so callers can read either account alike; the callsign
// comes from the caller, not from the settings.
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
    Q_ASSERT(on_ui_thread());
    auto settings = open_settings();
    // Normalised once, so loading and deleting the token use the same callsign.
    const QString callsign = settings->value(keys::LOGIN_REMEMBERED_CALLSIGN).toString().trimmed().toUpper();
    const QString token = _load_secure_session(callsign);
    if (token.isEmpty()) {
        return std::nullopt;
    }
    const WebApiReply reply = run_web_api_call(WebApiCall::post_json(
        WEB_API_RESTORE_PATH, JsonObject{{QStringLiteral("session_token"), token}}, WEB_API_RESTORE_TIMEOUT_MS));
    if (reply.http_error()) {
        log_web_api_failure("POST", WEB_API_RESTORE_PATH, QStringLiteral("HTTP %1").arg(reply.status));
        // Only these two statuses drop the token; after another HTTP error, such as 500, it stays
        // for the next start.
        if (reply.status == 401 || reply.status == 403) {
            _delete_secure_session(callsign);
        }
        return std::nullopt;
    }
    // A network failure is logged by the call itself.
    QString parse_error;
    const std::optional<QJsonValue> body = reply.succeeded() ? parse_json_reply(reply.body, &parse_error) : std::nullopt;
    if (!body) {
        if (reply.succeeded()) {
            log_web_api_failure("POST", WEB_API_RESTORE_PATH, parse_error);
        }
        // Unreachable, timed out or not UTF-8 JSON: start offline with what was cached.
        return RestoredSession{offline_account(*settings, callsign), token};
    }
    const QJsonValue account = body->toObject().value(QStringLiteral("account"));
    // Valid JSON without a callsign does not lead to the offline account: the server did answer.
    if (!account.isObject() || account.toObject().value(QStringLiteral("callsign")).toVariant().toString().isEmpty()) {
        log_web_api_failure("POST", WEB_API_RESTORE_PATH, QStringLiteral("The reply has no account with a callsign"));
        return std::nullopt;
    }
    return RestoredSession{account.toObject().toVariantMap(), token};
}

}  // namespace tarvex
