#pragma once
// One TarvexClient signed in to the development server the way the program does it:
// POST /auth/login for the session token, then the client's own ticket request and
// login. Events are collected on the test's thread; waits look at everything
// collected so far.

#include "session/wire_client.h"
#include "support/dev_server.h"

#include <QJsonObject>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tarvex::test {

class DevClient {
public:
    using Match = std::function<bool(const QVariantMap& data)>;

    // Short read waits, so a disconnect or a cut is seen at once.
    static WireTimings quick_timings();

    // Points DEFAULT_PUBLIC_API_URL at the server (every client of a test shares it).
    DevClient(const DevServerThread& server, const QString& account, const QString& station = QString(),
              WireTimings timings = quick_timings());
    // Disconnects and waits for the worker, so no thread outlives the test.
    ~DevClient();
    DevClient(const DevClient&) = delete;
    DevClient& operator=(const DevClient&) = delete;

    // The web API sign-in; false when refused.
    bool sign_in(const QString& password = DevServerThread::TEST_PASSWORD);
    // Connects and waits for `connected`.
    bool connect_station(bool takeover = false);
    // sign_in() and connect_station().
    bool start();
    // join_channel and wait for channel_joined of that channel.
    bool join(const QString& channel_id);

    // Moves what is queued into events().
    void collect();
    // Waits until `count` events of this type (matching, when a match is given) have
    // arrived in all.
    bool wait_for(const QString& type, int count = 1, const Match& match = Match(), int timeout_ms = 5000);
    QList<QVariantMap> data_of(const QString& type, const Match& match = Match());
    int count_of(const QString& type, const Match& match = Match()) { return static_cast<int>(data_of(type, match).size()); }
    const QList<ClientEvent>& events() const { return events_; }
    void clear_events() { events_.clear(); }

    // The worker has ended (after a cut or a refusal).
    bool wait_for_worker_end(int timeout_ms = 5000);

    const QString& station() const { return station_; }
    const QString& session_token() const { return session_token_; }
    TarvexClient& wire() { return *client_; }
    const std::shared_ptr<EventQueue>& queue() const { return queue_; }

    // Matches on a text field of an event's record.
    static Match field_is(const QString& key, const QVariant& value);

private:
    const DevServerThread& server_;
    QString account_;
    QString station_;
    QString session_token_;
    std::shared_ptr<EventQueue> queue_ = std::make_shared<EventQueue>();
    std::unique_ptr<TarvexClient> client_;
    QList<ClientEvent> events_;
};

}  // namespace tarvex::test
