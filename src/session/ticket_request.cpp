#include "session/ticket_request.h"

#include "session/json_writer.h"
#include "session/wire_values.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

namespace tarvex {

namespace {

TicketResult failure(const QString& text)
{
    return {false, {}, text};
}

}  // namespace

TicketResult request_login_ticket(const QString& api_base_url, const QString& session_token,
                                  const QString& station_callsign, double timeout_seconds)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(api_base_url + TICKET_PATH));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(static_cast<int>(timeout_seconds * 1000.0));
    const QByteArray body =
        JsonObject{{"session_token", session_token}, {"station_callsign", station_callsign}}.to_json();

    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool error_status = status.isValid() && status.toInt() >= 400;
    const QByteArray reply_body = reply->readAll();

    QJsonObject answer;
    if (reply->error() != QNetworkReply::NoError && !error_status) {
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            return failure(QStringLiteral("The account service did not answer in time"));
        }
        return failure(reply->errorString());
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(reply_body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        if (!error_status) {
            return failure(QStringLiteral("The account service sent an unreadable reply: %1")
                               .arg(parse_error.errorString()));
        }
        // An error page that is not JSON (a proxy's HTML, say) reads as an empty reply.
    } else if (!document.isObject()) {
        return failure(QStringLiteral("The account service sent an unexpected reply"));
    } else {
        answer = document.object();
    }

    const QString ticket = answer.contains(QLatin1String("login_ticket"))
        ? value_as_text(answer.value(QLatin1String("login_ticket")))
        : QString();
    if (!ticket.isEmpty()) {
        return {true, ticket, {}};
    }
    // An "error" that reads as empty text says nothing; the generic hint is shown instead.
    const QString error = answer.contains(QLatin1String("error")) ? value_as_text(answer.value(QLatin1String("error")))
                                                                   : QString();
    return failure(error.isEmpty() ? SESSION_EXPIRED_TEXT : error);
}

}  // namespace tarvex
