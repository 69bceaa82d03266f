#include "fake_web_api.h"

#include "server_thread.h"

#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace tarvex::test {

QJsonObject HttpRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpReply HttpReply::json(const QJsonObject& object, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

HttpReply HttpReply::text(const QByteArray& body, int status, const QByteArray& content_type)
{
    HttpReply reply;
    reply.status = status;
    reply.content_type = content_type;
    reply.body = body;
    return reply;
}

namespace {

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

class FakeWebApi::Impl : public QObject {
public:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    QHash<QByteArray, Handler> routes;  // "METHOD path"
    QList<HttpRequest> received;
    quint16 port = 0;

    // Server thread only.
    QTcpServer* server = nullptr;
    QHash<QTcpSocket*, QByteArray> buffers;

    void listen()
    {
        server = new QTcpServer(this);
        server->listen(QHostAddress::LocalHost, 0);
        {
            std::lock_guard guard(lock);
            port = server->serverPort();
        }
        QObject::connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_from(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    void read_from(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers[socket];
        buffer.append(socket->readAll());
        for (;;) {
            const qsizetype header_end = buffer.indexOf("\r\n\r\n");
            if (header_end < 0) {
                return;
            }
            HttpRequest request;
            const QList<QByteArray> header_lines = buffer.left(header_end).split('\n');
            const QList<QByteArray> request_line = header_lines.value(0).trimmed().split(' ');
            request.method = request_line.value(0);
            const QByteArray target = request_line.value(1);
            const qsizetype question = target.indexOf('?');
            request.path = question < 0 ? target : target.left(question);
            request.query = question < 0 ? QByteArray() : target.mid(question + 1);
            for (qsizetype i = 1; i < header_lines.size(); ++i) {
                const QByteArray& header = header_lines[i];
                const qsizetype colon = header.indexOf(':');
                if (colon > 0) {
                    request.headers.insert(header.left(colon).trimmed().toLower(), header.mid(colon + 1).trimmed());
                }
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            const qsizetype body_start = header_end + 4;
            if (buffer.size() - body_start < length) {
                return;
            }
            request.body = buffer.mid(body_start, length);
            buffer.remove(0, body_start + length);
            answer(socket, request);
        }
    }

    void answer(QTcpSocket* socket, const HttpRequest& request)
    {
        Handler handler;
        {
            std::lock_guard guard(lock);
            received.append(request);
            handler = routes.value(request.method + ' ' + request.path);
        }
        changed.notify_all();
        const HttpReply reply = handler ? handler(request) : HttpReply::text("Not found", 404, "text/plain");
        if (reply.never_answer) {
            return;
        }
        QPointer<QTcpSocket> target(socket);
        auto write = [target, reply] {
            if (!target) {
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status) + "\r\n";
            if (!reply.content_type.isEmpty()) {
                head += "Content-Type: " + reply.content_type + "\r\n";
            }
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
            target->write(head + reply.body);
            target->disconnectFromHost();
        };
        if (reply.delay_ms > 0) {
            QTimer::singleShot(reply.delay_ms, socket, write);
        } else {
            write();
        }
    }
};

FakeWebApi::FakeWebApi() : impl_(std::make_unique<Impl>()), thread_(std::make_unique<ServerThread>(impl_.get()))
{
    thread_->run([impl = impl_.get()] { impl->listen(); });
}

FakeWebApi::~FakeWebApi()
{
    thread_->run([impl = impl_.get()] {
        const auto children = impl->children();
        for (QObject* child : children) {
            delete child;
        }
    });
    thread_.reset();
}

QString FakeWebApi::base_url() const
{
    std::lock_guard guard(impl_->lock);
    return QStringLiteral("http://127.0.0.1:%1").arg(impl_->port);
}

void FakeWebApi::route(const QByteArray& method, const QByteArray& path, Handler handler)
{
    std::lock_guard guard(impl_->lock);
    impl_->routes.insert(method + ' ' + path, std::move(handler));
}

QList<HttpRequest> FakeWebApi::requests() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->received;
}

int FakeWebApi::request_count(const QByteArray& path) const
{
    int count = 0;
    for (const HttpRequest& request : requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

bool FakeWebApi::wait_for_requests(const QByteArray& path, int how_many, int timeout_ms) const
{
    return wait_until(impl_->lock, impl_->changed, [&] { return request_count(path) >= how_many; }, timeout_ms);
}

}  // namespace tarvex::test
