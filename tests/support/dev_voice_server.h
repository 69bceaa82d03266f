#pragma once
// The development server's voice server: newline-delimited JSON over TCP on loopback.
// It checks the one-time ticket of each login, answers pings, keeps the channels and
// their floors (DevChannels), relays voice and chat to the other members, and plays a
// station's own transmission back on the Audio Test channel. It keeps friendships and
// answers the user search (DevFriends), and lets the owner and admins of a channel
// open its management state and save its details. Everything runs on the
// thread that owns it, driven by its event loop.

#include "session/constants.h"
#include "support/dev_accounts.h"
#include "support/dev_channels.h"
#include "support/dev_friends.h"
#include "support/dev_traffic.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace tarvex::test {

inline const QString DEV_BAD_TICKET_TEXT = QStringLiteral("Invalid or expired login ticket");
inline const QString DEV_STATION_ACTIVE_TEXT = QStringLiteral("Station identity already active on another device.");
inline const QString DEV_SESSION_REPLACED_TEXT = QStringLiteral("This account signed in on another computer.");

class DevVoiceServer : public QObject {
    Q_OBJECT
public:
    // A peer whose unsent output grows past this is too slow to keep up and is dropped.
    static constexpr qint64 MAX_PENDING_OUTPUT_BYTES = 16 * 1024 * 1024;

    // Called on the server's thread just before a voice packet is relayed.
    using RelayObserver = std::function<void(const QJsonObject& voice, int receivers)>;

    DevVoiceServer(DevAccounts& accounts, DevTraffic& traffic, QObject* parent = nullptr);
    ~DevVoiceServer() override;

    // 127.0.0.1 only; 0 picks a free port.
    bool listen(quint16 port = 0);
    quint16 port() const;

    void set_relay_observer(RelayObserver observer) { relay_observer_ = std::move(observer); }
    // Tests lower the limit on a peer's unsent output.
    void set_max_pending_output_bytes(qint64 bytes) { max_pending_output_ = bytes; }
    // The pace of the echo playback (one packet per tick).
    void set_echo_interval_ms(int ms) { echo_interval_ms_ = ms; }
    // Drops the station's connection at once, as a broken network would.
    void cut(const QString& station);
    // Signed-in stations.
    QStringList stations() const;
    const DevChannels& channels() const { return channels_; }
    const DevFriends& friends() const { return friends_; }

private:
    struct Peer;

    void accept_pending();
    void read_from(Peer& peer);
    void handle(Peer& peer, const QJsonObject& message);
    void handle_login(Peer& peer, const QJsonObject& message);
    void handle_signed_in(Peer& peer, const QString& type, const QJsonObject& message);
    void handle_voice(Peer& peer, const QJsonObject& message);
    void handle_chat(Peer& peer, const QJsonObject& message);
    void handle_private_chat(Peer& peer, const QJsonObject& message);
    void handle_chat_reaction(Peer& peer, const QJsonObject& message);
    void handle_presence(Peer& peer, const QJsonObject& message);
    void handle_preferences(Peer& peer, const QJsonObject& message);
    void handle_friends(Peer& peer, const QString& type, const QJsonObject& message);
    void handle_channel_admin(Peer& peer, const QString& type, const QJsonObject& message);
    // The channel the peer's account owns or administers; otherwise a channel_action_error
    // for `action` is sent and nullptr returned.
    DevChannel* managed_channel(Peer& peer, const QString& action, const QString& channel_id, QString* role);

    void send(Peer& peer, const QJsonObject& message);
    void send_line(Peer& peer, const QByteArray& line);
    void deliver(const DevOutcome& outcome);
    void deliver(const QList<DevAccountDelivery>& deliveries);
    // "available" or "busy" while a station of the account is signed in, else "offline".
    QString account_status(const QString& account_id) const;
    void broadcast_counts();
    void start_echo_playback(Peer& peer, const QList<QJsonObject>& packets);
    void echo_tick(Peer& peer);
    void finish_echo_playback(Peer& peer);
    // Writes what is queued, closes the connection and forgets the peer later.
    void close_peer(Peer& peer);
    void forget(QTcpSocket* socket);
    Peer* peer_of(const QString& station) const;
    QJsonObject profile_of(const QString& station) const;
    QString channel_or_current(const Peer& peer, const QJsonObject& message) const;

    DevAccounts& accounts_;
    DevTraffic& traffic_;
    DevChannels channels_;
    DevFriends friends_;
    QTcpServer* server_ = nullptr;
    std::map<QTcpSocket*, std::unique_ptr<Peer>> peers_;
    std::map<QString, Peer*> by_station_;
    RelayObserver relay_observer_;
    int echo_interval_ms_ = OPUS_FRAME_MS;
    qint64 max_pending_output_ = MAX_PENDING_OUTPUT_BYTES;
};

}  // namespace tarvex::test
