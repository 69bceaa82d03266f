/*
 * Runs a web API call to its end, blocking the calling thread, and turns the result into a
 * WebApiReply. run_web_api_call() builds the URL, starts an exchange over plain HTTP or through
 * Qt, and waits in a local event loop until the exchange finishes, a timer aborts it or someone
 * abandons it through WebApiCallControl. The other functions build calls, read replies and warn
 * about unencrypted addresses. The time-out overrides and the warning flag are atomics shared by
 * all calls.
 */
#include "session/web_api.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/session_log.h"
#include "session/web_api_exchange.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

namespace tarvex {

// The largest photo upload, Base64 with its JSON around it, over a 256 kbit/s
// uplink, and then the upload's wait for the answer.
static_assert(WEB_API_CALL_CEILING_MS
              > ((PROFILE_PHOTO_MAX_BYTES + 2) / 3 * 4 + 1024) * 8 * 1000 / 256000 + WEB_API_AVATAR_UPLOAD_TIMEOUT_MS);

namespace {

// Zero or less means no override: the call's own time-out and the usual ceiling apply.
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
    // QHostAddress takes only numeric addresses and is null for a name, so every other host name
    // counts as remote, without a DNS lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

QString web_api_base_url()
{
    return without_trailing_slashes(DEFAULT_PUBLIC_API_URL);
}

QUrl web_api_url(const QString& base, const QString& path)
{
    // The path must bring its own leading slash, since all trailing ones are cut from the base:
    // "api//" and "/login" give "api/login".
    return QUrl(without_trailing_slashes(base) + path, QUrl::TolerantMode);
}

// Returns an empty text unless the address uses plain HTTP to a host that is not loopback.
QString insecure_api_base_warning(const QString& base)
{
    const QUrl url(base);
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || is_loopback_host(url.host())) {
        return QString();
    }
    // User info, path, query and fragment are cut, so the log gets only the scheme, host and port.
    return QStringLiteral("The web API address %1 uses plain HTTP: sign-in details and session tokens "
                          "travel unencrypted")
        .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

void warn_once_about_insecure_api_base(const QString& base)
{
    const QString warning = insecure_api_base_warning(base);
    // exchange() sets the flag and returns its old value in one step, so only one of several
    // threads logs. An empty warning returns before that and does not use up the single message.
    if (warning.isEmpty() || insecure_warning_logged.exchange(true)) {
        return;
    }
    qCWarning(session_log).noquote() << warning;
}

// Takes effect from the next call on, since a running call has already read its value.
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
    // The size check rejects bodies that only the wrapping makes valid: an empty body becomes []
    // with no item, and 1,2 becomes an array of two.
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
    // A body that cannot be parsed becomes an empty object, so a caller can look up fields without
    // checking first.
    return parse_json_reply(body).value_or(QJsonValue(QJsonObject()));
}

bool json_truthy(const QJsonValue& value)
{
    // A missing key yields an undefined value, which counts as false.
    if (value.isUndefined()) {
        return false;
    }
    return field_flag(value.toVariant());
}

QByteArray media_type(const QByteArray& content_type)
{
    // Parameters are dropped and case is folded: "Application/JSON; charset=utf-8" gives
    // "application/json".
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
    // Set before looking for a context: if none is attached yet, run_web_api_call() still sees the
    // flag when it checks again after attach().
    abandoned_ = true;
    QMutexLocker lock(&mutex_);
    if (context_) {
        // Queued, so stop_ runs in the thread of the context and not in that of the caller. The
        // lock keeps detach() from clearing both meanwhile.
        QMetaObject::invokeMethod(context_, stop_, Qt::QueuedConnection);
    }
}

// The context and whatever stop refers to must stay alive until detach() is called.
void WebApiCallControl::attach(QObject* context, std::function<void()> stop)
{
    QMutexLocker lock(&mutex_);
    context_ = context;
    stop_ = std::move(stop);
}

void WebApiCallControl::detach()
{
    QMutexLocker lock(&mutex_);
    context_ = nullptr;
    stop_ = nullptr;
}

WebApiReply run_web_api_call(const WebApiCall& call, const std::shared_ptr<WebApiCallControl>& control)
{
    warn_once_about_insecure_api_base(call.base_url);

    WebApiReply result;
    // Abandoned before it began: no exchange is built and no failure is logged.
    if (control && control->abandoned()) {
        result.abandoned = true;
        result.error = QStringLiteral("The request was abandoned");
        return result;
    }

    const int override_ms = timeout_override_ms.load();
    const int timeout_ms = override_ms > 0 ? override_ms : call.timeout_ms;

    QEventLoop loop;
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
    // Twice the time-out, plus the time the bytes moved so far would take at the lowest accepted
    // rate, capped by the ceiling. With a time-out of 10 s and a rate of, say, 1000 bytes a
    // second, 5000 bytes allow 25 s.
    const auto bound_ms = [&] {
        return std::min(ceiling_ms, grace_ms + (bytes_sent + bytes_received) * 1000 / WEB_API_MIN_BYTES_PER_SECOND);
    };
    const auto alive = [&] { wait.start(); };

    WebApiExchangeEvents events;
    events.alive = alive;
    // The sent figure is a running total and the received one an increment, so the first is
    // replaced and the second added up. A repeated total is no progress and does not restart the
    // wait.
    events.sent = [&](qint64 sent) {
        if (sent > bytes_sent) {
            bytes_sent = sent;
            alive();
        }
    };
    events.received = [&](qint64 bytes) {
        bytes_received += bytes;
        alive();
    };
    events.finished = [&] { loop.quit(); };
    const QUrl url = web_api_url(call.base_url, call.path);
    // The callbacks hold references to the counters, the wait timer and the loop. The exchange is
    // declared after them and so is destroyed before them.
    const std::unique_ptr<WebApiExchange> exchange = web_api_plain_http_direct(url)
        ? make_plain_http_web_api_exchange(call, url, std::move(events))
        : make_qt_web_api_exchange(call, url, std::move(events));
    exchange->start();

    const auto stop = [&](Ended why) {
        // The first reason stands: a timer that fires later neither changes it nor aborts a second
        // time.
        if (ended == Ended::No) {
            ended = why;
            exchange->abort();
        }
    };
    QObject::connect(&wait, &QTimer::timeout, &loop, [&] { stop(Ended::Waited); });
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        // Checked only when the last bound falls due; the bytes since have moved it on.
        const qint64 due = bound_ms();
        if (clock.elapsed() < due) {
            bound.start(int(due - clock.elapsed()));
            return;
        }
        // At the ceiling the call simply lasted too long; below it, too few bytes came for the
        // time that passed.
        stop(due >= ceiling_ms ? Ended::Ceiling : Ended::Trickled);
    });

    if (control) {
        WebApiExchange* running = exchange.get();
        control->attach(exchange->context(), [running] { running->abort(); });
        // An abandon() between the first check and attach() found no context to stop, so the flag
        // is read once more.
        if (control->abandoned()) {
            exchange->abort();
        }
    }
    clock.start();
    wait.start();
    bound.start(int(bound_ms()));
    // The exchange may have ended already, in start() or through the abort above. Its quit() then
    // came before exec() and has no effect, so entering the loop would mean waiting for a timer.
    if (!exchange->finished()) {
        // User input stays queued while the loop runs, so a click cannot start other work in the
        // middle of a call made on the UI thread.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    wait.stop();
    bound.stop();
    if (control) {
        // stop_ holds a bare pointer to the exchange, so it must be cleared before the exchange is
        // destroyed on return.
        control->detach();
    }
    const bool timed_out = ended != Ended::No;
    WebApiExchangeResult taken = exchange->result(!timed_out);

    result.status = taken.status;
    result.content_type = std::move(taken.content_type);
    result.body = std::move(taken.body);
    result.body_over_limit = taken.over_limit;
    result.timed_out = timed_out;
    result.abandoned = control && control->abandoned();

    // The order of the cases matters. A time-out or an abandoned call aborts the exchange, which
    // may then report an error of its own, so both are tested first. A status of 400 or more comes
    // before the exchange's error, so the reply counts as HttpError and keeps its body.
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
    } else if (result.body_over_limit) {
        result.outcome = WebApiReply::Outcome::NetworkError;
        result.error = QStringLiteral("The reply is larger than %1 bytes").arg(call.max_body_bytes);
        // The partial body is dropped, so no caller takes a cut-off reply for a whole one.
        result.body.clear();
        result.body.squeeze();
    } else if (result.status >= 400) {
        result.outcome = WebApiReply::Outcome::HttpError;
    } else if (!taken.error.isEmpty()) {
        result.outcome = WebApiReply::Outcome::NetworkError;
        result.error = taken.error;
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
