/*
 * Carries out one connection attempt and the session that follows it. A detached worker gets a
 * login ticket, connects, logs in and then reads messages, while a second detached thread sends
 * pings once the login is confirmed. Either thread or the client can end the attempt through
 * claim_stop, whose exchanges tell one caller that it came first, so that the others stay quiet.
 * state_lock_ covers the shared socket pointer and the worker's state, send_lock_ keeps written
 * lines whole, and pending_lock_ guards the pings awaiting an answer.
 */
#include "session/wire_connection.h"

#include "session/session_log.h"
#include "session/ticket_request.h"
#include "session/record_fields.h"

#include <chrono>
#include <cmath>

namespace tarvex {

ClientContext::ClientContext(std::shared_ptr<EventQueue> queue, QString device_id, WireOptions options)
    : event_queue_(std::move(queue)),
      device_id_(std::move(device_id)),
      clock_(options.clock ? std::move(options.clock)
                           : std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {})),
      timings_(options.timings),
      resolver_(std::move(options.resolver))
{
}

bool ClientContext::_emit(const QString& event_type, const QVariant& data) const
{
    return event_queue_->put(ClientEvent{event_type, data});
}

QString ClientContext::current_channel_id() const
{
    // The copy is made under the lock, so a reader never sees the text while another thread
    // replaces it.
    std::lock_guard guard(channel_lock_);
    return current_channel_id_;
}

void ClientContext::set_current_channel_id(const QString& channel_id)
{
    std::lock_guard guard(channel_lock_);
    current_channel_id_ = channel_id;
}

WireConnection::WireConnection(std::shared_ptr<ClientContext> context)
    : context_(std::move(context)), last_pong_monotonic_(context_->clock().monotonic())
{
}

void WireConnection::start(ConnectRequest request)
{
    {
        // Set before the thread exists: worker_alive() is then true as soon as start() returns,
        // even if the worker has not run yet.
        std::lock_guard guard(state_lock_);
        worker_started_ = true;
    }
    // Detached: the thread co-owns this object, nothing owns the thread, and the program
    // may end while it still waits on the web API.
    std::thread([self = shared_from_this(), request = std::move(request)] { self->run_worker(request); }).detach();
}

bool WireConnection::worker_alive() const
{
    std::lock_guard guard(state_lock_);
    return worker_started_ && !worker_done_;
}

bool WireConnection::on_worker_thread() const
{
    // Until the worker stores its id, the field holds the default id, which matches no running
    // thread.
    std::lock_guard guard(state_lock_);
    return worker_id_ == std::this_thread::get_id();
}

// True when the worker has ended or was never started, false when the time ran out first.
bool WireConnection::wait_for_worker(double seconds) const
{
    std::unique_lock guard(state_lock_);
    return state_changed_.wait_for(guard, std::chrono::duration<double>(seconds),
                                   [this] { return !worker_started_ || worker_done_; });
}

// Both old values are taken in one locked step. If disconnect() claims a confirmed connection, it
// gets true for both; the worker's later claim gets false for both and run_worker reports nothing.
// Changing stop_ under the lock also keeps wait_on_stop from missing the notification between its
// test and its sleep.
WireConnection::Ending WireConnection::claim_stop()
{
    Ending ending;
    {
        std::lock_guard guard(state_lock_);
        ending.first = !stop_.exchange(true);
        ending.was_connected = connected_.exchange(false);
    }
    state_changed_.notify_all();
    if (ending.first) {
        ticket_control_->abandon();
    }
    return ending;
}

// Moving the pointer out means one caller gets the socket and later ones get null, so the goodbye
// in disconnect() cannot be cut off by the worker's release.
std::shared_ptr<TcpSocket> WireConnection::take_socket()
{
    std::lock_guard guard(state_lock_);
    std::shared_ptr<TcpSocket> taken = std::move(sock_);
    sock_.reset();
    return taken;
}

void WireConnection::release_socket()
{
    if (const std::shared_ptr<TcpSocket> taken = take_socket()) {
        // Shut down, not destroyed: the worker may be blocked in a read on its own reference, and
        // the shutdown wakes it.
        taken->shutdown_both();
    }
}

WireConnection::Ending WireConnection::_close_socket()
{
    // The stop is claimed before the socket is shut down, so a worker woken by the shutdown finds
    // the ending already taken and does not report it as a failure.
    const Ending ending = claim_stop();
    release_socket();
    return ending;
}

std::shared_ptr<TcpSocket> WireConnection::socket() const
{
    std::lock_guard guard(state_lock_);
    return sock_;
}

QByteArray WireConnection::encode_message(const JsonObject& message)
{
    // One message is one line; the added newline counts towards the size cap in send_json.
    QByteArray line = message.to_json();
    line.append('\n');
    return line;
}

SendResult WireConnection::send_json(const JsonObject& message)
{
    return send_json(socket(), message);
}

SendResult WireConnection::send_json(const std::shared_ptr<TcpSocket>& socket, const JsonObject& message)
{
    const QByteArray line = encode_message(message);
    // Tested before the socket, so an oversized message gives TooLarge even when there is no
    // connection.
    if (line.size() > MAX_MESSAGE_BYTES) {
        return {SendResult::Status::TooLarge, MESSAGE_TOO_LARGE};
    }
    if (!socket) {
        return {SendResult::Status::NotConnected, {}};
    }
    QString error;
    // Held for the whole write: the worker, the ping thread and the senders share the socket, and
    // mixed bytes would break the line format. Encoding is done before the lock is taken.
    std::lock_guard guard(send_lock_);
    if (!socket->write_all(line.constData(), line.size(), &error)) {
        return {SendResult::Status::Failed, error};
    }
    return {};
}

void WireConnection::run_worker(const ConnectRequest& request)
{
    {
        std::lock_guard guard(state_lock_);
        worker_id_ = std::this_thread::get_id();
    }
    _emit(QStringLiteral("connecting"));

    std::optional<QString> failure;
    // An exception leaving a detached thread would end the program, so it becomes a failure text
    // here.
    try {
        failure = run_attempt(request);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }

    const Ending ending = _close_socket();
    // A failure is reported only if nobody stopped the attempt before. When the server closes a
    // confirmed connection, both events go out, connection_failed first and disconnected after it.
    if (failure && ending.first) {
        qCWarning(session_log).noquote() << "Connection to" << request.host + QLatin1Char(':') + QString::number(request.port)
                                    << "failed:" << *failure;
        _emit(QStringLiteral("connection_failed"), *failure);
    }
    if (ending.was_connected) {
        _emit(QStringLiteral("disconnected"));
    }

    // Dropped before worker_done_ is set, so whoever waited for the worker knows it no longer
    // holds the socket.
    worker_socket_.reset();
    {
        std::lock_guard guard(state_lock_);
        worker_done_ = true;
    }
    state_changed_.notify_all();
}

// Returns a text for a failure and nothing for an ending after a stop, which run_worker then
// treats as silent.
std::optional<QString> WireConnection::run_attempt(const ConnectRequest& request)
{
    const WireTimings& timings = context_->timings();
    const TicketResult ticket = request_login_ticket(request.api_base_url, request.session_token,
                                                     request.station_name,
                                                     static_cast<int>(timings.ticket_timeout * 1000.0),
                                                     ticket_control_);
    if (!ticket.ok) {
        return ticket.error;
    }
    // A stop during the ticket wait ends the attempt here, before any login.
    if (stop_) {
        return std::nullopt;
    }

    QString error;
    std::shared_ptr<TcpSocket> sock =
        TcpSocket::connect_to(request.host, request.port, timings.connect_timeout, timings.read_timeout,
                              timings.send_timeout, &error, [this] { return stop_.load(); }, context_->resolver());
    if (!sock) {
        return error;
    }
    {
        // The test and the store share the lock with claim_stop. Either the stop is seen here, or
        // it comes later and the closing side finds the socket in sock_; a socket published after
        // the stop would stay open unnoticed.
        std::lock_guard guard(state_lock_);
        if (stop_) {
            return std::nullopt;
        }
        sock_ = sock;
    }
    // The worker reads through its own reference, because sock_ can be taken away by another
    // thread at any moment.
    worker_socket_ = sock;

    const JsonObject login{{"type", "login"},
                           {"station", request.station_name},
                           {"login_ticket", ticket.ticket},
                           {"version", VERSION},
                           {"device_id", context_->device_id()},
                           {"takeover_existing_session", request.takeover_existing_session}};
    // The confirmation time counts from the send, not from whenever this thread resumes.
    const double login_sent = context_->clock().monotonic();
    const SendResult sent = send_json(sock, login);
    if (!sent.sent()) {
        return sent.error;
    }

    // await_login returns nothing both for a confirmed login and for a stop; this flag tells them
    // apart.
    bool logged_in = false;
    if (std::optional<QString> login_failure = await_login(request, login_sent, &logged_in)) {
        return login_failure;
    }
    if (!logged_in) {
        return std::nullopt;
    }
    return read_loop();
}

std::optional<QString> WireConnection::await_login(const ConnectRequest& request, double started, bool* logged_in)
{
    const Clock& clock = context_->clock();
    // A fixed point in time that ignored messages do not move: a login sent at 100.0 s with a
    // timeout of 8 s ends at 108.0 s.
    const double deadline = started + context_->timings().login_timeout;
    while (clock.monotonic() < deadline && !stop_) {
        ReadOutcome read = read_next_message(deadline);
        if (read.failure) {
            return read.failure;
        }
        // The read timed out, the deadline passed or a stop came; the loop condition decides which
        // of these ends the wait.
        if (!read.message) {
            continue;
        }
        const QJsonObject& message = *read.message;
        const QString type = field_text(message.value(QLatin1String("type")).toVariant());
        if (type == QLatin1String("login_ok")) {
            if (!mark_connected()) {
                return std::nullopt;  // told to stop while the reply was on its way
            }
            qCInfo(session_log).noquote() << "Server login confirmed for station" << request.station_name << "at"
                                     << request.host + QLatin1Char(':') + QString::number(request.port);
            // Queued before the ping thread starts, so a connection_lost from that thread cannot
            // come ahead of it.
            _emit(QStringLiteral("connected"), message.toVariantMap());
            std::thread([self = shared_from_this()] { self->run_ping(); }).detach();
            *logged_in = true;
            return std::nullopt;
        }
        if (type == QLatin1String("error")) {
            const QString text = field_text(message.value(QLatin1String("message")).toVariant());
            return text.isEmpty() ? LOGIN_REJECTED_TEXT : text;
        }
        qCWarning(session_log).noquote() << "Ignoring pre-login server message type" << type;
    }
    if (stop_) {
        return std::nullopt;
    }
    return LOGIN_NOT_CONFIRMED_TEXT;
}

bool WireConnection::mark_connected()
{
    // Under the lock that claim_stop takes, so connected_ cannot turn true after a stop. The pong
    // time starts afresh here, or the time spent on ticket and login would count towards the pong
    // timeout.
    std::lock_guard guard(state_lock_);
    if (stop_) {
        return false;
    }
    last_pong_monotonic_ = context_->clock().monotonic();
    connected_ = true;
    return true;
}

// Returns whether the worker may read on. On false, read_loop looks at the stop flag and asks
// again.
bool WireConnection::wait_for_backlog(qint64& queued_bytes)
{
    EventQueue& queue = *context_->event_queue();
    const qsizetype queued = queue.size();
    if (queued == 0) {
        queued_bytes = 0;
        return true;
    }
    // With a tap, what lies behind the backlog in the socket may be voice for a receiver
    // that is not waiting on the window: read on, and let the events behind it queue up
    // to the held allowance first. Without one, reading on would only hold more events.
    const bool tapped = queue.has_tap();
    const qsizetype most_events = WIRE_BACKLOG_EVENTS + (tapped ? WIRE_HELD_EVENTS : 0);
    const qint64 most_bytes = WIRE_BACKLOG_BYTES + (tapped ? WIRE_HELD_BYTES : 0);
    constexpr std::chrono::milliseconds slice(50);  // the stop flag is looked at between waits
    if (queued >= most_events) {
        // Waits for half the bound and not just one free place, so reading does not stop and start
        // at each event. With a bound of 200, a queue of 200 is given one slice to fall to 100.
        return queue.wait_until_at_most(most_events / 2, slice);
    }
    // The byte count cannot tell which events were taken out since, so it returns to zero only
    // when the queue is seen empty.
    if (queued_bytes >= most_bytes) {
        if (!queue.wait_until_at_most(0, slice)) {
            return false;
        }
        queued_bytes = 0;
    }
    return true;
}

std::optional<QString> WireConnection::read_loop()
{
    // Bytes handed out as lines so far. With 5000 received and 300 still buffered that is 4700; if
    // the next line leaves 180 buffered, it becomes 4820 and the line counts as 120 bytes.
    qint64 consumed = received_bytes_ - reader_.buffered();
    qint64 queued_bytes = 0;
    while (!stop_) {
        if (!wait_for_backlog(queued_bytes)) {
            continue;
        }
        ReadOutcome read = read_next_message();
        if (read.failure) {
            return read.failure;
        }
        if (!read.message) {
            continue;
        }
        const qint64 tapped_before = tapped_events_.load(std::memory_order_relaxed);
        try {
            _handle_message(*read.message);
        } catch (const WireFailure& failure) {
            return failure.text();
        } catch (const std::exception& failure) {
            return QString::fromUtf8(failure.what());
        }
        // A line the tap took holds nothing in the queue, so it is not what the byte bound counts.
        const qint64 consumed_now = received_bytes_ - reader_.buffered();
        if (tapped_events_.load(std::memory_order_relaxed) == tapped_before) {
            queued_bytes += consumed_now - consumed;
        }
        consumed = consumed_now;
    }
    return std::nullopt;
}

// Gives a message, a failure, or neither, the last after a read timeout, a passed deadline or a
// stop.
WireConnection::ReadOutcome WireConnection::read_next_message(std::optional<double> deadline)
{
    char chunk[READ_CHUNK_BYTES];
    while (!stop_) {
        // Buffered lines come first, since one read can bring several; a complete line is returned
        // even when the deadline has passed.
        LineReader::Result next = reader_.next();
        if (next.status == LineReader::Status::Message) {
            return {std::move(next.message), std::nullopt};
        }
        if (next.status == LineReader::Status::Error) {
            return {std::nullopt, next.error};
        }
        // A peer that trickles bytes never lets a read time out: the caller's deadline
        // is checked between reads instead.
        if (deadline && context_->clock().monotonic() >= *deadline) {
            return {};
        }
        qsizetype received = 0;
        QString error;
        switch (worker_socket_->read_some(chunk, READ_CHUNK_BYTES, &received, &error)) {
        case TcpSocket::ReadStatus::Data:
            reader_.append(chunk, received);
            received_bytes_ += received;
            break;
        case TcpSocket::ReadStatus::TimedOut:
            return {};
        case TcpSocket::ReadStatus::Closed:
            return {std::nullopt, SERVER_CLOSED_TEXT};
        case TcpSocket::ReadStatus::Failed:
            return {std::nullopt, error};
        }
    }
    return {};
}

// Sleeps for the given time but wakes at once on a stop. True means stopped, false that the full
// time went by.
bool WireConnection::wait_on_stop(double seconds)
{
    std::unique_lock guard(state_lock_);
    return state_changed_.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return stop_.load(); });
}

void WireConnection::run_ping()
{
    const Clock& clock = context_->clock();
    const WireTimings& timings = context_->timings();
    qint64 count = 0;
    for (;;) {
        if (!connected_) {
            return;
        }
        // The wait comes first, so the first ping goes out one interval after the login.
        if (wait_on_stop(timings.ping_interval)) {
            return;
        }
        const std::shared_ptr<TcpSocket> sock = socket();
        if (!sock) {
            return;
        }
        // With an interval of 10 s, a timeout of 30 s and the last pong at 100 s, the checks at
        // 110, 120 and 130 s pass and the one at 140 s closes the connection.
        if (clock.monotonic() - last_pong_monotonic_.load() > timings.pong_timeout) {
            if (_close_socket().first) {
                _emit(QStringLiteral("connection_lost"), HEARTBEAT_TIMED_OUT_TEXT);
            }
            return;
        }

        ++count;
        const qint64 wall_ns = clock.wall_time_ns();
        const double wall = static_cast<double>(wall_ns) / 1e9;
        // The counter keeps ids apart even when the wall clock gives the same value twice or is
        // set back.
        const QString id = QString::number(wall_ns) + QLatin1Char('-') + QString::number(count);
        {
            // Stored before the send, because the worker may handle the pong before send_json
            // returns here. Old entries are dropped in the same step, so unanswered pings do not
            // pile up.
            std::lock_guard guard(pending_lock_);
            const qint64 now = clock.monotonic_ns();
            pending_pings_[id] = now;
            const auto cutoff = now - static_cast<qint64>(timings.pending_ping_lifetime * 1e9);
            std::erase_if(pending_pings_, [cutoff](const auto& entry) { return entry.second < cutoff; });
        }

        const SendResult sent = send_json(sock, JsonObject{{"type", "ping"}, {"id", id}, {"client_time", wall}});
        if (!sent.sent()) {
            if (_close_socket().first) {
                _emit(QStringLiteral("connection_lost"), PING_FAILED_TEXT);
            }
            return;
        }
    }
}

void WireConnection::_handle_pong(const QJsonObject& message)
{
    const Clock& clock = context_->clock();
    // Any pong proves the server alive, whether or not its id is still pending.
    last_pong_monotonic_ = clock.monotonic();
    const QString id = field_text(message.value(QLatin1String("id")).toVariant());
    std::optional<qint64> sent_at;
    {
        std::lock_guard guard(pending_lock_);
        const auto it = pending_pings_.find(id);
        if (it != pending_pings_.end()) {
            sent_at = it->second;
            // Removed when matched, so a repeated pong with the same id gives no second latency
            // event.
            pending_pings_.erase(it);
        }
    }
    if (!sent_at) {
        return;
    }
    // Measured on the monotonic clock, so setting the wall clock does not distort it. A difference
    // of 23,400,000 ns is 23.4 ms and is reported as 23.
    const double round_trip_ms = static_cast<double>(clock.monotonic_ns() - *sent_at) / 1e6;
    _emit(QStringLiteral("latency"), QVariant::fromValue(static_cast<qint64>(std::nearbyint(round_trip_ms))));
}

}  // namespace tarvex
