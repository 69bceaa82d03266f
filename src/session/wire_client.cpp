#include "session/wire_client.h"

namespace tarvex {

TarvexClient::TarvexClient(std::shared_ptr<EventQueue> event_queue, const QString& device_id, WireOptions options)
    : context_(std::make_shared<ClientContext>(std::move(event_queue), device_id.trimmed().toLower(),
                                               std::move(options)))
{
}

TarvexClient::~TarvexClient()
{
    if (connection_) {
        connection_->_close_socket();
    }
}

bool TarvexClient::connected() const
{
    return connection_ && connection_->connected();
}

bool TarvexClient::worker_alive() const
{
    return connection_ && connection_->worker_alive();
}

bool TarvexClient::connect(const QString& host, int port, const QString& station_name, const QString& session_token,
                           bool takeover_existing_session)
{
    // A worker told to stop ends on its own and silently (it co-owns all it uses), so a
    // new attempt need not wait for it.
    if (worker_alive() && !connection_->stopping()) {
        return false;
    }
    connection_ = std::make_shared<WireConnection>(context_);
    connection_->start(ConnectRequest{web_api_base_url(), host, port, station_name, session_token,
                                      takeover_existing_session});
    return true;
}

void TarvexClient::disconnect(bool wait_for_worker)
{
    const std::shared_ptr<WireConnection> connection = connection_;
    if (!connection) {
        return;
    }
    // Taken before the stop is claimed: the worker, woken by the stop, would otherwise shut
    // the socket down under the goodbye.
    const std::shared_ptr<TcpSocket> sock = connection->take_socket();
    // Claiming the flags makes the worker's own ending silent, so this call is the only
    // one that can report the end of a confirmed connection.
    const WireConnection::Ending ending = connection->claim_stop();
    if (ending.was_connected && sock) {
        connection->send_json(sock, JsonObject{{"type", "disconnect"}});  // a failure changes nothing here
    }
    if (sock) {
        sock->shutdown_both();
    }
    if (wait_for_worker && connection->worker_alive() && !connection->on_worker_thread()) {
        connection->wait_for_worker(context_->timings().disconnect_wait);
    }
    if (ending.was_connected) {
        _emit(QStringLiteral("disconnected"));
    }
}

SendResult send_on_connection(const ClientContext& context, const std::shared_ptr<WireConnection>& connection,
                              const JsonObject& message, const QString& failure_text)
{
    const std::shared_ptr<TcpSocket> sock = connection ? connection->socket() : nullptr;
    if (!connection || !connection->connected() || !sock) {
        return {SendResult::Status::NotConnected, {}};
    }
    SendResult result = connection->send_json(sock, message);
    if (result.status == SendResult::Status::Failed && connection->_close_socket().first) {
        context._emit(QStringLiteral("connection_lost"), failure_text);
    }
    return result;
}

SendResult TarvexClient::send_json(const JsonObject& message, const QString& failure_text)
{
    return send_on_connection(*context_, connection_, message, failure_text);
}

void TarvexClient::_close_socket()
{
    if (connection_) {
        connection_->_close_socket();
    }
}

}  // namespace tarvex
