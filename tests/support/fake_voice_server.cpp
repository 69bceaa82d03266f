#include "support/fake_voice_server.h"

#include "support/server_thread.h"

#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <condition_variable>
#include <mutex>

namespace tarvex::test {

// State shared between the server thread and the test thread lives under lock.
class FakeVoiceServer::Impl : public QObject {
public:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    QHash<QString, Handler> handlers;
    QList<QByteArray> received;
    int connections = 0;
    int closed_by_client = 0;
    quint16 port = 0;

    // Server thread only.
    QTcpServer* server = nullptr;
    QPointer<QTcpSocket> client;
    QHash<QTcpSocket*, QByteArray> pending;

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
                accept(socket);
            }
        });
    }

    void accept(QTcpSocket* socket)
    {
        socket->setParent(this);
        client = socket;
        {
            std::lock_guard guard(lock);
            ++connections;
        }
        changed.notify_all();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_from(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            {
                std::lock_guard guard(lock);
                ++closed_by_client;
            }
            changed.notify_all();
            pending.remove(socket);
            socket->deleteLater();
        });
    }

    void read_from(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        const qsizetype scanned_from = buffer.size();
        buffer.append(socket->readAll());
        qsizetype start = 0;
        qsizetype newline = buffer.indexOf('\n', scanned_from);
        while (newline >= 0) {
            handle_line(socket, buffer.mid(start, newline - start));
            start = newline + 1;
            newline = buffer.indexOf('\n', start);
        }
        buffer.remove(0, start);
    }

    void handle_line(QTcpSocket* socket, const QByteArray& bytes)
    {
        const QJsonObject message = QJsonDocument::fromJson(bytes).object();
        Handler handler;
        {
            std::lock_guard guard(lock);
            received.append(bytes);
            handler = handlers.value(message.value(QLatin1String("type")).toString());
        }
        changed.notify_all();
        if (handler) {
            const QByteArray answer = handler(message);
            if (!answer.isEmpty()) {
                socket->write(answer);
            }
        }
    }
};

FakeVoiceServer::FakeVoiceServer() : thread_(std::make_unique<ServerThread>())
{
    thread_->run([this] {
        impl_ = new Impl;
        impl_->listen();
    });
    on(QStringLiteral("login"), [](const QJsonObject& login) {
        return line(QJsonObject{{"type", "login_ok"},
                                {"station", login.value(QLatin1String("station"))},
                                {"network_role", "user"}});
    });
}

FakeVoiceServer::~FakeVoiceServer()
{
    thread_->run([this] { delete impl_; });
    thread_.reset();
}

quint16 FakeVoiceServer::port() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->port;
}

void FakeVoiceServer::on(const QString& type, Handler handler)
{
    std::lock_guard guard(impl_->lock);
    if (handler) {
        impl_->handlers.insert(type, std::move(handler));
    } else {
        impl_->handlers.remove(type);
    }
}

void FakeVoiceServer::answer_pings(bool enabled)
{
    if (!enabled) {
        on(QStringLiteral("ping"), nullptr);
        return;
    }
    on(QStringLiteral("ping"), [](const QJsonObject& ping) {
        return line(QJsonObject{{"type", "pong"}, {"id", ping.value(QLatin1String("id"))}});
    });
}

QByteArray FakeVoiceServer::line(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray FakeVoiceServer::line(const char* quoted_json)
{
    QByteArray bytes(quoted_json);
    bytes.replace('\'', '"');
    return bytes + '\n';
}

void FakeVoiceServer::send_raw(const QByteArray& bytes)
{
    thread_->run([impl = impl_, bytes] {
        if (impl->client) {
            impl->client->write(bytes);
        }
    });
}

void FakeVoiceServer::close_client()
{
    thread_->run([impl = impl_] {
        if (impl->client) {
            impl->client->disconnectFromHost();
        }
    });
}

QList<QByteArray> FakeVoiceServer::lines() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->received;
}

QList<QJsonObject> FakeVoiceServer::messages(const QString& type) const
{
    QList<QJsonObject> found;
    for (const QByteArray& bytes : lines()) {
        const QJsonObject message = QJsonDocument::fromJson(bytes).object();
        if (message.value(QLatin1String("type")).toString() == type) {
            found.append(message);
        }
    }
    return found;
}

QJsonObject FakeVoiceServer::last(const QString& type) const
{
    const QList<QJsonObject> found = messages(type);
    return found.isEmpty() ? QJsonObject() : found.last();
}

int FakeVoiceServer::connection_count() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->connections;
}

int FakeVoiceServer::closed_by_client_count() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->closed_by_client;
}

bool FakeVoiceServer::wait_for(const std::function<bool()>& condition, int timeout_ms) const
{
    return wait_until(impl_->lock, impl_->changed, condition, timeout_ms);
}

bool FakeVoiceServer::wait_for_message(const QString& type, int how_many, int timeout_ms) const
{
    return wait_for([&] { return count(type) >= how_many; }, timeout_ms);
}

}  // namespace tarvex::test
