#include "wire_harness.h"

#include <QElapsedTimer>
#include <QThread>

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

WireHarness::WireHarness(WireTimings timings) : saved_api_url_(DEFAULT_PUBLIC_API_URL)
{
    client = std::make_unique<TarvexClient>(queue, DEVICE_ID, WireOptions{clock, timings});
    api.route("POST", "/auth/tcp-ticket", HttpReply::json(QJsonObject{{"login_ticket", TICKET}}));
    DEFAULT_PUBLIC_API_URL = api.base_url();
}

WireHarness::~WireHarness()
{
    client->disconnect(true);
    QElapsedTimer waited;
    waited.start();
    while (client->worker_alive() && waited.elapsed() < 15000) {
        QThread::msleep(5);
    }
    DEFAULT_PUBLIC_API_URL = saved_api_url_;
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

}  // namespace tarvex::test
