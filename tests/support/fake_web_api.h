#pragma once
// A loopback HTTP/1.1 stand-in for the account web service. It runs on its own thread,
// records every request and answers each through a handler chosen by method and path.
// Later endpoints are added with route().

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace tarvex::test {

class ServerThread;

struct HttpRequest {
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray query;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QJsonObject json() const;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpReply {
    int status = 200;
    QByteArray content_type = "application/json";  // empty: no Content-Type header
    QByteArray body;
    int delay_ms = 0;          // answer this much later
    bool never_answer = false;  // keep the connection open and silent

    static HttpReply json(const QJsonObject& object, int status = 200);
    static HttpReply text(const QByteArray& body, int status, const QByteArray& content_type = "text/html");
};

class FakeWebApi {
public:
    using Handler = std::function<HttpReply(const HttpRequest& request)>;

    // Listens on 127.0.0.1 at a free port; unknown routes get 404.
    FakeWebApi();
    ~FakeWebApi();
    FakeWebApi(const FakeWebApi&) = delete;
    FakeWebApi& operator=(const FakeWebApi&) = delete;

    // "http://127.0.0.1:<port>", the base address for the client.
    QString base_url() const;

    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void route(const QByteArray& method, const QByteArray& path, const HttpReply& reply)
    {
        route(method, path, [reply](const HttpRequest&) { return reply; });
    }

    QList<HttpRequest> requests() const;
    int request_count(const QByteArray& path) const;
    bool wait_for_requests(const QByteArray& path, int how_many = 1, int timeout_ms = 5000) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<ServerThread> thread_;
};

}  // namespace tarvex::test
