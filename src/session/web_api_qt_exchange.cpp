// The transfer of https calls (and of any that go through a proxy): Qt's network access.

#include "session/web_api_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>

namespace tarvex {

namespace {

// What Qt may hold of a reply before it is read here.
constexpr qint64 WEB_API_READ_BUFFER_BYTES = 256 * 1024;

// Qt leaves some errors without a text of their own ("Unknown error"); the log
// then names the cause from what is known of the call.
QString network_error_text(const QNetworkReply& reply, int status, bool looped)
{
    if (reply.error() == QNetworkReply::TooManyRedirectsError || looped) {
        return WEB_API_LOOP_TEXT;
    }
    if (reply.error() == QNetworkReply::InsecureRedirectError) {
        return WEB_API_OTHER_ORIGIN_TEXT;
    }
    QString text = reply.errorString();
    if (text.isEmpty() || text == QLatin1String("Unknown error")) {
        text = QStringLiteral("Network error %1").arg(int(reply.error()));
    }
    // A compressed reply that Qt refuses while it sizes it up (a stream that does not
    // inflate, or one that inflates far past its own size, a decompression bomb) comes
    // as "Decompression failed: " with the cause left out, and Qt keeps which it was.
    if (text.trimmed().endsWith(QLatin1Char(':'))) {
        text = text.startsWith(QLatin1String("Decompression failed"))
            ? WEB_API_DECOMPRESSION_REFUSED_TEXT
            : text.trimmed() + QStringLiteral(" no cause given (network error %1)").arg(int(reply.error()));
    }
    if (status >= 300 && status < 400) {
        return web_api_redirect_not_followed(status, text);
    }
    return text;
}

class QtExchange final : public WebApiExchange {
public:
    QtExchange(const WebApiCall& call, const QUrl& url, WebApiExchangeEvents events)
        : call_(call), url_(url), events_(std::move(events)), limit_(call.max_body_bytes)
    {
    }

    void start() override
    {
        manager_.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        QNetworkRequest request(url_);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setRawHeader("Accept", call_.accept);
        if (call_.has_body) {
            request.setRawHeader("Content-Type", "application/json");
        }
        if (!call_.authorization.isEmpty()) {
            request.setRawHeader("Authorization", call_.authorization);
        }
        reply_.reset(call_.has_body ? manager_.sendCustomRequest(request, call_.method, call_.body)
                                    : manager_.sendCustomRequest(request, call_.method));
        QNetworkReply* reply = reply_.get();
        // Bound what Qt's HTTP thread holds of the body. Without it that thread reads a
        // chunked body over TLS for as long as the socket has more, however much, before
        // it hands any of it over. The thread takes the bound only once it holds the
        // request, so it is given again just after the start (a POST starts on the loop's
        // first turn, a GET at once), queued behind the start and before any reply can
        // arrive.
        reply->setReadBufferSize(WEB_API_READ_BUFFER_BYTES);
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(WEB_API_READ_BUFFER_BYTES); }, Qt::QueuedConnection);

        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
            events_.alive();
            // Once more, for a start the HTTP thread took up later than expected.
            reply->setReadBufferSize(WEB_API_READ_BUFFER_BYTES);
            bool known = false;
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (limit_ >= 0 && known && declared > limit_) {
                over_limit_ = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { read_available(); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [this](qint64 sent, qint64) { events_.sent(sent); });
        QObject::connect(reply, &QNetworkReply::encrypted, reply, [this] { events_.alive(); });
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] { events_.alive(); });
        // A redirect back to an address already asked is a loop, whatever Qt then reports.
        asked_.insert(reply->url());
        QObject::connect(reply, &QNetworkReply::redirected, reply, [this](const QUrl& target) {
            events_.alive();
            if (asked_.contains(target)) {
                looped_ = true;
            }
            asked_.insert(target);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { events_.finished(); });
    }

    bool finished() const override { return reply_->isFinished(); }
    void abort() override { reply_->abort(); }
    QObject* context() override { return reply_.get(); }

    WebApiExchangeResult result(bool read_rest) override
    {
        if (!over_limit_ && read_rest) {
            read_available();
        }
        WebApiExchangeResult result;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.status = status.isValid() ? status.toInt() : 0;
        result.content_type = reply_->rawHeader("Content-Type");
        result.body = std::move(body_);
        result.over_limit = over_limit_;
        if (reply_->error() != QNetworkReply::NoError) {
            result.error = network_error_text(*reply_, result.status, looped_);
        }
        return result;
    }

private:
    void read_available()
    {
        if (over_limit_ || !reply_->isOpen()) {
            return;
        }
        const qint64 before = body_.size();
        if (limit_ < 0) {
            body_.append(reply_->readAll());
        } else {
            body_.append(reply_->read(limit_ + 1 - body_.size()));
            if (body_.size() > limit_) {
                over_limit_ = true;
                reply_->abort();
                return;
            }
        }
        if (body_.size() > before) {
            events_.received(body_.size() - before);
        }
    }

    const WebApiCall& call_;
    const QUrl url_;
    WebApiExchangeEvents events_;
    const qint64 limit_;
    QNetworkAccessManager manager_;
    std::unique_ptr<QNetworkReply> reply_;
    QByteArray body_;
    bool over_limit_ = false;
    QSet<QUrl> asked_;
    bool looped_ = false;
};

}  // namespace

bool web_api_plain_http_direct(const QUrl& url)
{
    static const bool through_qt = qEnvironmentVariableIsSet(WEB_API_HTTP_THROUGH_QT_VARIABLE);
    if (through_qt || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
}

std::unique_ptr<WebApiExchange> make_qt_web_api_exchange(const WebApiCall& call, const QUrl& url,
                                                         WebApiExchangeEvents events)
{
    return std::make_unique<QtExchange>(call, url, std::move(events));
}

QString web_api_redirect_not_followed(int status, const QString& cause)
{
    return QStringLiteral("Redirect (HTTP %1) not followed: %2").arg(status).arg(cause);
}

}  // namespace tarvex
