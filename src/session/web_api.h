#pragma once
// Conventions shared by every call to the account web service, and the one
// function that performs a call. Requests with a body are POSTs of one JSON
// object; the others are GETs. Each call's time-out is the longest wait for the
// connection or for data (bytes sent count as much as bytes received), so a slow
// but steady upload or reply is never cut. Two bounds keep a reply that dribbles
// from holding a call open: after two time-outs' worth of grace the data must
// average WEB_API_MIN_BYTES_PER_SECOND, and no call outlives WEB_API_CALL_CEILING_MS.
// A call reads at most a cap of bytes.
// Redirects are followed only within the same scheme, host and port, so a body
// holding a password or session token never reaches another host. TLS checks are
// the platform's and no TLS error is ever ignored. Calls over https go through Qt's
// network access; plain http reached directly through libcurl, whose reading the
// cap bounds (session/web_api_exchange.h).

#include "session/json_writer.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace tarvex {

// Time-outs per endpoint.
inline constexpr int WEB_API_LOGIN_TIMEOUT_MS = 15000;
inline constexpr int WEB_API_RESTORE_TIMEOUT_MS = 10000;
inline constexpr int WEB_API_TICKET_TIMEOUT_MS = 10000;
inline constexpr int WEB_API_LOGOUT_TIMEOUT_MS = 5000;
inline constexpr int WEB_API_PASSWORD_RESET_TIMEOUT_MS = 15000;
inline constexpr int WEB_API_ANNOUNCEMENTS_TIMEOUT_MS = 10000;
inline constexpr int WEB_API_PROFILE_TIMEOUT_MS = 10000;
inline constexpr int WEB_API_AVATAR_UPLOAD_TIMEOUT_MS = 30000;
inline constexpr int WEB_API_AVATAR_DOWNLOAD_TIMEOUT_MS = 15000;

// Endpoint paths.
inline const QString WEB_API_LOGIN_PATH = QStringLiteral("/auth/login");
inline const QString WEB_API_RESTORE_PATH = QStringLiteral("/auth/restore");
inline const QString WEB_API_TICKET_PATH = QStringLiteral("/auth/tcp-ticket");
inline const QString WEB_API_LOGOUT_PATH = QStringLiteral("/auth/logout");
inline const QString WEB_API_PASSWORD_RESET_PATH = QStringLiteral("/password-reset/request");
inline const QString WEB_API_ANNOUNCEMENTS_PATH = QStringLiteral("/announcements");
inline const QString WEB_API_PROFILE_PATH = QStringLiteral("/profile");
inline const QString WEB_API_AVATAR_UPLOAD_PATH = QStringLiteral("/profile/avatar");

// Slower than this on average, past the grace, a call counts as trickled and ends.
inline constexpr qint64 WEB_API_MIN_BYTES_PER_SECOND = 256;
// No call lasts longer, however steadily its data flows: room for the largest
// profile photo upload (5 MiB, about 7 MB as Base64) over a 256 kbit/s uplink,
// about 220 s, plus the upload's own wait for the answer.
inline constexpr int WEB_API_CALL_CEILING_MS = 300000;

// The most any reply may hold unless its call sets its own cap (8 MiB, as the
// service's own request cap). A reply past it fails, before reading when its
// Content-Length says so.
inline constexpr qint64 WEB_API_MAX_BODY_BYTES = 8 * 1024 * 1024;

// The largest profile photo accepted (5 MiB).
inline constexpr qint64 PROFILE_PHOTO_MAX_BYTES = 5242880;

// DEFAULT_PUBLIC_API_URL with any trailing "/" removed.
QString web_api_base_url();
// The address of an endpoint: the base (trailing "/" removed) followed by the
// path, which begins with "/" and is already percent-encoded where needed.
QUrl web_api_url(const QString& base, const QString& path);

// The warning for a plain "http" base whose host is not a loopback address;
// empty when there is nothing to warn about.
QString insecure_api_base_warning(const QString& base);
// Logs that warning once per run (later calls do nothing).
void warn_once_about_insecure_api_base(const QString& base = web_api_base_url());

// For tests: replaces every call's time-out with `ms` (0 restores the real ones).
void set_web_api_timeout_override_ms(int ms);
// For tests: replaces WEB_API_CALL_CEILING_MS with `ms` (0 restores it).
void set_web_api_call_ceiling_override_ms(int ms);

struct WebApiCall {
    QString base_url = web_api_base_url();
    QByteArray method = "GET";
    QString path;
    QByteArray body;
    bool has_body = false;
    QByteArray accept = "application/json";
    QByteArray authorization;  // the whole header value; none when empty
    int timeout_ms = 10000;  // the longest wait for the connection or for data
    // Reading stops as soon as more than this many bytes have arrived (or are
    // announced), and the call fails; -1: no limit.
    qint64 max_body_bytes = WEB_API_MAX_BODY_BYTES;

    static WebApiCall post_json(const QString& path, const JsonObject& body, int timeout_ms);
    static WebApiCall get(const QString& path, const QByteArray& accept, int timeout_ms);
};

struct WebApiReply {
    enum class Outcome {
        Success,       // a reply with a status below 400
        HttpError,     // a 4xx or 5xx reply; its body is kept
        NetworkError,  // no usable reply: unreachable, refused, timed out, TLS, redirect
                       // refused, a body past the cap
    };
    Outcome outcome = Outcome::NetworkError;
    int status = 0;
    QByteArray content_type;
    QByteArray body;
    // The body passed the call's limit (a network error; what arrived is dropped).
    bool body_over_limit = false;
    // Ended by a time bound: a wait past the time-out, a trickle or the ceiling
    // (`error` says which).
    bool timed_out = false;
    bool abandoned = false;
    // One-line description of a network error.
    QString error;

    bool succeeded() const { return outcome == Outcome::Success; }
    bool http_error() const { return outcome == Outcome::HttpError; }
    bool network_error() const { return outcome == Outcome::NetworkError; }
};

// Decodes a body as UTF-8 and parses it as one JSON value of any kind. nullopt
// (with a description in `error`) when it is not valid UTF-8 or not JSON.
std::optional<QJsonValue> parse_json_reply(const QByteArray& body, QString* error = nullptr);
// The reply of an error status as the login-style calls read it: its JSON, or an
// empty record when the body is not UTF-8 JSON.
QJsonValue error_reply_json(const QByteArray& body);
// A member counts as true when present and none of false, null, 0, "", [] or {}.
bool json_truthy(const QJsonValue& value);
// The media type of a Content-Type value: parameters dropped, trimmed, lower-cased.
QByteArray media_type(const QByteArray& content_type);

// One warning naming the call and the cause of its failure ("Web API call POST
// /auth/login failed: ..."). The cause must never hold a body, a password or a token.
void log_web_api_failure(const QByteArray& method, const QString& path, const QString& cause);

// Lets another thread abandon a running call: its transfer is aborted and a request
// object delivers none of its signals.
class WebApiCallControl {
public:
    void abandon();
    bool abandoned() const { return abandoned_.load(); }

    // Used by run_web_api_call on the calling thread: `stop` runs there, queued on
    // `context`, when the call is abandoned while attached.
    void attach(QObject* context, std::function<void()> stop);
    void detach();

private:
    std::atomic<bool> abandoned_{false};
    QMutex mutex_;
    QObject* context_ = nullptr;
    std::function<void()> stop_;
};

// Performs one call on the calling thread and returns when it is over, running a
// local event loop (user input excluded) meanwhile. Nothing is retried. Usable on
// the UI thread for the calls that are synchronous by design and on any worker.
WebApiReply run_web_api_call(const WebApiCall& call, const std::shared_ptr<WebApiCallControl>& control = nullptr);

}  // namespace tarvex
