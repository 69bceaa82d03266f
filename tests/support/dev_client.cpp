/*
 * Drives a TarvexClient against the development server and lets a test wait for what comes back.
 * sign_in() stores the session token that connect_station() passes on, so it has to run first, and
 * join() needs the connection after that. Events travel from the shared queue through collect()
 * into events_, where the waits count them; counts are totals that grow until clear_events().
 */
#include "support/dev_client.h"

#include "session/web_api.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

namespace tarvex::test {

WireTimings DevClient::quick_timings()
{
    WireTimings timings;
    timings.read_timeout = 0.02;
    timings.ping_interval = 0.5;
    timings.disconnect_wait = 5.0;
    return timings;
}

DevClient::DevClient(const DevServerThread& server, const QString& account, const QString& station,
                     WireTimings timings)
    : server_(server), account_(account), station_(station.isEmpty() ? account : station)
{
    DEFAULT_PUBLIC_API_URL = server.api_url();
    client_ = std::make_unique<TarvexClient>(queue_, QStringLiteral("00112233445566778899aabbccddeeff"),
                                             WireOptions{nullptr, timings});
}

DevClient::~DevClient()
{
    // Polled every 5 ms for 15 seconds at most, three times the disconnect_wait of
    // quick_timings().
    client_->disconnect(true);
    QElapsedTimer waited;
    waited.start();
    while (client_->worker_alive() && waited.elapsed() < 15000) {
        QThread::msleep(5);
    }
}

bool DevClient::sign_in(const QString& password)
{
    const WebApiCall call = WebApiCall::post_json(
        WEB_API_LOGIN_PATH,
        JsonObject{{"identifier", account_}, {"password", password}, {"client_name", "Tarvex Desktop " + VERSION}},
        WEB_API_LOGIN_TIMEOUT_MS);
    const WebApiReply reply = run_web_api_call(call);
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    session_token_ = body.value(QLatin1String("session_token")).toString();
    // A body that is not a JSON object reads as an empty one, so the token comes out empty and the
    // result is false. The stored token is replaced on every call, a refused one included.
    return reply.succeeded() && body.value(QLatin1String("ok")).toBool() && !session_token_.isEmpty();
}

bool DevClient::connect_station(bool takeover)
{
    // events_ may still hold `connected` from an earlier session. With 1 collected, the wait below
    // asks for 2, so the old event does not satisfy it.
    const int before = count_of(QStringLiteral("connected"));
    return client_->connect(QStringLiteral("127.0.0.1"), server_.voice_port(), station_, session_token_, takeover)
           && wait_for(QStringLiteral("connected"), before + 1);
}

bool DevClient::start()
{
    return sign_in() && connect_station();
}

bool DevClient::join(const QString& channel_id)
{
    const int before = count_of(QStringLiteral("channel_joined"), field_is(QStringLiteral("channel_id"), channel_id));
    return client_->join_channel(channel_id)
           && wait_for(QStringLiteral("channel_joined"), before + 1, field_is(QStringLiteral("channel_id"), channel_id));
}

void DevClient::collect()
{
    for (ClientEvent& event : queue_->take_all()) {
        events_.append(std::move(event));
    }
}

bool DevClient::wait_for(const QString& type, int count, const Match& match, int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    collect();
    // The count is tested before the time, so events that are already collected succeed even with
    // a timeout of 0.
    while (count_of(type, match) < count) {
        const qint64 left = timeout_ms - waited.elapsed();
        if (left <= 0) {
            return false;
        }
        // Each take blocks for 50 ms at most, so the deadline is looked at again even when nothing
        // arrives.
        if (std::optional<ClientEvent> event = queue_->take(std::chrono::milliseconds(std::min<qint64>(left, 50)))) {
            events_.append(std::move(*event));
            collect();
        }
    }
    return true;
}

QList<QVariantMap> DevClient::data_of(const QString& type, const Match& match)
{
    QList<QVariantMap> found;
    for (const ClientEvent& event : events_) {
        if (event.event_type == type) {
            const QVariantMap data = event.data.toMap();
            if (!match || match(data)) {
                found.append(data);
            }
        }
    }
    return found;
}

bool DevClient::wait_for_worker_end(int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (client_->worker_alive()) {
        if (waited.elapsed() > timeout_ms) {
            return false;
        }
        QThread::msleep(5);
    }
    // The worker has ended by now, so this also picks up the last events it queued.
    collect();
    return true;
}

DevClient::Match DevClient::field_is(const QString& key, const QVariant& value)
{
    return [key, value](const QVariantMap& data) {
        // channel_joined carries the channel record itself.
        return data.value(key) == value;
    };
}

}  // namespace tarvex::test
