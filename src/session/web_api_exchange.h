#pragma once
// One web API call's transfer, as run_web_api_call drives it: the request sent, the
// reply's status, headers and body taken in, redirects followed within the same
// origin. Two kinds: Qt's network access for https (and whatever goes through a
// proxy), and libcurl for plain http reached directly, where Qt reads a body that
// never pauses with no bound (see web_api_plain_http.cpp). The call itself (its
// time bounds, abandoning, the texts) is the same for both.

#include "session/web_api.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QObject;

namespace tarvex {

// Told on the calling thread while its event loop runs.
struct WebApiExchangeEvents {
    std::function<void()> alive;                 // connected, sent, headers, a redirect
    std::function<void(qint64 total)> sent;      // bytes of request bodies sent in all
    std::function<void(qint64 bytes)> received;  // reply bytes just taken in
    std::function<void()> finished;              // over: result() may be read
};

struct WebApiExchangeResult {
    int status = 0;  // of the last reply; 0 when none came
    QByteArray content_type;
    QByteArray body;
    bool over_limit = false;  // the body passed the call's limit, or was announced past it
    QString error;            // a network error's cause; empty when none
};

class WebApiExchange {
public:
    virtual ~WebApiExchange() = default;
    // Sends the request; the events follow.
    virtual void start() = 0;
    virtual bool finished() const = 0;
    // Ends the call (finished follows, maybe before this returns). Calling thread only.
    virtual void abort() = 0;
    // An object of the calling thread that lives as long as the exchange, for a call
    // queued from another thread.
    virtual QObject* context() = 0;
    // Once finished. `read_rest`: what arrived last still counts (not after a time-out).
    virtual WebApiExchangeResult result(bool read_rest) = 0;
};

// Whether a call to `url` takes the plain http transport: http, and no proxy in Qt's
// configuration for it. With TARVEX_WEB_API_HTTP_THROUGH_QT set in the environment
// never, so the tests that reach their fake over http can run on either transport.
bool web_api_plain_http_direct(const QUrl& url);
inline const char* const WEB_API_HTTP_THROUGH_QT_VARIABLE = "TARVEX_WEB_API_HTTP_THROUGH_QT";

std::unique_ptr<WebApiExchange> make_qt_web_api_exchange(const WebApiCall& call, const QUrl& url,
                                                         WebApiExchangeEvents events);
std::unique_ptr<WebApiExchange> make_plain_http_web_api_exchange(const WebApiCall& call, const QUrl& url,
                                                                 WebApiExchangeEvents events);

// The texts both kinds give for the same refusals.
inline const QString WEB_API_LOOP_TEXT = QStringLiteral("Too many redirects (a redirect loop)");
inline const QString WEB_API_OTHER_ORIGIN_TEXT = QStringLiteral("Redirect to another host, port or scheme refused");
inline const QString WEB_API_DECOMPRESSION_REFUSED_TEXT =
    QStringLiteral("Decompression failed: the compressed reply is damaged or expands too far for its size "
                   "(taken for a decompression bomb)");
// A redirect that ends the call: "Redirect (HTTP 302) not followed: <cause>".
QString web_api_redirect_not_followed(int status, const QString& cause);

}  // namespace tarvex
