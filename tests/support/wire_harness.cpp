/*
 * Runs a real client against local fakes: the constructor points the global API address at the
 * fake ticket endpoint, start() begins a connection, and the client's events go through the shared
 * queue into events_. The queries see only what a wait or collect() has moved there.
 */
#include "support/wire_harness.h"

#include "session/web_api.h"

#include <QElapsedTimer>
#include <QThread>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvex::test {

WireTimings WireHarness::fast_timings()
{
    WireTimings timings;
    timings.ticket_timeout = 5.0;
    timings.connect_timeout = 2.0;
    timings.read_timeout = 0.02;
    timings.send_timeout = 0.3;
    timings.ping_interval = 0.05;
    return timings;
}

bool log_contains(const LogCapture& log, const QString& text)
{
    for (const LogCapture::Entry& entry : log.entries()) {
        if (entry.message.contains(text)) {
            return true;
        }
    }
    return false;
}

WireHarness::WireHarness(WireTimings timings) : saved_api_url_(DEFAULT_PUBLIC_API_URL)
{
    client = std::make_unique<TarvexClient>(queue, DEVICE_ID, WireOptions{clock, timings});
    QString base;
    // run() must finish the function before it returns, since base is read straight after it.
    api_thread_.run([this, &base] {
        api_ = new FakeWebApi;
        api_->listen();
        api_->on("POST", WEB_API_TICKET_PATH, FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", TICKET}}));
        base = api_->base_url();
    });
    // This is a global, so harnesses alive at the same time must end in reverse order for the
    // first address to come back.
    DEFAULT_PUBLIC_API_URL = base;
}

WireHarness::~WireHarness()
{
    // The worker is given up to 15 seconds to end first, because it may still be using the fake
    // API that is deleted next.
    client->disconnect(true);
    QElapsedTimer waited;
    waited.start();
    while (client->worker_alive() && waited.elapsed() < 15000) {
        QThread::msleep(5);
    }
    api_thread_.run([this] { delete api_; });
    DEFAULT_PUBLIC_API_URL = saved_api_url_;
}

void WireHarness::with_api(const std::function<void(FakeWebApi&)>& use)
{
    api_thread_.run([this, &use] { use(*api_); });
}

void WireHarness::route_ticket(const FakeWebApi::Response& response)
{
    with_api([&response](FakeWebApi& api) { api.on("POST", WEB_API_TICKET_PATH, response); });
}

QList<FakeWebApi::Request> WireHarness::ticket_requests()
{
    QList<FakeWebApi::Request> requests;
    with_api([&requests](FakeWebApi& api) { requests = api.requests_to(WEB_API_TICKET_PATH); });
    return requests;
}

bool WireHarness::wait_for_ticket_requests(int how_many, int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (ticket_requests().size() < how_many) {
        if (waited.elapsed() > timeout_ms) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

bool WireHarness::start(bool takeover)
{
    return client->connect(QStringLiteral("127.0.0.1"), voice.port(), STATION, TOKEN, takeover);
}

bool WireHarness::login()
{
    return start() && wait_for_event(QStringLiteral("connected"));
}

void WireHarness::collect()
{
    for (ClientEvent& event : queue->take_all()) {
        events_.append(std::move(event));
    }
}

// An event of this type collected earlier satisfies the wait at once. A timeout of 0 still checks
// what is queued now. Events queued behind a match may stay in the queue, so call collect() before
// counting.
bool WireHarness::wait_for_event(const QString& type, int timeout_ms)
{
    collect();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        for (const ClientEvent& event : events_) {
            if (event.event_type == type) {
                return true;
            }
        }
        // Other events use up the same allowance: with 5000 ms given and 1200 gone, the next
        // take() waits at most 3800.
        const qint64 left = timeout_ms - waited.elapsed();
        if (left <= 0) {
            return false;
        }
        if (std::optional<ClientEvent> event = queue->take(std::chrono::milliseconds(left))) {
            events_.append(std::move(*event));
        }
    }
}

bool WireHarness::wait_for_worker_end(int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (client->worker_alive()) {
        if (waited.elapsed() > timeout_ms) {
            return false;
        }
        QThread::msleep(2);
    }
    // With the worker ended, its last events are already queued, so they are collected too; a
    // timeout returns without this step.
    collect();
    return true;
}

QStringList WireHarness::types() const
{
    QStringList out;
    for (const ClientEvent& event : events_) {
        if (event.event_type != QLatin1String("latency")) {
            out.append(event.event_type);
        }
    }
    return out;
}

QVariant WireHarness::data_of(const QString& type) const
{
    for (auto it = events_.crbegin(); it != events_.crend(); ++it) {
        if (it->event_type == type) {
            return it->data;
        }
    }
    return {};
}

int WireHarness::count_of(const QString& type) const
{
    int count = 0;
    for (const ClientEvent& event : events_) {
        count += event.event_type == type ? 1 : 0;
    }
    return count;
}

BrokenWrites::BrokenWrites(const TarvexClient& client)
{
    const int target = TarvexClientTestPeer::descriptor(client);
    int pair[2] = {-1, -1};
    if (target < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    ::shutdown(pair[0], SHUT_WR);
    // 20000 microseconds: a read on the silent pair gives up after 20 ms instead of blocking.
    const timeval read_timeout{0, 20000};
    ::setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &read_timeout, sizeof(read_timeout));
    // dup2() puts the half-closed end under the client's own descriptor number, so the client goes
    // on using it; closing pair[0] afterwards leaves that copy open.
    if (::dup2(pair[0], target) < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return;
    }
    ::close(pair[0]);
    // Kept open, since closing it would make the client's reads report end of stream.
    peer_fd_ = pair[1];
}

BrokenWrites::~BrokenWrites()
{
    if (peer_fd_ >= 0) {
        ::close(peer_fd_);
    }
}

}  // namespace tarvex::test
