#pragma once
// A loopback voice server for wire tests. It runs on its own thread, so a test may
// block (or a client may write megabytes) without starving it. It speaks
// newline-delimited JSON, records every line it receives, and answers each message
// through a handler chosen by the message's "type". Later features add their
// exchanges with on().

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tarvex::test {

class ServerThread;

class FakeVoiceServer {
public:
    // Returns the bytes to send back at once (any number of lines, or nothing).
    using Handler = std::function<QByteArray(const QJsonObject& message)>;

    // Listens on 127.0.0.1 at a free port. By default "login" is answered with
    // login_ok (station and network_role "user") and pings are not answered.
    FakeVoiceServer();
    ~FakeVoiceServer();
    FakeVoiceServer(const FakeVoiceServer&) = delete;
    FakeVoiceServer& operator=(const FakeVoiceServer&) = delete;

    quint16 port() const;

    // Replaces the handler of one type; an empty handler removes it (no answer).
    void on(const QString& type, Handler handler);
    // Answers every ping with a pong of the same id.
    void answer_pings(bool enabled);

    // One compact JSON line with its "\n".
    static QByteArray line(const QJsonObject& message);
    // The line of a JSON text written with ' for " (readable test data).
    static QByteArray line(const char* quoted_json);

    // Writes to the latest client, in order with the handlers' answers.
    void send_raw(const QByteArray& bytes);
    void send(const QJsonObject& message) { send_raw(line(message)); }
    // Sends {"type": type} with these fields to the latest client.
    void push(const QString& type, const QJsonObject& fields = QJsonObject());

    // Every server message type the client understands, sorted.
    static QStringList server_message_types();
    // A typical message of that type, as the real server writes it ("type" included).
    static QJsonObject sample_message(const QString& type);

    // Answers the client's requests as the real server does (each stays replaceable
    // with on()): join_channel with channel_joined and station_list, leave_channel with
    // channel_left, ptt_start with the PTT answer, echo_test_enable/_disable with
    // echo_test_state, user_search with user_search_results, get_channel_management
    // with channel_management_state, update_channel with channel_updated,
    // linked_channel_stations with linked_channel_station_list, chat_reaction with the
    // server's chat_reaction naming the actor, private_chat to an offline station with
    // private_chat_error.
    void answer_requests();
    // What ptt_start gets: {"type":"ptt_ack","state":"transmitting"} until set.
    void set_ptt_answer(const QJsonObject& answer);
    // Callsigns that private_chat cannot reach.
    void set_offline_stations(const QStringList& callsigns);
    // Flushes what was queued and closes the latest client's connection.
    void close_client();

    // Every line received so far (without its "\n"), over all connections.
    QList<QByteArray> lines() const;
    // The received lines that parse as objects and have this "type".
    QList<QJsonObject> messages(const QString& type) const;
    int count(const QString& type) const { return static_cast<int>(messages(type).size()); }
    QJsonObject last(const QString& type) const;
    int connection_count() const;
    // Connections that the client side has closed.
    int closed_by_client_count() const;

    // Polls the condition until it holds or the time runs out.
    bool wait_for(const std::function<bool()>& condition, int timeout_ms = 5000) const;
    bool wait_for_message(const QString& type, int how_many = 1, int timeout_ms = 5000) const;

    class Impl;

private:
    struct Answers;
    std::shared_ptr<Answers> answers_;
    std::unique_ptr<ServerThread> thread_;
    Impl* impl_ = nullptr;  // made and deleted on thread_
};

}  // namespace tarvex::test
