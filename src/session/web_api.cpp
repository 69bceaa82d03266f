#include "session/web_api.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/session_log.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

namespace tarvex {

// The largest photo upload, Base64 with its JSON around it, over a 256 kbit/s
// uplink, and then the upload's wait for the answer.
static_assert(WEB_API_CALL_CEILING_MS
              > ((PROFILE_PHOTO_MAX_BYTES + 2) / 3 * 4 + 1024) * 8 * 1000 / 256000 + WEB_API_AVATAR_UPLOAD_TIMEOUT_MS);

namespace {

// What Qt may hold of a reply before it is read here.
constexpr qint64 WEB_API_READ_BUFFER_BYTES = 256 * 1024;

std::atomic<int> timeout_override_ms{0};
std::atomic<int> ceiling_override_ms{0};
std::atomic<bool> insecure_warning_logged{false};

QString without_trailing_slashes(QString text)
{
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

bool is_loopback_host(const QString& host)
{
    const QString folded = host.toCaseFolded();
    if (folded == QLatin1String("localhost") || folded.endsWith(QLatin1String(".localhost"))) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Qt leaves some errors without a text of their own ("Unknown error"); the log
// then names the cause from what is known of the call.
QString network_error_text(const QNetworkReply& reply, int status, bool looped)
{
    if (reply.error() == QNetworkReply::TooManyRedirectsError || looped) {
        return QStringLiteral("Too many redirects (a redirect loop)");
    }
    if (reply.error() == QNetworkReply::InsecureRedirectError) {
        return QStringLiteral("Redirect to another host, port or scheme refused");
    }
    QString text = reply.errorString();
    if (text.isEmpty() || text == QLatin1String("Unknown error")) {
        text = QStringLiteral("Network error %1").arg(int(reply.error()));
    }
    // A compressed reply that Qt refuses while it sizes it up (a stream that does not
    // inflate, or one that inflates far past its own size, a decompression bomb) comes
    // as "Decompression failed: " with the cause left out, and Qt keeps which it was.
    if (text.trimmed().endsWith(QLatin1Char(':'))) {
        text = text.trimmed() + QLatin1Char(' ')
            + (text.startsWith(QLatin1String("Decompression failed"))
                   ? QStringLiteral("the compressed reply is damaged or expands too far for its size "
                                    "(taken for a decompression bomb)")
                   : QStringLiteral("no cause given (network error %1)").arg(int(reply.error())));
    }
    if (status >= 300 && status < 400) {
        return QStringLiteral("Redirect (HTTP %1) not followed: %2").arg(status).arg(text);
    }
    return text;
}

}  // namespace

QString web_api_base_url()
{
    return without_trailing_slashes(DEFAULT_PUBLIC_API_URL);
}

QUrl web_api_url(const QString& base, const QString& path)
{
    return QUrl(without_trailing_slashes(base) + path, QUrl::TolerantMode);
}

QString insecure_api_base_warning(const QString& base)
{
    const QUrl url(base);
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || is_loopback_host(url.host())) {
        return QString();
    }
    return QStringLiteral("The web API address %1 uses plain HTTP: sign-in details and session tokens "
                          "travel unencrypted")
        .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

void warn_once_about_insecure_api_base(const QString& base)
{
    const QString warning = insecure_api_base_warning(base);
    if (warning.isEmpty() || insecure_warning_logged.exchange(true)) {
        return;
    }
    qCWarning(session_log).noquote() << warning;
}

void set_web_api_timeout_override_ms(int ms)
{
    timeout_override_ms = ms;
}

void set_web_api_call_ceiling_override_ms(int ms)
{
    ceiling_override_ms = ms;
}

WebApiCall WebApiCall::post_json(const QString& path, const JsonObject& body, int timeout_ms)
{
    WebApiCall call;
    call.method = "POST";
    call.path = path;
    call.body = body.to_json();
    call.has_body = true;
    call.timeout_ms = timeout_ms;
    return call;
}

WebApiCall WebApiCall::get(const QString& path, const QByteArray& accept, int timeout_ms)
{
    WebApiCall call;
    call.method = "GET";
    call.path = path;
    call.accept = accept;
    call.timeout_ms = timeout_ms;
    return call;
}

std::optional<QJsonValue> parse_json_reply(const QByteArray& body, QString* error)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        if (error) {
            *error = QStringLiteral("The reply is not valid UTF-8");
        }
        return std::nullopt;
    }
    // QJsonDocument takes only an object or an array at the top; wrapping the body
    // in a one-item array also admits a bare text, number, true, false or null.
    QByteArray wrapped;
    wrapped.reserve(body.size() + 2);
    wrapped.append('[').append(text.toUtf8()).append(']');
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        if (error) {
            *error = parse_error.error != QJsonParseError::NoError
                ? QStringLiteral("The reply is not JSON (%1)").arg(parse_error.errorString())
                : QStringLiteral("The reply is not one JSON value");
        }
        return std::nullopt;
    }
    return doc.array().at(0);
}

QJsonValue error_reply_json(const QByteArray& body)
{
    return parse_json_reply(body).value_or(QJsonValue(QJsonObject()));
}

bool json_truthy(const QJsonValue& value)
{
    if (value.isUndefined()) {
        return false;
    }
    return field_flag(value.toVariant());
}

QByteArray media_type(const QByteArray& content_type)
{
    const qsizetype semicolon = content_type.indexOf(';');
    const QByteArray type = semicolon < 0 ? content_type : content_type.left(semicolon);
    return type.trimmed().toLower();
}

void log_web_api_failure(const QByteArray& method, const QString& path, const QString& cause)
{
    qCWarning(session_log).noquote() << QStringLiteral("Web API call %1 %2 failed: %3")
                                       .arg(QString::fromLatin1(method), path, cause);
}

void WebApiCallControl::abandon()
{
    abandoned_ = true;
    QMutexLocker lock(&mutex_);
    if (reply_) {
        QNetworkReply* reply = reply_;
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }
}

void WebApiCallControl::attach(QNetworkReply* reply)
{
    QMutexLocker lock(&mutex_);
    reply_ = reply;
}

void WebApiCallControl::detach()
{
    QMutexLocker lock(&mutex_);
    reply_ = nullptr;
}

WebApiReply run_web_api_call(const WebApiCall& call, const std::shared_ptr<WebApiCallControl>& control)
{
    warn_once_about_insecure_api_base(call.base_url);

    WebApiReply result;
    if (control && control->abandoned()) {
        result.abandoned = true;
        result.error = QStringLiteral("The request was abandoned");
        return result;
    }

    const int override_ms = timeout_override_ms.load();
    const int timeout_ms = override_ms > 0 ? override_ms : call.timeout_ms;

    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkRequest request(web_api_url(call.base_url, call.path));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", call.accept);
    if (call.has_body) {
        request.setRawHeader("Content-Type", "application/json");
    }
    if (!call.authorization.isEmpty()) {
        request.setRawHeader("Authorization", call.authorization);
    }

    std::unique_ptr<QNetworkReply> reply(
        call.has_body ? manager.sendCustomRequest(request, call.method, call.body)
                      : manager.sendCustomRequest(request, call.method));
    QEventLoop loop;
    // Bound what Qt's HTTP thread holds of the body. Without it that thread reads a
    // chunked body for as long as the socket has more, however much, before it hands
    // any of it over: an endless one that never pauses took gigabytes and reached the
    // cap below never. The thread takes the bound only once it holds the request, so
    // it is given again just after the start (a POST starts on the loop's first turn,
    // a GET at once), queued behind the start and before any reply can arrive.
    reply->setReadBufferSize(WEB_API_READ_BUFFER_BYTES);
    QMetaObject::invokeMethod(
        &loop, [&reply] { reply->setReadBufferSize(WEB_API_READ_BUFFER_BYTES); }, Qt::QueuedConnection);

    QByteArray body;
    bool over_limit = false;
    const qint64 limit = call.max_body_bytes;

    // The time-out is a wait: every sign of life (connected, sent, headers, bytes
    // either way) starts it again. The bound on the call as a whole grows with the
    // bytes moved, so only a trickle or a call past the ceiling meets it.
    enum class Ended { No, Waited, Trickled, Ceiling };
    Ended ended = Ended::No;
    const int ceiling_override = ceiling_override_ms.load();
    const qint64 ceiling_ms = ceiling_override > 0 ? ceiling_override : WEB_API_CALL_CEILING_MS;
    const qint64 grace_ms = 2 * qint64(timeout_ms);
    qint64 bytes_sent = 0;
    qint64 bytes_received = 0;
    QElapsedTimer clock;
    QTimer wait;
    wait.setSingleShot(true);
    wait.setInterval(timeout_ms);
    QTimer bound;
    bound.setSingleShot(true);
    const auto stop = [&](Ended why) {
        if (ended == Ended::No) {
            ended = why;
            reply->abort();
        }
    };
    const auto bound_ms = [&] {
        return std::min(ceiling_ms, grace_ms + (bytes_sent + bytes_received) * 1000 / WEB_API_MIN_BYTES_PER_SECOND);
    };
    const auto alive = [&] { wait.start(); };

    auto read_available = [&] {
        if (over_limit || !reply->isOpen()) {
            return;
        }
        const qint64 before = body.size();
        if (limit < 0) {
            body.append(reply->readAll());
        } else {
            body.append(reply->read(limit + 1 - body.size()));
            if (body.size() > limit) {
                over_limit = true;
                reply->abort();
                return;
            }
        }
        if (body.size() > before) {
            bytes_received += body.size() - before;
            alive();
        }
    };

    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        alive();
        // Once more, for a start the HTTP thread took up later than expected.
        reply->setReadBufferSize(WEB_API_READ_BUFFER_BYTES);
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (limit >= 0 && known && declared > limit) {
            over_limit = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, read_available);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64) {
        if (sent > bytes_sent) {
            bytes_sent = sent;
            alive();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, alive);
    QObject::connect(&wait, &QTimer::timeout, &loop, [&] { stop(Ended::Waited); });
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        // Checked only when the last bound falls due; the bytes since have moved it on.
        const qint64 due = bound_ms();
        if (clock.elapsed() < due) {
            bound.start(int(due - clock.elapsed()));
            return;
        }
        stop(due >= ceiling_ms ? Ended::Ceiling : Ended::Trickled);
    });
    // A redirect back to an address already asked is a loop, whatever Qt then reports.
    QSet<QUrl> asked{reply->url()};
    bool looped = false;
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        alive();
        if (asked.contains(target)) {
            looped = true;
        }
        asked.insert(target);
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    if (control) {
        control->attach(reply.get());
        if (control->abandoned()) {
            reply->abort();
        }
    }
    clock.start();
    wait.start();
    bound.start(int(bound_ms()));
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    wait.stop();
    bound.stop();
    if (control) {
        control->detach();
    }
    const bool timed_out = ended != Ended::No;
    if (!over_limit && !timed_out) {
        read_available();
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    result.content_type = reply->rawHeader("Content-Type");
    result.body = std::move(body);
    result.body_over_limit = over_limit;
    result.timed_out = timed_out;
    result.abandoned = control && control->abandoned();

    if (timed_out) {
        result.outcome = WebApiReply::Outcome::NetworkError;
        switch (ended) {
        case Ended::Waited:
            result.error = QStringLiteral("The request timed out: nothing arrived for %1 ms").arg(timeout_ms);
            break;
        case Ended::Trickled:
            result.error = QStringLiteral("The request timed out: data came slower than %1 bytes a second")
                               .arg(WEB_API_MIN_BYTES_PER_SECOND);
            break;
        default:
            result.error = QStringLiteral("The request timed out: the call lasted over %1 ms").arg(ceiling_ms);
            break;
        }
    } else if (result.abandoned) {
        result.outcome = WebApiReply::Outcome::NetworkError;
        result.error = QStringLiteral("The request was abandoned");
    } else if (over_limit) {
        result.outcome = WebApiReply::Outcome::NetworkError;
        result.error = QStringLiteral("The reply is larger than %1 bytes").arg(limit);
        result.body.clear();
        result.body.squeeze();
    } else if (result.status >= 400) {
        result.outcome = WebApiReply::Outcome::HttpError;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.outcome = WebApiReply::Outcome::NetworkError;
        result.error = network_error_text(*reply, result.status, looped);
    } else {
        result.outcome = WebApiReply::Outcome::Success;
    }
    // The cause stays in the log (the path only: no token, no body); the user sees
    // the caller's own text.
    if (result.network_error() && !result.abandoned) {
        log_web_api_failure(call.method, call.path, result.error);
    }
    return result;
}

}  // namespace tarvex
