/*
 * Plays an HTTP/1.1 server on the loopback address, plain or over TLS, with one request per
 * connection. Bytes collect in buffers_ for each socket until a whole request is there; it is then
 * recorded, announced by a signal, matched to a handler and answered, and the connection is
 * closed. The fields of Response choose how the reply goes wrong or slow: late, dripping, endless,
 * without a length or not at all. Everything runs in the event loop of the object's thread, so a
 * delayed step must first check that its socket still exists. An entry in buffers_ marks a
 * connection as live.
 */
#include "support/fake_web_api.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace tarvex::test {

namespace {

// The default piece of an endless reply, and also the least unit for how much feed keeps queued.
constexpr qint64 kEndlessChunk = 64 * 1024;
// For endless replies without chunked encoding. It is checked when a feed begins, so a reply can
// pass it by what one feed writes; after that no more is sent and the connection stays open.
constexpr qint64 kEndlessCap = 64 * 1024 * 1024;
// A chunked flood goes on far past any client cap; this only keeps a client that
// never stops reading from filling the machine.
constexpr qint64 kEndlessChunkedCap = 1024LL * 1024 * 1024;

// The length is in hexadecimal: 26 bytes of data are framed with "1a". Empty data would give the
// frame that ends a chunked body, so callers leave empty bodies out.
QByteArray chunk_frame(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}
// With a body cap set, a head that never ends is cut off here.
constexpr qint64 kMaxHeadBytes = 64 * 1024;

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Other codes get a filler word, as in "418 Status"; clients go by the number.
    default: return "Status";
    }
}

// Used both to register and to look up, so "get" and "GET" meet in the same key. The path keeps
// its case.
QString handler_key(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

}  // namespace

// Request

QByteArray FakeWebApi::Request::path() const
{
    // "/users?q=k1" gives "/users". Percent escapes are left as they are.
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// Tells a missing header from one with an empty value, which header() cannot.
bool FakeWebApi::Request::has_header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// If a name occurs more than once, the first one is returned.
QByteArray FakeWebApi::Request::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

QJsonValue FakeWebApi::Request::json() const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        // An empty or malformed body gives Undefined, on which toObject() returns an empty object,
        // so handlers can read fields without a check.
        return QJsonValue(QJsonValue::Undefined);
    }
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

// Response

FakeWebApi::Response FakeWebApi::Response::json(int status, const QByteArray& json_text)
{
    return bytes(status, "application/json", json_text);
}

FakeWebApi::Response FakeWebApi::Response::json(int status, const QJsonValue& value)
{
    QByteArray text;
    if (value.isObject()) {
        text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    } else if (value.isArray()) {
        text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    } else {
        // A bare value: written through a one-item array and unwrapped.
        text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // The string x is written as ["x"], 5 bytes; dropping the first and last leaves the 3
        // bytes of "x" with its quotes.
        text = text.mid(1, text.size() - 2);
    }
    return json(status, text);
}

FakeWebApi::Response FakeWebApi::Response::json(int status, const QVariantMap& record)
{
    return json(status, QJsonValue(QJsonObject::fromVariantMap(record)));
}

FakeWebApi::Response FakeWebApi::Response::html(int status, const QByteArray& html)
{
    return bytes(status, "text/html; charset=utf-8", html);
}

FakeWebApi::Response FakeWebApi::Response::bytes(int status, const QByteArray& content_type, const QByteArray& body)
{
    Response response;
    response.status = status;
    // An empty type leaves the header out altogether, for replies that do not say what they are.
    if (!content_type.isEmpty()) {
        response.headers.append({"Content-Type", content_type});
    }
    response.body = body;
    return response;
}

// The bytes are not examined, so any content can be sent under any image type.
FakeWebApi::Response FakeWebApi::Response::png(const QByteArray& image, const QByteArray& content_type)
{
    return bytes(200, content_type, image);
}

FakeWebApi::Response FakeWebApi::Response::redirect(int status, const QByteArray& location)
{
    Response response;
    response.status = status;
    response.headers.append({"Location", location});
    return response;
}

// The connection is dropped before even a status line is written. With delayed() added, the client
// first waits and then loses it.
FakeWebApi::Response FakeWebApi::Response::no_reply()
{
    Response response;
    response.close_without_reply = true;
    return response;
}

// Adds a header and does not replace one of the same name, so a second Content-Type goes out
// beside the first.
FakeWebApi::Response& FakeWebApi::Response::with_header(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

// Holds back the whole reply, head included. body_delay_ms instead sends the head at once and
// holds back the body.
FakeWebApi::Response& FakeWebApi::Response::delayed(int ms)
{
    delay_ms = ms;
    return *this;
}

// Server

FakeWebApi::FakeWebApi(QObject* parent) : QObject(parent) {}

// The signals are cut first, since abort() emits disconnected at once and its handler would change
// buffers_ and the counter during destruction. The loop runs over a copy of the keys.
FakeWebApi::~FakeWebApi()
{
    const auto sockets = buffers_.keys();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// Port 0 lets the system choose; any other number is used as given, and the result is false if it
// cannot be bound.
bool FakeWebApi::listen(quint16 port)
{
    server_ = std::make_unique<QTcpServer>();
    tls_ = false;
    connect(server_.get(), &QTcpServer::newConnection, this, &FakeWebApi::accept_pending);
    return server_->listen(QHostAddress::LocalHost, port);
}

bool FakeWebApi::listen_tls(const QSslCertificate& certificate, const QSslKey& key)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    server->setSslConfiguration(config);
    // QSslServer queues a connection only after its TLS handshake. newConnection can come before
    // that, and accept_pending() would then find nothing to take.
    connect(server.get(), &QSslServer::pendingConnectionAvailable, this, &FakeWebApi::accept_pending);
    server_ = std::move(server);
    tls_ = true;
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeWebApi::port() const
{
    return server_ ? server_->serverPort() : 0;
}

QString FakeWebApi::base_url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

// A second handler for the same method and path replaces the first.
void FakeWebApi::on(const QByteArray& method, const QString& path, Handler handler)
{
    exact_.insert(handler_key(method, path), std::move(handler));
}

void FakeWebApi::on(const QByteArray& method, const QString& path, const Response& response)
{
    on(method, path, [response](const Request&) { return response; });
}

// Patterns are tried in the order they were added, after the exact paths. A match may lie anywhere
// in the path, so a pattern for the whole path needs ^ and $.
void FakeWebApi::on_pattern(const QByteArray& method, const QRegularExpression& path, Handler handler)
{
    patterns_.append({method.toUpper(), path, std::move(handler)});
}

// Replaces handlers already set for these paths, so a test calls it first and then overrides
// single endpoints.
void FakeWebApi::install_default_endpoints()
{
    on("POST", QStringLiteral("/auth/login"), [](const Request& request) {
        // The token and the account follow the request: identifier "k1abc" gets the token
        // "session-k1abc" and an account with callsign K1ABC.
        const QString identifier = request.json().toObject().value(QStringLiteral("identifier")).toString();
        return Response::json(200, QVariantMap{{QStringLiteral("ok"), true},
                                               {QStringLiteral("session_token"), QStringLiteral("session-") + identifier},
                                               {QStringLiteral("account"), sample_account(identifier.toUpper())}});
    });
    on("POST", QStringLiteral("/auth/restore"),
       Response::json(200, QVariantMap{{QStringLiteral("account"), sample_account()}}));
    on("POST", QStringLiteral("/auth/tcp-ticket"),
       Response::json(200, QVariantMap{{QStringLiteral("login_ticket"), QStringLiteral("ticket-1")}}));
    on("POST", QStringLiteral("/auth/logout"), Response::json(200, QVariantMap{{QStringLiteral("ok"), true}}));
    on("POST", QStringLiteral("/password-reset/request"),
       Response::json(200, QVariantMap{{QStringLiteral("ok"), true},
                                       {QStringLiteral("message"), QStringLiteral("Check your registered email.")}}));
    on("GET", QStringLiteral("/announcements"),
       Response::json(200, QVariantMap{{QStringLiteral("announcements"), QVariantList()}}));
    on("POST", QStringLiteral("/profile"), [](const Request& request) {
        QVariantMap reply{{QStringLiteral("ok"), true}};
        const QJsonObject sent = request.json().toObject();
        for (const char* key : {"public_email", "account_email", "display_name", "city_state", "country"}) {
            // A field the client did not send comes back as null, so the reply has all five keys
            // in every case.
            reply.insert(QString::fromLatin1(key), sent.value(QString::fromLatin1(key)).toVariant());
        }
        return Response::json(200, reply);
    });
    on("POST", QStringLiteral("/profile/avatar"), Response::json(200, QVariantMap{{QStringLiteral("ok"), true}}));
    // Matches exactly one path segment as the profile's name. Size 0 asks for the small image
    // without padding.
    on_pattern("GET", QRegularExpression(QStringLiteral("^/profiles/[^/]+/avatar$")),
               [](const Request&) { return Response::png(png_of_size(0)); });
}

// Compares paths without their query. Requests that came while recording_ was off are not found.
QList<FakeWebApi::Request> FakeWebApi::requests_to(const QString& path) const
{
    QList<Request> out;
    for (const Request& request : requests_) {
        if (QString::fromLatin1(request.path()) == path) {
            out.append(request);
        }
    }
    return out;
}

// The callsign shapes the rest: "W1XYZ" gets a lower-case email name and the identities W1XYZ,
// W1XYZ-L and W1XYZ-R. An empty one stands for K1ABC.
QVariantMap FakeWebApi::sample_account(const QString& callsign)
{
    const QString base = callsign.isEmpty() ? QStringLiteral("K1ABC") : callsign;
    auto identity = [](const QString& sign, const QString& role, const QString& name) {
        return QVariantMap{{QStringLiteral("callsign"), sign},
                           {QStringLiteral("role"), role},
                           {QStringLiteral("display_name"), name}};
    };
    return {{QStringLiteral("account_id"), QStringLiteral("acct-1")},
            {QStringLiteral("email"), base.toLower() + QStringLiteral("@example.org")},
            {QStringLiteral("callsign"), base},
            {QStringLiteral("country"), QStringLiteral("United States")},
            {QStringLiteral("location"), QStringLiteral("Boston, MA")},
            {QStringLiteral("full_name"), QStringLiteral("Pat Operator")},
            {QStringLiteral("verification_status"), QStringLiteral("verified")},
            {QStringLiteral("public_email"), QString()},
            {QStringLiteral("station_identities"),
             QVariantList{identity(base, QStringLiteral("user"), QStringLiteral("Pat")),
                          identity(base + QStringLiteral("-L"), QStringLiteral("link"), QStringLiteral("Pat Link")),
                          identity(base + QStringLiteral("-R"), QStringLiteral("repeater"), QStringLiteral("Pat Repeater"))}}};
}

// The padding follows the finished PNG, so the image data itself stays intact. A size below that
// of the real image has no effect: the image is not cut.
QByteArray FakeWebApi::png_of_size(qint64 size)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (size > data.size()) {
        data.append(QByteArray(size - data.size(), '\0'));
    }
    return data;
}

// Once the probe is closed nothing reserves the port, so it should be used soon.
quint16 FakeWebApi::unused_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void FakeWebApi::accept_pending()
{
    while (server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        buffers_.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A limited read buffer means the socket is throttled, and then only the timer below
            // may read. Reading here as well would empty the buffer early and undo the limit.
            if (socket->readBufferSize() == 0) {
                on_ready_read(socket);
            }
        });
        // With 1000 bytes and 10 ms, about 1000 bytes are taken per tick, or roughly 100 kB per
        // second.
        if (throttle_bytes_ > 0 && throttle_interval_ms_ > 0) {
            // Qt stops reading from the system once its buffer is full, so the
            // client is held back by the transport's own flow control.
            socket->setReadBufferSize(throttle_bytes_);
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(throttle_bytes_));
            auto* tick = new QTimer(socket);
            tick->setInterval(throttle_interval_ms_);
            connect(tick, &QTimer::timeout, this, [this, socket, tick] {
                const auto it = buffers_.constFind(socket);
                // Once this much of the request has been collected, the limit is lifted and later
                // data comes through readyRead. The read after it is still needed now, as bytes
                // already waiting bring no new signal.
                if (it != buffers_.constEnd() && it->size() >= throttle_slow_bytes_) {
                    tick->stop();
                    socket->setReadBufferSize(0);
                }
                on_ready_read(socket);
            });
            tick->start();
        }
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // remove() tells whether the entry was still there, so a connection is counted once.
            if (buffers_.remove(socket)) {
                ++closed_connections_;
            }
            socket->deleteLater();
        });
        // Data may have arrived before readyRead was connected, and its signal will not be
        // repeated.
        if (socket->bytesAvailable() > 0) {
            on_ready_read(socket);
        }
    }
}

// Looks at the whole buffer each time more bytes arrive. With a 22-byte request line and
// "Content-Length: 5", the head ends at 41 and the body starts at 45: at 48 bytes it waits, at 50
// the last 5 become the body. A body without Content-Length is not read.
void FakeWebApi::on_ready_read(QTcpSocket* socket)
{
    auto it = buffers_.find(socket);
    // A timer or signal can still fire between the disconnect and the deletion of the socket.
    if (it == buffers_.end()) {
        return;
    }
    // A throttled socket gives at most one buffer's worth per call.
    it->append(socket->readBufferSize() > 0 ? socket->read(socket->readBufferSize()) : socket->readAll());
    QByteArray& buffer = *it;
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) {
        if (max_body_bytes_ >= 0 && buffer.size() > kMaxHeadBytes) {
            // Cleared before abort(), because that emits disconnected at once, which removes the
            // entry this reference points into.
            buffer.clear();
            socket->abort();
        }
        return;
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    request.method = request_line.value(0);
    request.target = request_line.value(1);
    qint64 content_length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // Only the first colon splits, so "Host: localhost:8080" keeps its port in the value.
        // Lines without a name before the colon are skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            content_length = value.toLongLong();
        }
    }
    const qsizetype body_start = head_end + 4;
    // Decided from the head alone, before the body has arrived: with a cap of 1000, a length of
    // 1000 passes and 1001 gets the 413. Such a request is neither recorded nor announced, and no
    // handler sees it.
    if (max_body_bytes_ >= 0 && (content_length > max_body_bytes_ || content_length < 0)) {
        buffer.clear();
        Response too_large = Response::json(413, QByteArray("{\"ok\":false,\"error\":\"Request too large\"}"));
        send_response(socket, too_large);
        return;
    }
    if (buffer.size() - body_start < content_length) {
        return;
    }
    request.body = buffer.mid(body_start, content_length);
    // Emptied before the signal and the reply, as either may close the connection and remove the
    // entry. The local request holds its own copy of what is needed.
    buffer.clear();
    // Recorded before the signal, so a slot connected to it already finds the request in the list.
    if (recording_) {
        requests_.append(request);
    }
    emit request_received();
    respond(socket, request);
}

// An exact path wins over any pattern, then the first matching pattern, then a 404. The query
// plays no part in the choice, but the handler gets the full request.
FakeWebApi::Response FakeWebApi::dispatch(const Request& request) const
{
    const QString path = QString::fromLatin1(request.path());
    const auto exact = exact_.constFind(handler_key(request.method, path));
    if (exact != exact_.constEnd()) {
        return exact.value()(request);
    }
    for (const auto& [method, pattern, handler] : patterns_) {
        if (method == request.method.toUpper() && pattern.match(path).hasMatch()) {
            return handler(request);
        }
    }
    return Response::json(404, QByteArray("{\"error\":\"Not found\"}"));
}

// The handler runs at once even for a delayed reply; just the sending waits. The client may hang
// up in the meantime, which the QPointer shows by turning null.
void FakeWebApi::respond(QTcpSocket* socket, const Request& request)
{
    const Response response = dispatch(request);
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, response] {
        if (guard) {
            send_response(guard, response);
        }
    };
    if (response.delay_ms > 0) {
        QTimer::singleShot(response.delay_ms, this, send);
    } else {
        send();
    }
}

// Writes the head, then the body in one of three ways: an endless flood, timed pieces or all at
// once. The last two close the connection when they are done, while the flood leaves that to the
// client.
void FakeWebApi::send_response(QTcpSocket* socket, const Response& response)
{
    if (response.close_without_reply) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason_phrase(response.status) + "\r\n";
    for (const auto& header : response.headers) {
        head += header.first + ": " + header.second + "\r\n";
    }
    if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!response.endless && !response.omit_content_length) {
        // Without this line and without chunks the client cannot know the length and has to read
        // until the connection closes.
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    QPointer<QTcpSocket> guard(socket);
    if (response.endless) {
        // The cap is per reply: a test that reads several endless replies in a row
        // must not find the later ones stalled by what the earlier ones took.
        const bool chunked = response.chunked;
        const qint64 chunk = response.endless_chunk_bytes > 0 ? response.endless_chunk_bytes : kEndlessChunk;
        const qint64 cap = chunked ? kEndlessChunkedCap : kEndlessCap;
        // Inside one huge chunk the flood must be bare data, since further frames would count as
        // content.
        const bool framed = chunked && !response.one_huge_chunk;
        const QByteArray piece = framed ? chunk_frame(QByteArray(chunk, 'x')) : QByteArray(chunk, 'x');
        // Shared between the copies of the feed step. The signal connections below own that step,
        // so it is freed with them when the socket goes.
        auto fed = std::make_shared<qint64>(0);
        auto feed = std::make_shared<std::function<void()>>();
        *feed = [this, guard, fed, chunk, cap, piece] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState || *fed > cap) {
                return;
            }
            // Kept a little ahead of what the system takes, so the flood never pauses
            // and the fake itself holds little.
            // Over TLS what is written waits encrypted in a buffer of its own.
            const auto queued = [&guard] {
                auto* tls = qobject_cast<QSslSocket*>(guard.data());
                return guard->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
            };
            // Tops up to four pieces, or 256 KiB if the pieces are smaller than 64 KiB.
            // bytesWritten then calls the step again as the queue drains.
            while (queued() < 4 * std::max(chunk, kEndlessChunk)) {
                guard->write(piece);
                bytes_sent_ += piece.size();
                // Counts content alone, while bytes_sent_ includes the framing: a framed piece of
                // 65536 bytes adds 65545 there.
                endless_bytes_sent_ += chunk;
                *fed += chunk;
                // Taken once, when a reply first passes the mark. The time is on QElapsedTimer's
                // own clock, so it can be compared with a reading a test takes the same way.
                if (endless_mark_bytes_ >= 0 && endless_mark_ms_ < 0 && *fed > endless_mark_bytes_) {
                    QElapsedTimer now;
                    now.start();
                    endless_mark_ms_ = now.msecsSinceReference();
                }
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, [feed] { (*feed)(); });
        // Over TLS bytesWritten does not mean that the encrypted bytes have left, so the step is
        // also run when those drain.
        if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
            connect(tls, &QSslSocket::encryptedBytesWritten, this, [feed] { (*feed)(); });
        }
        QByteArray first = framed && !response.body.isEmpty() ? chunk_frame(response.body) : response.body;
        if (chunked && response.one_huge_chunk) {
            // 16 GiB announced; the body given, then the flood, are its first bytes.
            first.prepend("400000000\r\n");
        }
        socket->write(first);
        bytes_sent_ += first.size();
        (*feed)();
        return;
    }

    // disconnectFromHost() sends what is still queued before it closes, so the body is not cut
    // short.
    auto finish = [guard] {
        if (guard) {
            guard->disconnectFromHost();
        }
    };
    // The body "hi" becomes the frame "2", "hi" and then the closing "0" frame; an empty body is
    // the closing frame alone.
    const QByteArray body =
        response.chunked ? (response.body.isEmpty() ? QByteArray() : chunk_frame(response.body)) + "0\r\n\r\n"
                         : response.body;
    if (response.chunk_bytes > 0 && response.chunk_interval_ms > 0) {
        auto offset = std::make_shared<qsizetype>(0);
        auto drip = std::make_shared<std::function<void()>>();
        // The step refers to itself through a weak pointer, as a strong one would keep it alive
        // for good.
        std::weak_ptr<std::function<void()>> weak_drip = drip;
        *drip = [this, guard, body, offset, weak_drip, finish, chunk = response.chunk_bytes,
                 interval = response.chunk_interval_ms] {
            if (!guard) {
                return;
            }
            // Ten bytes in pieces of 4 go out as 4, 4 and 2, and the close follows the last
            // without another wait. A chunked body is cut after framing, so a piece may end in the
            // middle of a frame.
            const QByteArray piece = body.mid(*offset, chunk);
            guard->write(piece);
            bytes_sent_ += piece.size();
            *offset += piece.size();
            if (*offset >= body.size()) {
                finish();
                return;
            }
            // Each timer holds the next step; the chain frees itself when it ends.
            QTimer::singleShot(interval, this, [next = weak_drip.lock()] { (*next)(); });
        };
        QTimer::singleShot(response.body_delay_ms, this, [drip] { (*drip)(); });
        return;
    }
    auto send_body = [this, guard, body, finish] {
        if (!guard) {
            return;
        }
        guard->write(body);
        bytes_sent_ += body.size();
        finish();
    };
    if (response.body_delay_ms > 0) {
        QTimer::singleShot(response.body_delay_ms, this, send_body);
    } else {
        send_body();
    }
}

}  // namespace tarvex::test
