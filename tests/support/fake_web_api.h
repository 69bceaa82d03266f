#pragma once
// A loopback HTTP/1.1 web API for tests. Each method and path gets a handler that
// answers with any status, JSON, HTML or binary bodies, after a delay, dripped
// slowly, without end (plain or chunked), or not at all. Every request is recorded (method, raw
// target, headers, body) so tests can assert on what the client sent. It runs on
// the thread that creates it; the clients under test use their own threads or a
// local event loop, so the fake is served meanwhile.

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tarvex::test {

class FakeWebApi : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // as sent, percent-encoding kept
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray path() const;  // the target without its query
        bool has_header(const QByteArray& name) const;
        QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
        QJsonValue json() const;                          // the body parsed; undefined when not JSON
    };

    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delay_ms = 0;       // before anything is sent
        int body_delay_ms = 0;  // between the headers and the body
        int chunk_bytes = 0;    // with chunk_interval_ms: the body dripped in pieces
        int chunk_interval_ms = 0;
        bool endless = false;  // after the body, bytes keep coming until the client goes away
        // Transfer-Encoding: chunked. With `endless`, chunks of `endless_chunk_bytes`
        // (64 KiB when 0) keep coming as fast as the client takes them, with no pause
        // and no end; otherwise the body is one chunk and the last chunk follows.
        bool chunked = false;
        int endless_chunk_bytes = 0;
        // With `endless` and `chunked`: one chunk announced as gigabytes, its bytes
        // streamed without pause (in pieces of `endless_chunk_bytes`) and never ended.
        bool one_huge_chunk = false;
        bool omit_content_length = false;
        bool close_without_reply = false;

        static Response json(int status, const QByteArray& json_text);
        static Response json(int status, const QJsonValue& value);
        static Response json(int status, const QVariantMap& record);
        static Response html(int status, const QByteArray& html);
        static Response bytes(int status, const QByteArray& content_type, const QByteArray& body);
        static Response png(const QByteArray& image, const QByteArray& content_type = "image/png");
        static Response redirect(int status, const QByteArray& location);
        static Response no_reply();

        Response& with_header(const QByteArray& name, const QByteArray& value);
        Response& delayed(int ms);
    };

    using Handler = std::function<Response(const Request&)>;

    explicit FakeWebApi(QObject* parent = nullptr);
    ~FakeWebApi() override;

    // Listens on 127.0.0.1 at a free port (or at `port` when given).
    bool listen(quint16 port = 0);
    // The same over TLS with the given certificate.
    bool listen_tls(const QSslCertificate& certificate, const QSslKey& key);
    quint16 port() const;
    // "http://127.0.0.1:<port>" (or "https://…").
    QString base_url() const;

    // Handlers: an exact path (without query) first, then patterns in the order added.
    void on(const QByteArray& method, const QString& path, Handler handler);
    void on(const QByteArray& method, const QString& path, const Response& response);
    void on_pattern(const QByteArray& method, const QRegularExpression& path, Handler handler);
    // Plausible success answers for every endpoint the client uses.
    void install_default_endpoints();

    // Off: requests are answered but not kept (a long-running server, or bodies that
    // hold passwords). On by default.
    void set_recording(bool enabled) { recording_ = enabled; }
    // A request whose body is announced longer than this is answered 413 and closed.
    void set_max_body_bytes(qint64 bytes) { max_body_bytes_ = bytes; }
    // A slow uplink: each connection reads at most `bytes` every `interval_ms` until
    // `slow_bytes` of a request have arrived, then the rest at once. The client's
    // upload drains at about that rate (after what the system's buffers take in;
    // on loopback a few MB, which the fast end lets go without a silent wait).
    // Applies to connections accepted afterwards; 0 bytes: read at once.
    void set_read_throttle(qint64 bytes, int interval_ms, qint64 slow_bytes)
    {
        throttle_bytes_ = bytes;
        throttle_interval_ms_ = interval_ms;
        throttle_slow_bytes_ = slow_bytes;
    }

    QList<Request> requests() const { return requests_; }
    QList<Request> requests_to(const QString& path) const;
    Request last_request() const { return requests_.isEmpty() ? Request() : requests_.last(); }
    void clear_requests() { requests_.clear(); }
    // Connections that ended (closed by either side), for tests that stop a reply early.
    int closed_connections() const { return closed_connections_; }
    qint64 bytes_sent() const { return bytes_sent_; }
    // Bytes of endless bodies handed to the system so far (framing excluded).
    qint64 endless_bytes_sent() const { return endless_bytes_sent_; }
    // When an endless body has first passed `bytes` (QElapsedTimer::msecsSinceReference()),
    // so a test can tell how long after the client's cap it gave up; -1 until then.
    void mark_endless_bytes(qint64 bytes)
    {
        endless_mark_bytes_ = bytes;
        endless_mark_ms_ = -1;
    }
    qint64 endless_mark_ms() const { return endless_mark_ms_; }

    // Sample data.
    static QVariantMap sample_account(const QString& callsign = QStringLiteral("K1ABC"));
    // A decodable PNG followed by zero bytes up to `size` (at least the image's own size).
    static QByteArray png_of_size(qint64 size);
    // A port with nothing listening on 127.0.0.1.
    static quint16 unused_port();

signals:
    void request_received();

private:
    void accept_pending();
    void on_ready_read(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Request& request);
    void send_response(QTcpSocket* socket, const Response& response);
    Response dispatch(const Request& request) const;

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QHash<QString, Handler> exact_;
    QList<std::tuple<QByteArray, QRegularExpression, Handler>> patterns_;
    QList<Request> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    int closed_connections_ = 0;
    qint64 bytes_sent_ = 0;
    qint64 endless_bytes_sent_ = 0;
    qint64 endless_mark_bytes_ = -1;
    qint64 endless_mark_ms_ = -1;
    bool recording_ = true;
    qint64 max_body_bytes_ = -1;
    qint64 throttle_bytes_ = 0;
    int throttle_interval_ms_ = 0;
    qint64 throttle_slow_bytes_ = 0;
};

}  // namespace tarvex::test
