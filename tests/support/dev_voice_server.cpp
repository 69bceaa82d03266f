/*
 * Plays the voice server over local TCP: it cuts the incoming bytes into JSON lines and answers
 * them. A line goes from read_from() to handle(), which acts on nothing but a login until the peer
 * has a station, and then to handle_signed_in() and its handlers. channels_ and friends_ work out
 * who must hear of a change, and deliver() sends it. peers_ owns the connections and by_station_
 * points at the signed-in ones, so a station must leave by_station_ before its Peer is destroyed.
 * Socket and timer signals drive the work, so an event loop must run.
 */
#include "support/dev_voice_server.h"

#include "support/dev_channel_admin.h"

#include "session/wire_senders.h"
#include "social/chat_model.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Info messages and above are on by default, so sign-ins and dropped peers show up without logging
// rules.
Q_LOGGING_CATEGORY(devserver_log, "Tarvex.DevServer", QtInfoMsg)

namespace tarvex::test {

namespace {

// JSON escapes line breaks inside strings and the compact form adds none, so the newline added
// here is the sole raw one and receivers can split on it.
QByteArray line_of(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// Reads a field leniently: a string as it is, a number as text (12 gives "12"), and a missing key,
// bool, null, array or object as an empty string. Handlers can then treat empty as "not given".
QString text_of(const QJsonObject& message, const char* key)
{
    const QJsonValue value = message.value(QLatin1String(key));
    if (value.isString()) {
        return value.toString();
    }
    return value.isDouble() ? QString::number(value.toDouble()) : QString();
}

// Fractional seconds, so 1500 ms gives 1.5; chat timestamps and the pong's server_time use this
// unit.
double now_seconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The size of a voice packet carried as strict standard Base64; -1 when it is not.
qsizetype voice_packet_size(const QJsonValue& audio)
{
    if (!audio.isString()) {
        return -1;
    }
    const QByteArray text = audio.toString().toLatin1();
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    // "QUI=" passes and decodes to 2 bytes, while "QUI" has 3 characters and gives -1. The pattern
    // wants at least one letter, so an empty string gives -1 as well.
    if (text.size() % 4 != 0 || !shape.match(QString::fromLatin1(text)).hasMatch()) {
        return -1;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded.size() : -1;
}

QString base_of(const QString& callsign)
{
    // Both badges are two characters long, which is the 2 cut off below: AB-L becomes AB, and a
    // callsign without a badge comes back whole.
    for (const char* badge : {"-L", "-R"}) {
        if (callsign.endsWith(QLatin1String(badge), Qt::CaseInsensitive)) {
            return callsign.left(callsign.size() - 2);
        }
    }
    return callsign;
}

}  // namespace

// One connection, from its acceptance until its socket has disconnected. The socket and echo timer
// callbacks hold a raw pointer to it, so it must not move in memory; peers_ keeps it behind a
// unique_ptr for that.
struct DevVoiceServer::Peer {
    QTcpSocket* socket = nullptr;
    // The start of a line whose newline has not arrived yet.
    QByteArray buffer;
    QString station;  // empty until the login is accepted
    QString account_id;
    // Set once and not cleared. From then on input is thrown away, output is skipped and the
    // sign-off is not done a second time.
    bool closing = false;
    bool too_slow = false;  // its output backed up; it is being dropped
    // Doubles as the playback flag: null means that nothing is being played.
    QTimer* echo_timer = nullptr;
    QList<QJsonObject> echo_packets;
    // Index in echo_packets of the packet that the next tick sends.
    qsizetype echo_next = 0;
};

DevVoiceServer::DevVoiceServer(DevAccounts& accounts, DevTraffic& traffic, QObject* parent)
    : QObject(parent), accounts_(accounts), traffic_(traffic), friends_(accounts)
{
    // Both helpers ask back through these lookups because who is on air is known here, in
    // by_station_.
    channels_.set_profile_lookup([this](const QString& station) { return profile_of(station); });
    friends_.set_status_lookup([this](const QString& account_id) { return account_status(account_id); });
    // A record that is turned down is logged and skipped, so it does not keep the others from
    // loading.
    for (const QJsonValue& record : accounts_.channels()) {
        if (!channels_.add_channel(record.toObject())) {
            qCWarning(devserver_log).noquote() << "Channel left out: it needs a new channel_id and a name";
        }
    }
}

DevVoiceServer::~DevVoiceServer()
{
    for (auto& [socket, peer] : peers_) {
        // Must come before abort(), which can emit disconnected; forget() would then erase from
        // peers_ in the middle of this loop.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// Binds to the loopback address. Port 0 lets the system pick a free port, which port() then
// reports; false means that the server could not listen.
bool DevVoiceServer::listen(quint16 port)
{
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &DevVoiceServer::accept_pending);
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 DevVoiceServer::port() const
{
    // There is no server_ before listen(), and the answer is then 0.
    return server_ ? server_->serverPort() : 0;
}

QStringList DevVoiceServer::stations() const
{
    QStringList out;
    for (const auto& [station, peer] : by_station_) {
        out.append(station);
    }
    return out;
}

void DevVoiceServer::accept_pending()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied
    // here.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Voice lines are small and due at once: no waiting to coalesce them.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto peer = std::make_unique<Peer>();
        peer->socket = socket;
        Peer* raw = peer.get();
        // Entered in the map before the signals are connected, so their handlers find the peer.
        // The move hands over ownership without moving the Peer itself, so raw stays valid.
        peers_.emplace(socket, std::move(peer));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { read_from(*raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        traffic_.notify();
    }
}

void DevVoiceServer::read_from(Peer& peer)
{
    if (peer.closing) {
        // Input is still drained, unread, while the last output of a closing peer goes out.
        peer.socket->readAll();
        return;
    }
    // The bytes kept from last time hold no newline, so the search starts at the new ones. With
    // "ab" kept and "c", a newline and "de" arriving, it starts at 2, finds the newline at 3,
    // takes "abc" as a line and keeps "de".
    const qsizetype scanned_from = peer.buffer.size();
    peer.buffer.append(peer.socket->readAll());
    qsizetype start = 0;
    qsizetype newline = peer.buffer.indexOf('\n', scanned_from);
    QList<QByteArray> lines;
    while (newline >= 0) {
        lines.append(peer.buffer.mid(start, newline - start));
        start = newline + 1;
        newline = peer.buffer.indexOf('\n', start);
    }
    peer.buffer.remove(0, start);
    // Measures the unfinished rest after the complete lines are taken out, so a peer that sends no
    // newline cannot make the buffer grow without end.
    if (peer.buffer.size() > MAX_MESSAGE_BYTES) {
        send(peer, typed("error", {{"message", "Message too large"}}));
        close_peer(peer);
        return;
    }
    // Held apart from the peer because handling a line can destroy it: closing may emit
    // disconnected at once, and forget() then erases the entry.
    QTcpSocket* const socket = peer.socket;
    for (const QByteArray& bytes : lines) {
        // A line may have closed this peer (a takeover, a refused login).
        if (peers_.find(socket) == peers_.end() || peer.closing) {
            return;
        }
        if (bytes.trimmed().isEmpty()) {
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        // Broken JSON, or JSON that is not an object, costs the peer an error but not the
        // connection; the lines after it are still handled.
        if (!doc.isObject()) {
            send(peer, typed("error", {{"message", "Invalid message"}}));
            continue;
        }
        handle(peer, doc.object());
    }
}

void DevVoiceServer::handle(Peer& peer, const QJsonObject& message)
{
    const QString type = text_of(message, "type");
    // A login is filed under the station it names, accepted or not.
    traffic_.record_line(peer.station.isEmpty() && type == QLatin1String("login")
                             ? text_of(message, "station").trimmed().toUpper()
                             : peer.station,
                         message);
    if (peer.station.isEmpty()) {
        if (type == QLatin1String("login")) {
            handle_login(peer, message);
        }
        // Nothing else is answered before the login.
        return;
    }
    handle_signed_in(peer, type, message);
}

// Signs a peer in after three checks: a valid ticket, a ticket issued for the station named, and a
// station that is free or may be taken over. The peer has no station until they are passed, so a
// refused one is not announced to others.
void DevVoiceServer::handle_login(Peer& peer, const QJsonObject& message)
{
    const QString station = text_of(message, "station").trimmed().toUpper();
    const std::optional<DevTicket> ticket = accounts_.redeem_ticket(text_of(message, "login_ticket"));
    // The reason must be sent before the close, because send_line() drops lines for a closing
    // peer.
    auto refuse = [this, &peer](const QString& why) {
        send(peer, typed("error", {{"message", why}}));
        close_peer(peer);
    };
    if (!ticket) {
        qCInfo(devserver_log).noquote() << "Login of" << station << "refused: no valid ticket";
        refuse(DEV_BAD_TICKET_TEXT);
        return;
    }
    if (ticket->station != station) {
        refuse(QStringLiteral("Login rejected: the ticket was issued for another station."));
        return;
    }
    if (Peer* earlier = peer_of(station)) {
        // Taking over needs a JSON true; a missing field or a value of another type counts as
        // false.
        if (!message.value(QLatin1String("takeover_existing_session")).toBool()) {
            refuse(DEV_STATION_ACTIVE_TEXT);
            return;
        }
        send(*earlier, typed("session_replaced", {{"message", DEV_SESSION_REPLACED_TEXT}}));
        // Must come before by_station_ gets the new peer. close_peer() signs a station off just
        // while by_station_ still points at the peer being closed, so in the other order the old
        // session would keep its place in the channels.
        close_peer(*earlier);
    }
    peer.station = station;
    peer.account_id = ticket->account_id;
    // From here on the station is on air for deliver() and the status lookup, so this must come
    // before presence_changed() below.
    by_station_[station] = &peer;

    const DevAccount* account = accounts_.account_by_id(peer.account_id);
    const DevIdentity* identity = account ? account->identity(station) : nullptr;
    // A copy, so the defaults filled in below reach the client without being stored in the
    // account.
    QJsonObject preferences = account ? account->preferences : QJsonObject();
    // A new account finds the two system channels on its dashboard.
    if (!preferences.contains(QLatin1String("dashboard_channel_ids"))) {
        preferences.insert(QStringLiteral("dashboard_channel_ids"), QJsonArray{WORLDWIDE_CHANNEL_ID, AUDIO_TEST_CHANNEL_ID});
    }
    if (!preferences.contains(QLatin1String("favorite_channel_ids"))) {
        preferences.insert(QStringLiteral("favorite_channel_ids"), QJsonArray{});
    }
    send(peer, typed("login_ok", {{"station", station},
                                  {"station_role", identity ? identity->role : QStringLiteral("user")},
                                  {"display_name", identity ? identity->display_name : QString()},
                                  {"network_role", "user"},
                                  {"client_preferences", preferences}}));
    send(peer, channels_.channel_list_message());
    send(peer, channels_.channel_counts_message());
    // The client takes its preferences from this message, not from the first login_ok.
    send(peer, typed("client_preferences", {{"preferences", preferences}}));
    send(peer, friends_.state_of(peer.account_id));
    deliver(friends_.presence_changed(peer.account_id));
    qCInfo(devserver_log).noquote() << "Station" << station << "signed in";
}

void DevVoiceServer::handle_signed_in(Peer& peer, const QString& type, const QJsonObject& message)
{
    const QString& station = peer.station;
    if (type == QLatin1String("ping")) {
        // The id goes back unchanged, whatever its JSON type, so the client can match the pong to
        // its ping.
        send(peer, typed("pong", {{"id", message.value(QLatin1String("id"))}, {"server_time", now_seconds()}}));
    } else if (type == QLatin1String("voice")) {
        handle_voice(peer, message);
    } else if (type == QLatin1String("join_channel")) {
        QString error;
        const QString channel_id = text_of(message, "channel_id");
        const DevOutcome outcome = channels_.join(station, channel_id, &error);
        // The error text decides: when it is set, nothing is delivered and the last channel stays
        // as it was.
        if (!error.isEmpty()) {
            send(peer, typed("error", {{"message", error}}));
            return;
        }
        qCInfo(devserver_log).noquote() << "Station" << station << "joined" << channel_id;
        // Each identity's last channel, which a client rejoins after it signs in again.
        if (DevAccount* account = accounts_.account_by_id(peer.account_id)) {
            // Read, changed and written back whole, so the entries of the account's other
            // identities survive. The first time, toObject() gives an empty object to start from.
            QJsonObject last = account->preferences.value(QLatin1String("last_channel_ids")).toObject();
            last.insert(station, channel_id);
            account->preferences.insert(QStringLiteral("last_channel_ids"), last);
        }
        deliver(outcome);
    } else if (type == QLatin1String("leave_channel")) {
        if (peer.echo_timer && text_of(message, "channel_id") == AUDIO_TEST_CHANNEL_ID) {
            finish_echo_playback(peer);
        }
        deliver(channels_.leave(station, text_of(message, "channel_id")));
    } else if (type == QLatin1String("ptt_start")) {
        const QString channel_id = channel_or_current(peer, message);
        // Talking again in the audio test channel cuts a running playback short, and its end
        // message goes out before the answers to ptt_start.
        if (channel_id == AUDIO_TEST_CHANNEL_ID && peer.echo_timer) {
            finish_echo_playback(peer);
        }
        deliver(channels_.ptt_start(station, channel_id));
    } else if (type == QLatin1String("ptt_stop")) {
        deliver(channels_.ptt_stop(station, channel_or_current(peer, message)));
    } else if (type == QLatin1String("echo_test_enable") || type == QLatin1String("echo_test_disable")) {
        const bool enabled = type == QLatin1String("echo_test_enable");
        channels_.set_echo_enabled(station, enabled);
        send(peer, typed("echo_test_state", {{"enabled", enabled}, {"max_seconds", ECHO_TEST_MAX_SECONDS}}));
    } else if (type == QLatin1String("chat")) {
        handle_chat(peer, message);
    } else if (type == QLatin1String("private_chat")) {
        handle_private_chat(peer, message);
    } else if (type == QLatin1String("chat_reaction")) {
        handle_chat_reaction(peer, message);
    } else if (type == QLatin1String("presence_update")) {
        handle_presence(peer, message);
    } else if (type == QLatin1String("update_client_preferences")) {
        handle_preferences(peer, message);
    } else if (type == QLatin1String("user_search") || type.startsWith(QLatin1String("friend_"))) {
        // Takes in unknown types that begin with friend_ too; handle_friends() answers those with
        // the same unsupported error as below.
        handle_friends(peer, type, message);
    } else if (type == QLatin1String("get_channel_management") || type == QLatin1String("update_channel")) {
        handle_channel_admin(peer, type, message);
    } else if (type == QLatin1String("disconnect")) {
        close_peer(peer);
    } else {
        send(peer, typed("error", {{"message", QStringLiteral("Unsupported message type: ") + type}}));
    }
}

QString DevVoiceServer::channel_or_current(const Peer& peer, const QJsonObject& message) const
{
    // A client may leave channel_id out, and the channel its station is in then stands in for it.
    const QString channel_id = text_of(message, "channel_id");
    return channel_id.isEmpty() ? channels_.channel_of(peer.station) : channel_id;
}

void DevVoiceServer::handle_voice(Peer& peer, const QJsonObject& message)
{
    const qsizetype size = voice_packet_size(message.value(QLatin1String("audio")));
    // The size is that of the decoded packet, from 1 up to and including MAX_VOICE_PACKET_BYTES.
    // Anything else, the -1 for bad Base64 included, is dropped without an answer.
    if (size < 1 || size > MAX_VOICE_PACKET_BYTES) {
        return;
    }
    const QString channel_id = channel_or_current(peer, message);
    const QString codec = text_of(message, "codec");
    // The station is taken from the signed-in peer and not from the message, so a client cannot
    // speak under another name. Sequence and audio pass through unchanged.
    const QJsonObject voice = typed("voice", {{"station", peer.station},
                                              {"sequence", message.value(QLatin1String("sequence"))},
                                              {"codec", codec.isEmpty() ? VOICE_CODEC_OPUS : codec},
                                              {"channel_id", channel_id},
                                              {"audio", message.value(QLatin1String("audio"))}});
    const QStringList targets = channels_.voice_targets(peer.station, channel_id, voice);
    if (targets.isEmpty()) {
        return;
    }
    // Called once for a packet that has targets, before it is sent. The number counts targets,
    // whether or not a peer is found for them below.
    if (relay_observer_) {
        relay_observer_(voice, static_cast<int>(targets.size()));
    }
    // Encoded once, because the receivers all get the same bytes.
    const QByteArray line = line_of(voice);
    for (const QString& target : targets) {
        if (Peer* receiver = peer_of(target)) {
            send_line(*receiver, line);
        }
    }
}

void DevVoiceServer::handle_chat(Peer& peer, const QJsonObject& message)
{
    // Trimmed before both checks, so a text of spaces is ignored and outer spaces do not count
    // towards the limit. A text of exactly MAX_CHAT_LENGTH passes.
    const QString text = text_of(message, "text").trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (code_point_count(text) > MAX_CHAT_LENGTH) {
        send(peer, typed("error", {{"message", chat_length_limit_text()}}));
        return;
    }
    const QString channel_id = channel_or_current(peer, message);
    QString message_id = text_of(message, "message_id");
    // An id chosen by the client is kept, so that sender and receivers know the message by the
    // same one.
    if (message_id.isEmpty()) {
        message_id = new_message_id();
    }
    const QJsonObject chat = typed("chat", {{"station", peer.station},
                                            {"text", text},
                                            {"timestamp", now_seconds()},
                                            {"channel_id", channel_id},
                                            {"message_id", message_id}});
    // The sender shows its own line already.
    for (const QString& member : channels_.chat_targets(peer.station, channel_id)) {
        if (member != peer.station) {
            if (Peer* receiver = peer_of(member)) {
                send(*receiver, chat);
            }
        }
    }
}

void DevVoiceServer::handle_private_chat(Peer& peer, const QJsonObject& message)
{
    const QString target = text_of(message, "target").trimmed().toUpper();
    const QString text = text_of(message, "text").trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (code_point_count(text) > MAX_CHAT_LENGTH) {
        send(peer, typed("error", {{"message", chat_length_limit_text()}}));
        return;
    }
    Peer* receiver = peer_of(target);
    // With AB as target and just AB-L signed in, the direct lookup finds nothing; the account
    // whose callsign is AB is then found, and the message goes to its AB-L connection.
    if (!receiver) {
        // Friends write to the personal callsign; the account may be on air as -L or -R.
        for (const DevAccount& account : accounts_.accounts()) {
            if (account.callsign != target) {
                continue;
            }
            for (const DevIdentity& identity : account.identities) {
                Peer* signed_in = peer_of(identity.callsign);
                // The account must match too, since the station could be held by a peer of another
                // account. The first identity found on air gets the message.
                if (signed_in && signed_in->account_id == account.account_id) {
                    receiver = signed_in;
                    break;
                }
            }
        }
    }
    if (!receiver) {
        send(peer, typed("private_chat_error", {{"message", target + QStringLiteral(" is not online.")}}));
        return;
    }
    QString message_id = text_of(message, "message_id");
    if (message_id.isEmpty()) {
        message_id = new_message_id();
    }
    // The target stays the callsign that was written to, even when a -L or -R identity receives
    // the message.
    send(*receiver, typed("private_chat", {{"station", peer.station},
                                           {"target", target},
                                           {"text", text},
                                           {"timestamp", now_seconds()},
                                           {"message_id", message_id}}));
}

void DevVoiceServer::handle_chat_reaction(Peer& peer, const QJsonObject& message)
{
    // Relayed whole, with fields this code does not look at, but the actor is overwritten with one
    // worked out from the signed-in station.
    QJsonObject reaction = message;
    // Named as the client names itself, so a -L or -R identity can take its reaction back.
    reaction.insert(QStringLiteral("actor"), chat_reaction_actor(peer.station));
    QStringList targets;
    // A private reaction goes to both ends, the sender included. Otherwise the sender's current
    // channel decides, whatever channel_id the message carries.
    if (message.value(QLatin1String("private")).toBool()) {
        targets = {peer.station, text_of(message, "target").trimmed().toUpper()};
    } else {
        targets = channels_.chat_targets(peer.station, channels_.channel_of(peer.station));
    }
    for (const QString& target : targets) {
        if (Peer* receiver = peer_of(target)) {
            send(*receiver, reaction);
        }
    }
}

void DevVoiceServer::handle_presence(Peer& peer, const QJsonObject& message)
{
    DevAccount* account = accounts_.account_by_id(peer.account_id);
    DevIdentity* identity = account ? account->identity(peer.station) : nullptr;
    if (!identity) {
        return;
    }
    const QString type = text_of(message, "station_type").trimmed().toLower();
    const QString status = text_of(message, "status").trimmed().toLower();
    // An empty or missing field means no change, so a client can send the type or the status
    // alone.
    if (!type.isEmpty()) {
        identity->station_type = type;
    }
    if (!status.isEmpty()) {
        identity->status = status;
    }
    // profile_of() and account_status() read the identity, so both announcements must follow the
    // changes above.
    deliver(channels_.refresh_station_list(peer.station));
    deliver(friends_.presence_changed(peer.account_id));
}

void DevVoiceServer::handle_friends(Peer& peer, const QString& type, const QJsonObject& message)
{
    if (type == QLatin1String("user_search")) {
        send(peer, friends_.search(peer.account_id, text_of(message, "query")));
    } else if (type == QLatin1String("friend_request")) {
        deliver(friends_.request(peer.account_id, text_of(message, "callsign")));
    } else if (type == QLatin1String("friend_response")) {
        // An accepted field that is missing or not a bool is passed on as false.
        deliver(friends_.respond(peer.account_id, text_of(message, "request_id").trimmed(),
                                 message.value(QLatin1String("accepted")).toBool()));
    } else if (type == QLatin1String("friend_remove")) {
        deliver(friends_.remove(peer.account_id, text_of(message, "callsign")));
    } else {
        send(peer, typed("error", {{"message", QStringLiteral("Unsupported message type: ") + type}}));
    }
}

// Finds the channel and the asking account's role in it. On failure it has already answered the
// peer and returns null, so the caller just stops. The role goes by the account's personal
// callsign, so an owner signed in as AB-L can manage the channels of AB.
DevChannel* DevVoiceServer::managed_channel(Peer& peer, const QString& action, const QString& channel_id, QString* role)
{
    const DevAccount* account = accounts_.account_by_id(peer.account_id);
    DevChannel* channel = channels_.find_mutable(channel_id);
    if (!channel) {
        send(peer, typed("channel_action_error", {{"action", action}, {"message", "Channel not found"}}));
        return nullptr;
    }
    *role = account ? channel->role_of(account->callsign) : QString();
    if (role->isEmpty()) {
        send(peer, typed("channel_action_error",
                         {{"action", action}, {"message", "Channel owner or admin permission is required."}}));
        return nullptr;
    }
    return channel;
}

void DevVoiceServer::handle_channel_admin(Peer& peer, const QString& type, const QJsonObject& message)
{
    QString role;
    DevChannel* channel = managed_channel(peer, type, text_of(message, "channel_id").trimmed(), &role);
    if (!channel) {
        return;
    }
    if (type == QLatin1String("get_channel_management")) {
        send(peer, dev_management_state(*channel, accounts_, role));
        return;
    }
    const QString refusal = dev_update_channel(*channel, message);
    // An empty refusal means that the change was made. Otherwise the editor gets the reason and
    // the other members hear nothing.
    if (!refusal.isEmpty()) {
        send(peer, typed("channel_action_error", {{"action", type}, {"message", refusal}}));
        return;
    }
    qCInfo(devserver_log).noquote() << "Station" << peer.station << "saved channel" << channel->channel_id;
    send(peer, typed("channel_updated", {{"channel", channels_.record(*channel)}}));
    // The channel's other members see the change at once: a fresh channel list, which a
    // client applies quietly (channel_updated answers the editor with a message box).
    const QByteArray list = line_of(channels_.channel_list_message());
    for (const QString& member : channel->members) {
        const auto found = by_station_.find(member);
        // Leaves out the connection that made the change, which has had its channel_updated, and
        // members who are not signed in.
        if (found != by_station_.end() && found->second != &peer) {
            send_line(*found->second, list);
        }
    }
}

void DevVoiceServer::handle_preferences(Peer& peer, const QJsonObject& message)
{
    DevAccount* account = accounts_.account_by_id(peer.account_id);
    if (!account) {
        return;
    }
    // Merges by top-level key: a key in the message replaces its old value whole, and the others
    // stay. A message with just favorite_channel_ids leaves dashboard_channel_ids alone. The type
    // is skipped because it names the message and is no preference.
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (it.key() != QLatin1String("type")) {
            account->preferences.insert(it.key(), it.value());
        }
    }
}

QJsonObject DevVoiceServer::profile_of(const QString& station) const
{
    const Peer* peer = peer_of(station);
    const DevAccount* account = peer ? accounts_.account_by_id(peer->account_id) : nullptr;
    const DevIdentity* identity = account ? account->identity(station) : nullptr;
    // With no signed-in identity there are just the names to give, the base worked out from the
    // callsign itself: AB-L gives AB.
    if (!identity) {
        return QJsonObject{{"callsign", station}, {"base_callsign", base_of(station)}};
    }
    return QJsonObject{{"callsign", station},
                       {"base_callsign", account->callsign},
                       {"display_name", identity->display_name},
                       {"public_email", identity->public_email},
                       {"station_type", identity->station_type},
                       {"status", identity->status},
                       {"country", identity->country},
                       {"location", identity->city_state},
                       {"network_role", "user"},
                       {"channel_role", ""},
                       {"transmit_muted", false}};
}

void DevVoiceServer::send(Peer& peer, const QJsonObject& message)
{
    send_line(peer, line_of(message));
}

void DevVoiceServer::send_line(Peer& peer, const QByteArray& line)
{
    // too_slow works from the moment it is set, so no more is queued while the drop below is still
    // waiting its turn.
    if (peer.closing || peer.too_slow) {
        return;
    }
    peer.socket->write(line);
    // write() queues what the socket cannot take yet, so the bytes still waiting show how far the
    // receiver is behind.
    if (peer.socket->bytesToWrite() > max_pending_output_) {
        qCInfo(devserver_log).noquote() << "Dropping" << peer.station << ": it does not keep up with its output";
        peer.too_slow = true;
        // Not here: the caller may be walking the list of stations.
        QTcpSocket* const socket = peer.socket;
        QTimer::singleShot(0, this, [this, socket] {
            // Looked up again because the peer may have gone before this runs.
            const auto found = peers_.find(socket);
            if (found != peers_.end()) {
                close_peer(*found->second);
                // Throws the backlog away; the disconnectFromHost() in close_peer() would wait for
                // it to be written.
                socket->abort();
            }
        });
    }
}

// Sends the messages first, then starts the echo, and sends the counts last. A station without a
// connection, such as one that has just been dropped, is passed over.
void DevVoiceServer::deliver(const DevOutcome& outcome)
{
    for (const DevDelivery& delivery : outcome.deliveries) {
        if (Peer* peer = peer_of(delivery.station)) {
            send(*peer, delivery.message);
        }
    }
    if (!outcome.echo_station.isEmpty()) {
        if (Peer* peer = peer_of(outcome.echo_station)) {
            start_echo_playback(*peer, outcome.echo_packets);
        }
    }
    if (outcome.counts_changed) {
        broadcast_counts();
    }
}

void DevVoiceServer::deliver(const QList<DevAccountDelivery>& deliveries)
{
    for (const DevAccountDelivery& delivery : deliveries) {
        const QByteArray line = line_of(delivery.message);
        // Walks the stations instead of stopping at a match, because an account can be on air
        // under several identities and they all get the message.
        for (const auto& [station, peer] : by_station_) {
            if (peer->account_id == delivery.account_id) {
                send_line(*peer, line);
            }
        }
    }
}

QString DevVoiceServer::account_status(const QString& account_id) const
{
    const DevAccount* account = accounts_.account_by_id(account_id);
    if (!account) {
        return QStringLiteral("offline");
    }
    // The personal station speaks for the account; else any of its identities on air.
    QString status;
    for (const DevIdentity& identity : account->identities) {
        const Peer* peer = peer_of(identity.callsign);
        // The first identity on air sets the status and the personal one overrides it, in
        // whichever order they are stored: AB-L "away" followed by AB "online" gives "online".
        if (peer && peer->account_id == account_id && (status.isEmpty() || identity.callsign == account->callsign)) {
            status = identity.status;
        }
    }
    return status.isEmpty() ? QStringLiteral("offline") : status;
}

void DevVoiceServer::broadcast_counts()
{
    const QByteArray line = line_of(channels_.channel_counts_message());
    for (const auto& [station, peer] : by_station_) {
        send_line(*peer, line);
    }
}

void DevVoiceServer::start_echo_playback(Peer& peer, const QList<QJsonObject>& packets)
{
    // Ends a running playback first, so the client gets its end message before the new start and
    // no second timer sends to the same peer.
    finish_echo_playback(peer);
    send(peer, typed("echo_test_playback_start", {{"packet_count", static_cast<int>(packets.size())}}));
    // An empty recording still gets a start with a count of 0 and an end, so a client waiting for
    // the end is not left hanging.
    if (packets.isEmpty()) {
        send(peer, typed("echo_test_playback_end"));
        return;
    }
    peer.echo_packets = packets;
    peer.echo_next = 0;
    peer.echo_timer = new QTimer(this);
    peer.echo_timer->setTimerType(Qt::PreciseTimer);
    Peer* raw = &peer;
    connect(peer.echo_timer, &QTimer::timeout, this, [this, raw] { echo_tick(*raw); });
    // The first packet leaves one interval after the start message.
    peer.echo_timer->start(echo_interval_ms_);
}

void DevVoiceServer::echo_tick(Peer& peer)
{
    if (peer.echo_next < peer.echo_packets.size()) {
        send(peer, peer.echo_packets.at(peer.echo_next++));
    }
    // Checked right after sending, so the end message goes out in the same tick as the last
    // packet: three packets take three ticks.
    if (peer.echo_next >= peer.echo_packets.size()) {
        finish_echo_playback(peer);
    }
}

void DevVoiceServer::finish_echo_playback(Peer& peer)
{
    if (!peer.echo_timer) {
        return;
    }
    peer.echo_timer->stop();
    // Deleted later because echo_tick() can call this from inside the timer's own timeout signal.
    peer.echo_timer->deleteLater();
    peer.echo_timer = nullptr;
    peer.echo_packets.clear();
    send(peer, typed("echo_test_playback_end"));
}

// Closes from this side and signs the station off; a second call does nothing. The timer is taken
// down here without finish_echo_playback(), since a closing peer gets no end message.
void DevVoiceServer::close_peer(Peer& peer)
{
    if (peer.closing) {
        return;
    }
    peer.closing = true;
    if (peer.echo_timer) {
        peer.echo_timer->stop();
        peer.echo_timer->deleteLater();
        peer.echo_timer = nullptr;
    }
    // The station is gone for everyone else at once, even while its socket drains.
    if (!peer.station.isEmpty() && peer_of(peer.station) == &peer) {
        // Erased before the deliveries, so that account_status() no longer counts this station and
        // news of its leaving is not sent to it.
        by_station_.erase(peer.station);
        deliver(channels_.drop(peer.station));
        deliver(friends_.presence_changed(peer.account_id));
    }
    // Output already queued is still written before the connection closes, which is how a refusal
    // reaches the client. It stands last because it may emit disconnected at once and so destroy
    // the peer.
    peer.socket->disconnectFromHost();
}

void DevVoiceServer::cut(const QString& station)
{
    // Stations are stored in upper case at login, so the name is raised to match.
    if (Peer* peer = peer_of(station.toUpper())) {
        // Saved because close_peer() may destroy the peer. The socket outlives that, as forget()
        // deletes it later, so abort() can still be called to cut off output that is waiting.
        QTcpSocket* socket = peer->socket;
        close_peer(*peer);
        socket->abort();
    }
}

// Last step for a connection, run by the socket's disconnected signal: it destroys the Peer, so no
// pointer to it may be used afterwards.
void DevVoiceServer::forget(QTcpSocket* socket)
{
    const auto found = peers_.find(socket);
    if (found == peers_.end()) {
        return;
    }
    Peer& peer = *found->second;
    // A peer closed from this side has been signed off by close_peer(); this does the same for a
    // connection that went away by itself.
    if (!peer.closing) {
        peer.closing = true;
        if (peer.echo_timer) {
            peer.echo_timer->deleteLater();
            peer.echo_timer = nullptr;
        }
        if (!peer.station.isEmpty() && peer_of(peer.station) == &peer) {
            qCInfo(devserver_log).noquote() << "Station" << peer.station << "went away";
            by_station_.erase(peer.station);
            deliver(channels_.drop(peer.station));
            deliver(friends_.presence_changed(peer.account_id));
        }
    }
    peers_.erase(found);
    // Deleted later because this runs inside the socket's own signal.
    socket->deleteLater();
    // Comes after the removal, so a test woken by it finds the connection gone.
    traffic_.notify();
}

// Null means that the station is not on air. The lookup is exact, so callers pass the name in
// upper case, as it was stored at login.
DevVoiceServer::Peer* DevVoiceServer::peer_of(const QString& station) const
{
    const auto found = by_station_.find(station);
    return found == by_station_.end() ? nullptr : found->second;
}

}  // namespace tarvex::test
