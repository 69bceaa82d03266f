#pragma once
// TarvexClient: the program's one connection to the voice server. It never touches the
// user interface; everything it reports goes as a ClientEvent into the window's queue.
// Its methods are called from one thread (the UI thread); the worker and ping threads
// of each attempt share only the co-owned state in wire_connection.h, and the voice
// transmit thread a VoiceLink taken from it.

#include "session/client_event.h"
#include "session/json_writer.h"
#include "session/wire_connection.h"
#include "session/wire_senders.h"

#include <QString>
#include <memory>

namespace tarvex {

// The client's attempt as it was when taken, for a thread that sends voice: the same
// line, send lock and `connection_lost` report as TarvexClient::send_voice_packet, on
// an attempt that a reconnect cannot swap underneath it. Safe from any thread.
class VoiceLink {
public:
    VoiceLink() = default;
    VoiceLink(std::shared_ptr<ClientContext> context, std::shared_ptr<WireConnection> connection)
        : context_(std::move(context)), connection_(std::move(connection))
    {
    }
    // False without an event for an empty packet or one over MAX_VOICE_PACKET_BYTES, and
    // while this attempt is not connected.
    bool send_voice_packet(const QByteArray& packet, qint64 sequence, const QString& codec) const;

private:
    std::shared_ptr<ClientContext> context_;
    std::shared_ptr<WireConnection> connection_;
};

// What TarvexClient::send_json does, on a given attempt (none: NotConnected).
SendResult send_on_connection(const ClientContext& context, const std::shared_ptr<WireConnection>& connection,
                              const JsonObject& message, const QString& failure_text);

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

    // Starts an attempt unless the previous worker is still alive and not told to stop;
    // returns whether it did.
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

    // Senders, on the UI thread (wire_senders.cpp). While not connected each returns
    // false, writes nothing and posts nothing; a socket failure posts `connection_lost`
    // with the sender's own text (wire_senders.h) and closes the connection.
    bool join_channel(const QString& channel_id);  // false for an empty id
    bool leave_channel(const QString& channel_id);  // an empty id is sent as it is
    void send_ptt(bool pressed);                      // ptt_start or ptt_stop, current channel
    // A message of this type whose fields are `values` in their order; a null value is
    // written as JSON null. The one sender that can meet the size cap: then TooLarge,
    // nothing written, the connection kept, and no event.
    SendResult send_station_action(const QString& message_type, const JsonObject& values = {});
    bool set_echo_test(bool enabled);
    // False without an event for an empty packet or one over MAX_VOICE_PACKET_BYTES.
    bool send_voice_packet(const QByteArray& packet, qint64 sequence, const QString& codec = VOICE_CODEC_OPUS);
    // The latest attempt for the transmit thread.
    VoiceLink voice_link() const { return VoiceLink(context_, connection_); }
    // Texts are trimmed; an empty one gives false. Over MAX_CHAT_LENGTH code points while
    // connected: `server_error` with chat_length_limit_text() and false. A missing
    // message id is replaced by a new one.
    bool send_chat(const QString& text, const QString& message_id = QString());
    bool send_private_chat(const QString& target, const QString& text, const QString& message_id = QString());
    bool send_chat_reaction(const QString& message_id, const QString& reaction, bool is_private, const QString& target,
                            bool active);

    void _emit(const QString& event_type, const QVariant& data = QVariant()) const { context_->_emit(event_type, data); }
    void _close_socket();

private:
    friend struct TarvexClientTestPeer;

    std::shared_ptr<ClientContext> context_;
    std::shared_ptr<WireConnection> connection_;  // the latest attempt
};

}  // namespace tarvex
