/*
 * Answers the client's web calls from the in-memory accounts and notes the outcome of each in the
 * traffic log. A JSON call goes through the local `serve` wrapper, which parses the body, runs the
 * endpoint's handler and records the status. Sign-in hands out a session token; handlers that act
 * for an account look it up by that token first and refuse with 401 when it is unknown. The photo
 * download is registered on its own, because its callsign is in the path, its token in a header
 * and its answer a PNG.
 */
#include "support/dev_web_api.h"

#include "session/web_api.h"

#include <QRegularExpression>
#include <QUrl>

namespace tarvex::test {

namespace {

using Request = FakeWebApi::Request;
using Response = FakeWebApi::Response;

// The explicit length counts the eight signature bytes and leaves out the literal's terminating
// zero.
const QByteArray PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

Response reply(int status, const QJsonObject& body)
{
    return Response::json(status, QJsonValue(body));
}

// Refusals share this shape, so a client can read `error` whatever the status.
Response refused(int status, const QString& error)
{
    return reply(status, QJsonObject{{"ok", false}, {"error", error}});
}

// A missing member and one that is not a string both read as an empty string, so handlers need no
// type checks: {"password": 5} gives "".
QString member(const QJsonObject& body, const char* key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Strict standard Base64; nullopt for anything else.
std::optional<QByteArray> strict_base64(const QString& text)
{
    // Characters outside Latin-1 become substitutes here, so the shape is matched on the original
    // text and not on these bytes.
    const QByteArray bytes = text.toLatin1();
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    // Padded Base64 comes in groups of four: "QUI=" passes and decodes to two bytes, while "QUI"
    // is refused for its length.
    if (text.isEmpty() || bytes.size() % 4 != 0 || !shape.match(text).hasMatch()) {
        return std::nullopt;
    }
    // Without the abort option Qt would skip characters it cannot decode and return the rest as if
    // the input were good.
    const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

}  // namespace

void install_dev_web_api(FakeWebApi& api, DevAccounts& accounts, DevTraffic& traffic)
{
    api.set_recording(false);
    api.set_max_body_bytes(DEV_MAX_REQUEST_BYTES);
    // The handlers run after this function has returned, so they capture copies of these pointers.
    DevAccounts* const store = &accounts;
    DevTraffic* const log = &traffic;
    // `api` is captured by reference because it is used only while routes are being registered;
    // the inner handler copies what it needs later. A body that is not a JSON object becomes an
    // empty one, so its members read as empty strings.
    auto serve = [&api, log](const QByteArray& method, const QString& path,
                             std::function<Response(const QJsonObject& body, const Request&)> answer) {
        api.on(method, path, [log, method, answer](const Request& request) {
            const Response response = answer(request.json().toObject(), request);
            // Only method, path and status are passed on, so passwords and tokens in the body stay
            // out of the log.
            log->record_call(QString::fromLatin1(method), QString::fromLatin1(request.path()), response.status);
            return response;
        });
    };

    serve("POST", WEB_API_LOGIN_PATH, [store](const QJsonObject& body, const Request&) {
        const std::optional<QString> token = store->sign_in(member(body, "identifier"), member(body, "password"));
        if (!token) {
            return refused(401, DEV_SIGN_IN_FAILED_TEXT);
        }
        // This relies on sign_in having registered the token it returned: the lookup is
        // dereferenced without a null check.
        return reply(200, QJsonObject{{"ok", true},
                                      {"session_token", *token},
                                      {"account", DevAccounts::account_record(*store->account_for_token(*token))}});
    });

    serve("POST", WEB_API_RESTORE_PATH, [store](const QJsonObject& body, const Request&) {
        // The session goes on under the token the client already holds, so the reply carries the
        // account but no new token.
        const DevAccount* account = store->account_for_token(member(body, "session_token"));
        if (!account) {
            return refused(401, DEV_SESSION_EXPIRED_TEXT);
        }
        return reply(200, QJsonObject{{"ok", true}, {"account", DevAccounts::account_record(*account)}});
    });

    serve("POST", WEB_API_TICKET_PATH, [store](const QJsonObject& body, const Request&) {
        const QString token = member(body, "session_token");
        // The token is checked before the station so that an ended session gets 401, which leaves
        // 403 for a station the account does not have.
        if (!store->account_for_token(token)) {
            return refused(401, DEV_SESSION_EXPIRED_TEXT);
        }
        // " ab1cd " becomes "AB1CD" here, and the refusal text quotes that form too.
        const QString station = member(body, "station_callsign").trimmed().toUpper();
        const std::optional<QString> ticket = store->issue_ticket(token, station);
        if (!ticket) {
            return refused(403, QStringLiteral("Station %1 does not belong to this account.").arg(station));
        }
        return reply(200, QJsonObject{{"ok", true},
                                      {"login_ticket", *ticket},
                                      {"expires_in", static_cast<int>(DevAccounts::TICKET_LIFETIME.count())}});
    });

    serve("POST", WEB_API_LOGOUT_PATH, [store](const QJsonObject& body, const Request&) {
        // The reply is 200 whatever token was sent, so signing out twice looks the same to the
        // client.
        store->sign_out(member(body, "session_token"));
        return reply(200, QJsonObject{{"ok", true}});
    });

    // Nothing is mailed: the answer does not tell whether the account exists.
    serve("POST", WEB_API_PASSWORD_RESET_PATH, [](const QJsonObject&, const Request&) {
        return reply(200, QJsonObject{{"ok", true}, {"message", "Check your registered email."}});
    });

    serve("GET", WEB_API_ANNOUNCEMENTS_PATH, [store](const QJsonObject&, const Request&) {
        return reply(200, QJsonObject{{"announcements", store->announcements()}});
    });

    serve("POST", WEB_API_PROFILE_PATH, [store](const QJsonObject& body, const Request&) {
        DevAccount* account = store->account_for_token(member(body, "session_token"));
        if (!account) {
            return refused(401, DEV_SESSION_EXPIRED_TEXT);
        }
        DevIdentity* identity = account->identity(member(body, "station_callsign"));
        if (!identity) {
            return refused(403, QStringLiteral("That station does not belong to this account."));
        }
        // These four fields are overwritten together: one left out of the request reads as empty
        // and is cleared, so a caller must send the full set.
        identity->display_name = member(body, "display_name").trimmed();
        identity->city_state = member(body, "city_state").trimmed();
        identity->country = member(body, "country").trimmed();
        identity->public_email = member(body, "public_email").trimmed();
        const QString email = member(body, "account_email").trimmed();
        // The account email belongs to the whole account, not to the station; a blank one keeps
        // the old value, which the reply then returns.
        if (!email.isEmpty()) {
            account->email = email;
        }
        return reply(200, QJsonObject{{"ok", true},
                                      {"public_email", identity->public_email},
                                      {"account_email", account->email},
                                      {"display_name", identity->display_name},
                                      {"city_state", identity->city_state},
                                      {"country", identity->country}});
    });

    serve("POST", WEB_API_AVATAR_UPLOAD_PATH, [store](const QJsonObject& body, const Request&) {
        const DevAccount* account = store->account_for_token(member(body, "session_token"));
        if (!account) {
            return refused(401, DEV_SESSION_EXPIRED_TEXT);
        }
        const DevIdentity* identity = account->identity(member(body, "station_callsign"));
        if (!identity) {
            return refused(403, QStringLiteral("That station does not belong to this account."));
        }
        const std::optional<QByteArray> image = strict_base64(member(body, "image_base64"));
        if (!image || !image->startsWith(PNG_SIGNATURE)) {
            return refused(400, QStringLiteral("The photo must be a PNG image."));
        }
        // The limit applies to the decoded bytes, not to the Base64 text, which is about a third
        // longer. A photo of exactly the limit is accepted.
        if (image->size() > PROFILE_PHOTO_MAX_BYTES) {
            return refused(400, QStringLiteral("The photo is larger than 5 MB."));
        }
        // The photo is filed under the identity's own callsign, not under the spelling in the
        // request.
        store->set_photo(identity->callsign, *image);
        return reply(200, QJsonObject{{"ok", true}});
    });

    api.on_pattern("GET", QRegularExpression(QStringLiteral("^/profiles/([^/]+)/avatar$")),
                   [store, log](const Request& request) {
                       const QString path = QString::fromLatin1(request.path());
                       // Wrapping the early returns in a lambda gives them one exit, so refusals
                       // are logged as well as photos. Capturing by reference works because it is
                       // called before the handler returns.
                       auto answer = [&]() -> Response {
                           const QByteArray authorization = request.header("Authorization");
                           // "Bearer " is seven characters long, hence mid(7). A missing header or
                           // another scheme leaves the token empty.
                           const QString token = authorization.startsWith("Bearer ")
                                                     ? QString::fromUtf8(authorization.mid(7))
                                                     : QString();
                           if (!store->account_for_token(token)) {
                               return refused(401, DEV_SESSION_EXPIRED_TEXT);
                           }
                           // "/profiles/AB1CD/avatar" splits into "", "profiles", "AB1CD" and
                           // "avatar", so the callsign is section 2. Percent-decoding comes after
                           // the split, so "AB1CD%2FP" stays one section and becomes "AB1CD/P".
                           const QString encoded = path.section(QLatin1Char('/'), 2, 2);
                           const QString callsign = QUrl::fromPercentEncoding(encoded.toLatin1()).trimmed();
                           // The token only has to belong to a signed-in account; the callsign may
                           // be another account's station.
                           const std::optional<QByteArray> photo = store->photo(callsign);
                           if (!photo) {
                               return refused(404, QStringLiteral("No photo"));
                           }
                           return Response::png(*photo);
                       };
                       const Response response = answer();
                       log->record_call(QStringLiteral("GET"), path, response.status);
                       return response;
                   });
}

}  // namespace tarvex::test
