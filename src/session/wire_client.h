#pragma once
// TarvexClient: the program's one connection to the voice server. It never touches the
// user interface; everything it reports goes as a ClientEvent into the window's queue.
// Its methods are called from one thread (the UI thread); the worker and ping threads
// of each attempt share only the co-owned state in wire_connection.h.

#include "session/client_event.h"
#include "session/json_writer.h"
#include "session/wire_connection.h"

#include <QString>
#include <memory>

namespace tarvex {

class TarvexClient {
public:
    TarvexClient(std::shared_ptr<EventQueue> event_queue, const QString& device_id = QString(),
                 WireOptions options = WireOptions());
    // Ends a live connection silently; threads still running finish on their own.
    ~TarvexClient();
    TarvexClient(const TarvexClient&) = delete;
    TarvexClient& operator=(const TarvexClient&) = delete;

    // Login confirmed and not yet ended.
    bool connected() const;
    // The latest attempt's worker is still running (a running attempt counts as busy).
    bool worker_alive() const;

    // Starts an attempt unless the previous worker is still alive; returns whether it did.
    bool connect(const QString& host, int port, const QString& station_name, const QString& session_token,
                 bool takeover_existing_session = false);
    // Ends the connection; safe in any state. Posts one `disconnected` when it ended a
    // confirmed connection.
    void disconnect(bool wait_for_worker = false);

    const QString& device_id() const { return context_->device_id(); }
    const std::shared_ptr<EventQueue>& event_queue() const { return context_->event_queue(); }
    QString current_channel_id() const { return context_->current_channel_id(); }
    void set_current_channel_id(const QString& channel_id) { context_->set_current_channel_id(channel_id); }

    static QByteArray encode_message(const JsonObject& message) { return WireConnection::encode_message(message); }

    // The path of every sender: NotConnected without writing while not connected;
    // TooLarge ("Message is too large") without writing or ending anything; on a socket
    // failure posts `connection_lost` with failure_text, closes the socket and returns
    // Failed. The named senders build on it, each defined in a source file of its own group.
    SendResult send_json(const JsonObject& message, const QString& failure_text);

    void _emit(const QString& event_type, const QVariant& data = QVariant()) const { context_->_emit(event_type, data); }
    void _close_socket();

private:
    friend struct TarvexClientTestPeer;

    std::shared_ptr<ClientContext> context_;
    std::shared_ptr<WireConnection> connection_;  // the latest attempt
};

}  // namespace tarvex
