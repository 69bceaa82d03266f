/*
 * Accepts loopback connections on a thread of its own, cuts the incoming bytes into lines and
 * picks a handler by the "type" of each JSON line. A line is first recorded under Impl's lock;
 * then its handler runs on the server thread without that lock, and what it returns goes back to
 * the socket the line came from. Test threads read the record as copies and reach the sockets
 * through ServerThread::run(). Answers holds settings that the handlers of answer_requests() look
 * up when a request arrives, so a test can change them while a client is connected.
 */
#include "support/fake_voice_server.h"

#include "support/server_thread.h"
#include "social/chat_model.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <condition_variable>
#include <mutex>

namespace tarvex::test {

// Settings that the test thread changes and the handlers read on the server thread, under a lock
// of their own. The handlers capture the shared_ptr and not the server object, so the settings
// live as long as the handlers do.
struct FakeVoiceServer::Answers {
    std::mutex lock;
    QJsonObject ptt_answer{{"type", "ptt_ack"}, {"state", "transmitting"}};
    QStringList offline;
};

// State shared between the server thread and the test thread lives under lock.
class FakeVoiceServer::Impl : public QObject {
public:
    mutable std::mutex lock;
    // Notified after the lock is released, whenever a line was recorded or a connection opened or
    // closed: the changes a waiting test can ask about.
    mutable std::condition_variable changed;
    QHash<QString, Handler> handlers;
    // Grows for the server's whole life. A line that is not valid JSON is kept as well.
    QList<QByteArray> received;
    int connections = 0;
    // Goes up on every disconnected signal, so a close begun by close_client() counts too.
    int closed_by_client = 0;
    quint16 port = 0;

    // Server thread only.
    QTcpServer* server = nullptr;
    // The newest connection, the one send_raw() and close_client() act on. Older ones stay open
    // and still get their handlers' answers. The QPointer turns null once the socket is deleted,
    // and anything sent after that is dropped.
    QPointer<QTcpSocket> client;
    // The unfinished last line of each connection, kept until the rest of it arrives.
    QHash<QTcpSocket*, QByteArray> pending;

    // Has to run on the server thread, because the QTcpServer and its sockets belong to the thread
    // that makes them and get their signals in its event loop. Port 0 lets the system pick a free
    // port, which is then published under the lock for port().
    void listen()
    {
        server = new QTcpServer(this);
        server->listen(QHostAddress::LocalHost, 0);
        {
            std::lock_guard guard(lock);
            port = server->serverPort();
        }
        QObject::connect(server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                accept(socket);
            }
        });
    }

    void accept(QTcpSocket* socket)
    {
        // Moves the socket from the QTcpServer to Impl as its parent, so one that is still open
        // when Impl is deleted goes with it, on the server thread.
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
            // The entry goes before the socket does, so a later socket at the same address cannot
            // inherit half a line. The socket is still emitting this signal, hence deleteLater()
            // and not delete.
            pending.remove(socket);
            socket->deleteLater();
        });
    }

    // Handles the complete lines and keeps the rest. If {"ty is waiting (4 bytes) and pe":"ping"},
    // a newline and {"a arrive, the newline is found at index 15, bytes 0 to 14 are handled as one
    // line, start becomes 16, and {"a stays for the next read.
    void read_from(QTcpSocket* socket)
    {
        // This reference is used until the end of the method, so nothing called from handle_line()
        // may add or remove entries of pending.
        QByteArray& buffer = pending[socket];
        // The bytes kept from earlier reads hold no newline, so the search can begin at the new
        // ones. A line of megabytes that comes in many pieces is thus not scanned again from its
        // start each time.
        const qsizetype scanned_from = buffer.size();
        buffer.append(socket->readAll());
        qsizetype start = 0;
        qsizetype newline = buffer.indexOf('\n', scanned_from);
        while (newline >= 0) {
            handle_line(socket, buffer.mid(start, newline - start));
            start = newline + 1;
            newline = buffer.indexOf('\n', start);
        }
        // Handled lines are cut off in one step after the loop, which moves the remaining bytes
        // once and not once per line.
        buffer.remove(0, start);
    }

    // Records the line, then answers it. Bytes that do not parse give an empty object, whose type
    // is the empty string, so they are recorded and normally find no handler. As recording comes
    // first, a test may see a message here before its answer has been written.
    void handle_line(QTcpSocket* socket, const QByteArray& bytes)
    {
        const QJsonObject message = QJsonDocument::fromJson(bytes).object();
        Handler handler;
        {
            std::lock_guard guard(lock);
            received.append(bytes);
            // The handler is copied out and called after the lock is released, so it may itself
            // call on() or lines() without a deadlock. An unknown type yields an empty function,
            // which is skipped below.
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

// Impl is made inside run() so that it and its sockets belong to the server thread. The on() call
// below already uses impl_, so run() must have finished by then. The same holds for port(), which
// a test may ask for as soon as the constructor returns.
FakeVoiceServer::FakeVoiceServer() : answers_(std::make_shared<Answers>()), thread_(std::make_unique<ServerThread>())
{
    thread_->run([this] {
        impl_ = new Impl;
        impl_->listen();
    });
    on(QStringLiteral("login"), [](const QJsonObject& login) {
        // The station comes back as the client sent it. If the login has none, the value is
        // undefined, and QJsonObject leaves the key out of the reply.
        return line(QJsonObject{{"type", "login_ok"},
                                {"station", login.value(QLatin1String("station"))},
                                {"network_role", "user"}});
    });
}

// Impl is deleted on the thread its sockets belong to, and that thread must still be running for
// it, so the thread is ended second.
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

// Takes effect with the next line handled. A handler that was already copied out by handle_line()
// still finishes its call, even if it is replaced or removed meanwhile.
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
    // The id is passed on as a JSON value, so a number stays a number and a string a string.
    on(QStringLiteral("ping"), [](const QJsonObject& ping) {
        return line(QJsonObject{{"type", "pong"}, {"id", ping.value(QLatin1String("id"))}});
    });
}

// Compact JSON escapes a newline inside a string, so the one added here is the only raw newline
// and the framing holds for any text.
QByteArray FakeVoiceServer::line(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// Every ' is replaced, so a value cannot contain an apostrophe. The text is not parsed, which lets
// a test send malformed JSON on purpose.
QByteArray FakeVoiceServer::line(const char* quoted_json)
{
    QByteArray bytes(quoted_json);
    bytes.replace('\'', '"');
    return bytes + '\n';
}

// Writes on the server thread, as a socket may be used only from the thread it belongs to. With no
// client connected the bytes are dropped without an error.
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
    // A list of its own, copied under the lock: one still shared with the server's would
    // be detached by the caller or grown in place by the server unordered, as Qt reads the
    // sharing count without ordering.
    QList<QByteArray> copy = impl_->received;
    // Gives the list its own storage while the lock is held. The byte arrays in it stay shared,
    // which is enough because the server appends lines and does not edit a stored one.
    copy.detach();
    return copy;
}

// Parses the whole record anew on each call and keeps the order of arrival.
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

// An empty object means that no such message has come yet.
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

// Counts from the start of the server and not from this call: after one ping was seen, waiting for
// the next one takes how_many = 2. The condition takes Impl's lock itself, through count() and
// lines(), so it has to be called with that lock free.
bool FakeVoiceServer::wait_for_message(const QString& type, int how_many, int timeout_ms) const
{
    return wait_for([&] { return count(type) >= how_many; }, timeout_ms);
}

}  // namespace tarvex::test

namespace tarvex::test {

namespace {

// The type given here replaces a "type" already among the fields. The fields are taken by value,
// so the caller's object stays as it was.
QJsonObject with_type(const QString& type, QJsonObject fields)
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

// Only the id and the name derived from it vary: "chn_test" is named "Channel chn_test". The other
// fields are fixed.
QJsonObject channel_record(const QString& channel_id)
{
    return QJsonObject{{"channel_id", channel_id},
                       {"channel_number", 123456},
                       {"name", QStringLiteral("Channel ") + channel_id},
                       {"short_description", "A test channel"},
                       {"owner_callsign", "K1OWN"},
                       {"connected_count", 1},
                       {"connection_limit", 25}};
}

// Typical fields of each server type, without "type".
const QHash<QString, QJsonObject>& samples()
{
    // Built on the first call. C++ makes that safe between threads, which is needed because a
    // handler reads the table on the server thread while a test may call sample_message(). After
    // that it is only read.
    static const QHash<QString, QJsonObject> table = {
        {"login_ok", {{"station", "N0CALL"}, {"network_role", "user"}, {"client_preferences", QJsonObject{}}}},
        {"pong", {{"id", "1-1"}}},
        {"error", {{"message", "Something went wrong"}}},
        {"session_replaced", {{"message", "Station identity already active on another device."}}},
        {"client_preferences",
         {{"preferences", QJsonObject{{"dashboard_channel_ids", QJsonArray{"chn_test"}},
                                      {"favorite_channel_ids", QJsonArray{}}}}}},
        {"channel_list", {{"channels", QJsonArray{channel_record("chn_worldwide"), channel_record("chn_test")}},
                          {"current_channel_id", "chn_worldwide"}}},
        {"channel_counts", {{"counts", QJsonObject{{"chn_test", QJsonObject{{"connected_count", 3}}}}}}},
        {"channel_joined", {{"channel", channel_record("chn_test")}}},
        {"channel_left", {{"channel_id", "chn_test"}}},
        {"channel_created", {{"channel", channel_record("chn_new")}}},
        {"channel_updated", {{"channel", channel_record("chn_test")}}},
        {"channel_admin_updated", {{"channel", channel_record("chn_test")},
                                   {"title", "Channel updated"},
                                   {"message", "An administrator changed your channel."},
                                   {"updated_at", "2026-12-01T10:00:00Z"}}},
        {"channel_action_error", {{"action", "update_channel"}, {"message", "Name already taken"}}},
        {"channel_invitation", {{"invitation", QJsonObject{{"invitation_id", 5}, {"channel_name", "Test"}}}}},
        {"channel_invitation_sent", {{"invitation", QJsonObject{{"invitation_id", 5}, {"callsign", "K1ABC"}}}}},
        {"channel_invitation_resolved", {{"invitation", QJsonObject{{"invitation_id", 5}, {"status", "accepted"}}}}},
        {"channel_admin_invitation", {{"invitation", QJsonObject{{"invitation_id", 6}, {"owner_callsign", "K1OWN"}}}}},
        {"channel_admin_invitation_resolved", {{"invitation", QJsonObject{{"invitation_id", 6}, {"status", "denied"}}}}},
        {"channel_ownership_transferred", {{"transfer", QJsonObject{{"channel_id", "chn_test"}, {"channel_name", "Test"}}}}},
        {"channel_management_state", {{"channel_id", "chn_test"}, {"role", "owner"}, {"staff", QJsonArray{}}}},
        {"verified_account_search_results", {{"query", "k1"}, {"results", QJsonArray{}}}},
        {"channel_link_request", {{"link", QJsonObject{{"link_id", "lnk_1"}}}, {"source_channel_name", "Other"}}},
        {"channel_link_created", {{"link", QJsonObject{{"link_id", "lnk_1"}}}}},
        {"channel_link_updated", {{"link", QJsonObject{{"link_id", "lnk_1"}, {"status", "approved"}}}}},
        {"channel_link_action_applied", {{"action", "channel_link_disconnect"}, {"message", "Channels unlinked."}}},
        {"manual_channel_link_request", {{"request", QJsonObject{{"request_id", "req_1"}}}}},
        {"manual_channel_link_updated", {{"request", QJsonObject{{"request_id", "req_1"}, {"status", "accepted"}}}}},
        {"ptt_ack", {{"state", "transmitting"}}},
        {"ptt_queued", {{"station", "N0CALL"}, {"position", 2}}},
        {"ptt_overridden", {{"station", "K1OWN"}, {"position", 1}}},
        {"ptt_queue_state", {{"channel_id", "chn_test"},
                             {"message_id", "q1"},
                             {"active_station", "K1ABC"},
                             {"active_profile", QJsonObject{{"display_name", "Alice"}}},
                             {"waiting", QJsonArray{QJsonObject{{"station", "N0CALL"}, {"position", 1}}}}}},
        {"ptt_state", {{"station", "K1ABC"},
                       {"display_name", "Alice"},
                       {"active", true},
                       {"channel_id", "chn_test"},
                       {"activity_order", QJsonArray{"K1ABC"}}}},
        {"ptt_denied", {{"reason", "Channel busy"}, {"station", "K1ABC"}}},
        {"tx_timeout", {{"reason", "Transmission stopped after the 10-minute limit."}}},
        {"echo_test_state", {{"enabled", true}, {"max_seconds", 10}}},
        {"echo_test_playback_start", {{"packet_count", 50}}},
        {"echo_test_playback_end", {}},
        {"voice", {{"station", "K1ABC"}, {"sequence", 1}, {"codec", "opus"}, {"channel_id", "chn_test"},
                   {"audio", QString::fromLatin1(QByteArray(62, '\x5a').toBase64())}}},
        {"station_list", {{"channel_id", "chn_test"},
                          {"stations", QJsonArray{"K1ABC", "N0CALL"}},
                          {"profiles", QJsonObject{{"K1ABC", QJsonObject{{"display_name", "Alice"}}}}},
                          {"linked_channels", QJsonArray{}},
                          {"activity_order", QJsonArray{"K1ABC"}}}},
        {"linked_channel_station_list", {{"channel_id", "chn_other"}, {"stations", QJsonArray{"W1XYZ"}},
                                         {"profiles", QJsonObject{}}}},
        {"chat", {{"station", "K1ABC"}, {"text", "Hello"}, {"timestamp", 1765792800.25},
                  {"channel_id", "chn_test"}, {"message_id", "5f0c2a9e6c1b4d7e8a3b2c1d0e9f8a7b"}}},
        {"private_chat", {{"station", "K1ABC"}, {"target", "N0CALL"}, {"text", "Hi there"},
                          {"timestamp", 1765792800.5}, {"message_id", "m2"}}},
        {"chat_reaction", {{"message_id", "m2"}, {"reaction", QString::fromUtf8("\xf0\x9f\x91\x8d")},
                           {"actor", "K1ABC"}, {"active", true}, {"private", false}, {"target", "chn_test"}}},
        {"private_chat_error", {{"message", "K9OFF is offline"}}},
        {"system_announcement", {{"announcement", QJsonObject{{"announcement_id", 9}, {"title", "Maintenance"},
                                                              {"severity", "maintenance"}}}}},
        {"system_announcement_cancelled", {{"announcement_id", 9}}},
        {"friend_state", {{"friends", QJsonArray{QJsonObject{{"name", "K1ABC"}, {"status", "available"}}}},
                          {"pending", QJsonArray{}}, {"outgoing", QJsonArray{}}}},
        {"friend_request", {{"request", QJsonObject{{"name", "W1XYZ"}, {"request_id", "fr_1"}}}}},
        {"action_result", {{"ok", true}, {"message", "Friend request sent"}}},
        {"moderation_notice", {{"action", "mute"}, {"message", "You were muted"}, {"channel_id", "chn_test"}}},
        {"user_search_results", {{"query", "k1"}, {"results", QJsonArray{QJsonObject{{"callsign", "K1ABC"}}}}}},
    };
    return table;
}

}  // namespace


void FakeVoiceServer::push(const QString& type, const QJsonObject& fields)
{
    send(with_type(type, fields));
}

QStringList FakeVoiceServer::server_message_types()
{
    // The keys of a QHash come in no fixed order, so they are sorted to give the same list on each
    // run.
    QStringList types = samples().keys();
    types.sort();
    return types;
}

// A type that is not in the table gives an object with nothing but "type".
QJsonObject FakeVoiceServer::sample_message(const QString& type)
{
    return with_type(type, samples().value(type));
}

// Replaces the whole message, "type" included, so a ptt_denied or ptt_queued can be set as well.
// It shows only once answer_requests() has installed the ptt_start handler.
void FakeVoiceServer::set_ptt_answer(const QJsonObject& answer)
{
    std::lock_guard guard(answers_->lock);
    answers_->ptt_answer = answer;
}

// Replaces the earlier list; an empty one makes every station reachable again.
void FakeVoiceServer::set_offline_stations(const QStringList& callsigns)
{
    std::lock_guard guard(answers_->lock);
    answers_->offline = callsigns;
}

// Installs its handlers through on(), so it also overwrites those a test has set for the same
// types: call it first and replace single ones afterwards. Nothing captures the server object,
// just shared state and small helpers.
void FakeVoiceServer::answer_requests()
{
    const std::shared_ptr<Answers> answers = answers_;
    // The name from the latest login, for replies that must mention the client's own station. It
    // is kept per server and not per connection, so with two clients the last login counts. Before
    // any login it is N0CALL.
    auto station = std::make_shared<QString>(QStringLiteral("N0CALL"));
    auto station_lock = std::make_shared<std::mutex>();
    const Handler login = [station, station_lock](const QJsonObject& message) {
        const QString name = message.value(QLatin1String("station")).toString();
        {
            std::lock_guard guard(*station_lock);
            *station = name;
        }
        return line(QJsonObject{{"type", "login_ok"}, {"station", name}, {"network_role", "user"}});
    };
    auto own_station = [station, station_lock] {
        std::lock_guard guard(*station_lock);
        return *station;
    };
    const auto channel_of = [](const QJsonObject& message) {
        return message.value(QLatin1String("channel_id")).toString();
    };

    on("login", login);
    // Two lines go back in one answer, channel_joined before station_list. Joining "chn_test"
    // after a login as K1ABC yields the record of that channel, then a list with K1ABC as its one
    // station.
    on("join_channel", [channel_of, own_station](const QJsonObject& message) {
        const QString channel = channel_of(message);
        return line(QJsonObject{{"type", "channel_joined"}, {"channel", channel_record(channel)}}) +
               line(QJsonObject{{"type", "station_list"}, {"channel_id", channel},
                                {"stations", QJsonArray{own_station()}}, {"profiles", QJsonObject{}}});
    });
    on("leave_channel", [channel_of](const QJsonObject& message) {
        return line(QJsonObject{{"type", "channel_left"}, {"channel_id", channel_of(message)}});
    });
    on("ptt_start", [answers](const QJsonObject&) {
        // Held while the answer is turned into bytes, so set_ptt_answer() cannot change it
        // halfway.
        std::lock_guard guard(answers->lock);
        return line(answers->ptt_answer);
    });
    // Makes a handler with the flag fixed in it, so enabling and disabling share one reply format.
    const auto echo = [](bool enabled) {
        return [enabled](const QJsonObject&) {
            return line(QJsonObject{{"type", "echo_test_state"}, {"enabled", enabled}, {"max_seconds", 10}});
        };
    };
    on("echo_test_enable", echo(true));
    on("echo_test_disable", echo(false));
    on("user_search", [](const QJsonObject& message) {
        return line(QJsonObject{{"type", "user_search_results"},
                                {"query", message.value(QLatin1String("query"))},
                                {"results", QJsonArray{}}});
    });
    on("get_channel_management", [channel_of](const QJsonObject& message) {
        // A copy of the sample, so the shared table stays unchanged. The samples have no "type",
        // and their channel is replaced by the one asked for.
        QJsonObject state = samples().value("channel_management_state");
        state.insert("type", "channel_management_state");
        state.insert("channel_id", channel_of(message));
        return line(state);
    });
    // Builds the reply from a fresh record and the fields in this request; no update is
    // remembered. Sending just the name "Net" returns "Net" with the default description, even if
    // an earlier update changed that description. A welcome_message is present only when the
    // request has one.
    on("update_channel", [channel_of](const QJsonObject& message) {
        QJsonObject channel = channel_record(channel_of(message));
        for (const char* field : {"name", "short_description", "welcome_message"}) {
            if (message.contains(QLatin1String(field))) {
                channel.insert(QLatin1String(field), message.value(QLatin1String(field)));
            }
        }
        return line(QJsonObject{{"type", "channel_updated"}, {"channel", channel}});
    });
    on("linked_channel_stations", [](const QJsonObject& message) {
        return line(QJsonObject{{"type", "linked_channel_station_list"},
                                {"channel_id", message.value(QLatin1String("linked_channel_id"))},
                                {"stations", QJsonArray{"W1XYZ"}},
                                {"profiles", QJsonObject{}}});
    });
    // Takes the message by value because it is sent back with one change: "actor" is set from the
    // logged-in station, over any value the client sent.
    on("chat_reaction", [own_station](QJsonObject message) {
        message.insert("actor", chat_reaction_actor(own_station()));
        return line(message);
    });
    on("private_chat", [answers](const QJsonObject& message) {
        const QString target = message.value(QLatin1String("target")).toString();
        std::lock_guard guard(answers->lock);
        // A reachable target gets no answer at all, and the chat is not passed on to another
        // client. Callsigns are compared exactly, upper and lower case included.
        if (!answers->offline.contains(target)) {
            return QByteArray();
        }
        return line(QJsonObject{{"type", "private_chat_error"}, {"message", target + QStringLiteral(" is offline")}});
    });
}

}  // namespace tarvex::test
