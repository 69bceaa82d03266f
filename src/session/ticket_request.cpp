/*
 * Trades a session token and station callsign for a login ticket in one blocking POST. A transport
 * error ends at once with its own text. HTTP error pages and normal replies both become a JSON
 * value and pass through the same field lookup, so the server's own error text reaches the user
 * whichever way it came.
 */
#include "session/ticket_request.h"

#include "session/json_writer.h"
#include "session/record_fields.h"

#include <QJsonObject>

namespace tarvex {

namespace {

TicketResult failure(const QString& text)
{
    return {false, {}, text};
}

}  // namespace

TicketResult request_login_ticket(const QString& api_base_url, const QString& session_token,
                                  const QString& station_callsign, int timeout_ms,
                                  const std::shared_ptr<WebApiCallControl>& control)
{
    WebApiCall call = WebApiCall::post_json(
        WEB_API_TICKET_PATH, JsonObject{{"session_token", session_token}, {"station_callsign", station_callsign}},
        timeout_ms);
    call.base_url = api_base_url;
    const WebApiReply reply = run_web_api_call(call, control);

    QJsonValue answer;
    // Checked first, since without an answer there is no body to read; only a timeout gets its own
    // wording.
    if (reply.network_error()) {
        return failure(reply.timed_out ? QStringLiteral("The account service did not answer in time") : reply.error);
    }
    if (reply.http_error()) {
        // An error page that is not JSON (a proxy's HTML, say) reads as an empty reply.
        answer = error_reply_json(reply.body);
    } else {
        QString parse_error;
        const std::optional<QJsonValue> parsed = parse_json_reply(reply.body, &parse_error);
        if (!parsed) {
            return failure(QStringLiteral("The account service sent an unreadable reply: %1").arg(parse_error));
        }
        answer = *parsed;
    }
    // An array, a string or null is valid JSON too, and toObject() would quietly turn it into an
    // empty object.
    if (!answer.isObject()) {
        return failure(QStringLiteral("The account service sent an unexpected reply"));
    }

    const QVariantMap record = answer.toObject().toVariantMap();
    const QString ticket = text_field(record, QStringLiteral("login_ticket"));
    if (!ticket.isEmpty()) {
        return {true, ticket, {}};
    }
    // An "error" that reads as empty text says nothing; the generic hint is shown instead.
    const QString error = text_field(record, QStringLiteral("error"));
    return failure(error.isEmpty() ? SESSION_EXPIRED_TEXT : error);
}

}  // namespace tarvex
