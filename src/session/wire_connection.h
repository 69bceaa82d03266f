#pragma once
// State shared by the wire client and its background threads. ClientContext lives as
// long as any of them; WireConnection is one connection attempt (ticket, TCP, login,
// reading, heartbeat), co-owned by the client, its worker thread and its ping thread,
// so an old thread can never touch a newer connection or freed memory.

#include "session/client_event.h"
#include "session/clock.h"
#include "session/constants.h"
#include "session/json_writer.h"
#include "session/line_reader.h"
#include "session/tcp_socket.h"
#include "session/web_api.h"

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tarvex {

inline const QString MESSAGE_TOO_LARGE = QStringLiteral("Message is too large");
inline const QString SERVER_CLOSED_TEXT = QStringLiteral("Server closed the connection");
inline const QString LOGIN_REJECTED_TEXT = QStringLiteral("Login rejected");
inline const QString LOGIN_NOT_CONFIRMED_TEXT = QStringLiteral("Server did not confirm login");
inline const QString HEARTBEAT_TIMED_OUT_TEXT = QStringLiteral("Server heartbeat timed out; reconnecting");
inline const QString PING_FAILED_TEXT = QStringLiteral("Ping failed");
inline constexpr double PENDING_PING_LIFETIME_SECONDS = 15.0;
inline constexpr double READ_TIMEOUT_SECONDS = 1.0;
inline constexpr double DISCONNECT_WAIT_SECONDS = 2.0;
inline constexpr qsizetype READ_CHUNK_BYTES = 4096;
// The reader stops reading while the window has this many events still to take (and
// goes on once half are taken), or while the lines it queued since the queue was last
// empty pass WIRE_BACKLOG_BYTES (and goes on once it is empty): a flood then waits in the
// system's buffers and the server's, not in this process.
inline constexpr qsizetype WIRE_BACKLOG_EVENTS = 4096;
inline constexpr qint64 WIRE_BACKLOG_BYTES = 16 * 1024 * 1024;
// While the queue has a tap (voice going to the receive thread), the reader reads on past
// those bounds by this much more, so voice behind a burst of events keeps coming while the
// window is busy. Lines the tap takes count in neither bound.
inline constexpr qsizetype WIRE_HELD_EVENTS = 4096;
inline constexpr qint64 WIRE_HELD_BYTES = 4 * 1024 * 1024;

// Intervals of the connection; tests shorten them.
struct WireTimings {
    double ticket_timeout = WEB_API_TICKET_TIMEOUT_MS / 1000.0;
    double connect_timeout = SOCKET_TIMEOUT_SECONDS;
    double login_timeout = SOCKET_TIMEOUT_SECONDS;  // measured on the client's clock
    double read_timeout = READ_TIMEOUT_SECONDS;
    double send_timeout = SOCKET_TIMEOUT_SECONDS;
    double ping_interval = PING_INTERVAL_SECONDS;
    double pong_timeout = PONG_TIMEOUT_SECONDS;  // measured on the client's clock
    double pending_ping_lifetime = PENDING_PING_LIFETIME_SECONDS;  // on the client's clock
    double disconnect_wait = DISCONNECT_WAIT_SECONDS;
};

struct WireOptions {
    std::shared_ptr<const Clock> clock;  // none: the system clock
    WireTimings timings;
    NameResolver resolver = {};  // none: the system's
};

// Raised by message translation when a message cannot be used; it ends the connection
// like a read failure, with this text.
class WireFailure : public std::runtime_error {
public:
    explicit WireFailure(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

struct SendResult {
    enum class Status {
        Sent,
        NotConnected,  // nothing written
        TooLarge,      // nothing written, the connection stays up; error is MESSAGE_TOO_LARGE
        Failed,        // the socket failed; error holds the transport's description
    };
    Status status = Status::Sent;
    QString error;
    bool sent() const { return status == Status::Sent; }
    explicit operator bool() const { return sent(); }
};

class ClientContext {
public:
    ClientContext(std::shared_ptr<EventQueue> queue, QString device_id, WireOptions options);

    // False when the queue's tap took the event.
    bool _emit(const QString& event_type, const QVariant& data = {}) const;
    const Clock& clock() const { return *clock_; }
    const WireTimings& timings() const { return timings_; }
    const NameResolver& resolver() const { return resolver_; }
    const QString& device_id() const { return device_id_; }
    const std::shared_ptr<EventQueue>& event_queue() const { return event_queue_; }

    // Written by the worker and the UI thread without an order between them: last write wins.
    QString current_channel_id() const;
    void set_current_channel_id(const QString& channel_id);

private:
    const std::shared_ptr<EventQueue> event_queue_;
    const QString device_id_;
    const std::shared_ptr<const Clock> clock_;
    const WireTimings timings_;
    const NameResolver resolver_;
    mutable std::mutex channel_lock_;
    QString current_channel_id_ = DEFAULT_CHANNEL_ID;
};

struct ConnectRequest {
    QString api_base_url;
    QString host;
    int port = 0;
    QString station_name;
    QString session_token;  // secret: never logged
    bool takeover_existing_session = false;
};

class WireConnection : public std::enable_shared_from_this<WireConnection> {
public:
    explicit WireConnection(std::shared_ptr<ClientContext> context);

    // Starts the worker thread of this attempt; call once.
    void start(ConnectRequest request);

    bool connected() const { return connected_.load(); }
    bool stopping() const { return stop_.load(); }
    bool worker_alive() const;
    bool on_worker_thread() const;
    // Waits until the worker has ended; false when the time ran out first.
    bool wait_for_worker(double seconds) const;

    // How one call of _close_socket found the connection.
    struct Ending {
        bool first = false;          // this call set the stop flag: it owns the ending's event
        bool was_connected = false;  // this call cleared the connected flag
    };
    // Sets the stop flag, clears the connected flag and shuts the socket down. Safe from
    // any thread and in any state. Exactly one caller ever sees first or was_connected,
    // so an ending's event is posted as `if (_close_socket().first) _emit(...)`: whoever
    // ends the connection first reports it, and every later failure stays silent.
    Ending _close_socket();
    // The first two steps without touching the socket (disconnect still says goodbye).
    Ending claim_stop();
    void release_socket();
    // Takes the socket out of the connection without shutting it down: no other thread's
    // ending can then cut a last write short.
    std::shared_ptr<TcpSocket> take_socket();

    std::shared_ptr<TcpSocket> socket() const;

    static QByteArray encode_message(const JsonObject& message);
    // Encodes, refuses a line over the cap before taking the send lock, then writes the
    // whole line under it. Posts nothing.
    SendResult send_json(const JsonObject& message);
    SendResult send_json(const std::shared_ptr<TcpSocket>& socket, const JsonObject& message);

    void _emit(const QString& event_type, const QVariant& data = {}) const
    {
        if (!context_->_emit(event_type, data)) {
            tapped_events_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    ClientContext& context() const { return *context_; }

    // Translation hook: every message after the first login_ok, in arrival order, on the
    // worker thread. Looks up the translator of the message's "type" in the table of
    // server_messages.cpp; a type without one is ignored. A translator may throw
    // WireFailure, which ends the connection with `connection_failed` and `disconnected`.
    void _handle_message(const QJsonObject& message);
    // Refreshes the heartbeat and reports the round trip of a pending ping.
    void _handle_pong(const QJsonObject& message);

private:
    struct ReadOutcome {
        std::optional<QJsonObject> message;  // none: nothing yet (time-out or stopping)
        std::optional<QString> failure;
    };

    void run_worker(const ConnectRequest& request);
    std::optional<QString> run_attempt(const ConnectRequest& request);
    std::optional<QString> await_login(const ConnectRequest& request, double started, bool* logged_in);
    std::optional<QString> read_loop();
    // Waits while the window's backlog is over the bounds above; false when it still is.
    // queued_bytes: of the lines read since the queue was last empty, but for tapped ones.
    bool wait_for_backlog(qint64& queued_bytes);
    // Reads until a whole message, a failure, a read that times out or the stop flag;
    // with a deadline (the client's monotonic clock) also returns empty once it has
    // passed, however steadily bytes keep arriving.
    ReadOutcome read_next_message(std::optional<double> deadline = std::nullopt);
    bool mark_connected();
    void run_ping();
    bool wait_on_stop(double seconds);

    const std::shared_ptr<ClientContext> context_;

    mutable std::mutex state_lock_;  // guards sock_, worker_done_ and flag changes
    mutable std::condition_variable state_changed_;
    std::shared_ptr<TcpSocket> sock_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    bool worker_started_ = false;
    bool worker_done_ = false;
    std::thread::id worker_id_;

    std::mutex send_lock_;  // held for the write of one whole line

    // The ticket call of this attempt; a stop abandons it, so a disconnect does not
    // wait out the call's time-out.
    const std::shared_ptr<WebApiCallControl> ticket_control_ = std::make_shared<WebApiCallControl>();

    // Events the queue's tap took; the reader leaves their lines out of the byte bound.
    mutable std::atomic<qint64> tapped_events_{0};

    std::mutex pending_lock_;
    std::map<QString, qint64> pending_pings_;  // ping id -> monotonic ns when sent
    std::atomic<double> last_pong_monotonic_;

    // Worker thread only.
    std::shared_ptr<TcpSocket> worker_socket_;
    LineReader reader_;
    qint64 received_bytes_ = 0;  // appended to reader_ in all
};

}  // namespace tarvex
