#pragma once
// A TarvexClient wired to a fake voice server and a fake ticket endpoint, with a
// hand-moved clock and short intervals, plus helpers to wait for its events.

#include "session/wire_client.h"
#include "support/fake_clock.h"
#include "support/fake_voice_server.h"
#include "support/fake_web_api.h"
#include "support/log_capture.h"
#include "support/server_thread.h"

#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace tarvex::test {

// Whether any captured log line contains the text.
bool log_contains(const LogCapture& log, const QString& text);

class WireHarness {
public:
    // Short real-time intervals; the login wait and the heartbeat run on `clock`.
    static WireTimings fast_timings();

    explicit WireHarness(WireTimings timings = fast_timings());
    // Disconnects and waits for the worker, so no thread outlives the test.
    ~WireHarness();

    // The ticket endpoint answers {"login_ticket": TICKET} unless re-routed.
    static inline const QString TICKET = QStringLiteral("ticket-7f3a");
    static inline const QString STATION = QStringLiteral("N0CALL");
    static inline const QString TOKEN = QStringLiteral("session-token-1");
    static inline const QString DEVICE_ID = QStringLiteral("0123456789abcdef0123456789abcdef");

    bool start(bool takeover = false);
    // start() and wait for `connected`.
    bool login();

    // Moves every queued event into events(); waits for one of this type first.
    bool wait_for_event(const QString& type, int timeout_ms = 5000);
    // Waits until the worker has ended, then collects what is queued.
    bool wait_for_worker_end(int timeout_ms = 5000);
    void collect();

    const QList<ClientEvent>& events() const { return events_; }
    // Event types in order, leaving out `latency`, which the heartbeat adds at will.
    QStringList types() const;
    QVariant data_of(const QString& type) const;  // of the last such event
    int count_of(const QString& type) const;

    // The web API fake runs on a thread of its own (the test thread blocks while the
    // client works); every use of it goes through here, on that thread.
    void with_api(const std::function<void(FakeWebApi&)>& use);
    void route_ticket(const FakeWebApi::Response& response);
    QList<FakeWebApi::Request> ticket_requests();
    bool wait_for_ticket_requests(int how_many = 1, int timeout_ms = 5000);

    FakeVoiceServer voice;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>();
    std::unique_ptr<TarvexClient> client;

private:
    ServerThread api_thread_;
    FakeWebApi* api_ = nullptr;  // made and deleted on api_thread_
    QString saved_api_url_;
    QList<ClientEvent> events_;
};

}  // namespace tarvex::test

namespace tarvex {

namespace test {

// Swaps the client's live socket for one whose writes fail at once while reads wait
// quietly, as when the kernel reports a broken connection on the next write. The
// server side never learns of it, so no read failure can come first.
class BrokenWrites {
public:
    explicit BrokenWrites(const TarvexClient& client);
    ~BrokenWrites();
    BrokenWrites(const BrokenWrites&) = delete;
    BrokenWrites& operator=(const BrokenWrites&) = delete;
    bool ok() const { return peer_fd_ >= 0; }

private:
    int peer_fd_ = -1;
};

}  // namespace test

// Reaches into a client for the few checks that need its live socket or its attempt.
struct TarvexClientTestPeer {
    // The latest attempt, which a later connect replaces.
    static std::shared_ptr<WireConnection> connection(const TarvexClient& client) { return client.connection_; }
    static int descriptor(const TarvexClient& client)
    {
        const auto sock = client.connection_ ? client.connection_->socket() : nullptr;
        return sock ? sock->descriptor() : -1;
    }
};

}  // namespace tarvex
