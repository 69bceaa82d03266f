/*
 * Keeps a log of voice lines and web API calls that tests can read while the server goes on adding
 * to it. The recording methods append under lock_ and then signal changed_, and the reading
 * methods copy matches out under the same lock, so a result stays as it was while the log grows.
 * Waiting builds on the readers: a condition is tried again when changed_ is signalled or the time
 * is up.
 */
#include "support/dev_traffic.h"

#include "support/server_thread.h"

namespace tarvex::test {

void DevTraffic::set_enabled(bool enabled)
{
    std::lock_guard guard(lock_);
    enabled_ = enabled;
}

void DevTraffic::record_line(const QString& station, QJsonObject message)
{
    // The parameter is a copy, so blanking the ticket here leaves the caller's message intact. The
    // test keeps a message without a ticket from gaining the key.
    if (message.contains(QLatin1String("login_ticket"))) {
        message.insert(QStringLiteral("login_ticket"), QString());
    }
    {
        std::lock_guard guard(lock_);
        if (!enabled_) {
            return;
        }
        lines_.append(Line{station, std::move(message)});
    }
    // The lock is released by now, so a woken waiter can take it at once.
    changed_.notify_all();
}

void DevTraffic::record_call(const QString& method, const QString& path, int status)
{
    {
        std::lock_guard guard(lock_);
        if (!enabled_) {
            return;
        }
        calls_.append(Call{method, path, status});
    }
    changed_.notify_all();
}

void DevTraffic::notify()
{
    changed_.notify_all();
}

QList<QJsonObject> DevTraffic::messages(const QString& type, const QString& station) const
{
    std::lock_guard guard(lock_);
    QList<QJsonObject> found;
    for (const Line& line : lines_) {
        if (line.message.value(QLatin1String("type")).toString() == type
            && (station.isEmpty() || line.station.compare(station, Qt::CaseInsensitive) == 0)) {
            found.append(line.message);
        }
    }
    return found;
}

QStringList DevTraffic::types(const QString& station) const
{
    std::lock_guard guard(lock_);
    QStringList found;
    for (const Line& line : lines_) {
        if (line.station.compare(station, Qt::CaseInsensitive) == 0) {
            found.append(line.message.value(QLatin1String("type")).toString());
        }
    }
    return found;
}

QList<DevTraffic::Call> DevTraffic::calls(const QString& path) const
{
    std::lock_guard guard(lock_);
    QList<Call> found;
    for (const Call& call : calls_) {
        if (path.isEmpty() || call.path == path) {
            found.append(call);
        }
    }
    return found;
}

void DevTraffic::clear()
{
    std::lock_guard guard(lock_);
    lines_.clear();
    calls_.clear();
}

bool DevTraffic::wait_for(const std::function<bool()>& condition, int timeout_ms) const
{
    return wait_until(lock_, changed_, condition, timeout_ms);
}

bool DevTraffic::wait_for_message(const QString& type, const QString& station, int how_many, int timeout_ms) const
{
    // The condition locks lock_ itself through count(), and the mutex is not recursive, so it must
    // run with lock_ free. Lines recorded before the wait count too, back to the last clear().
    return wait_for([&] { return count(type, station) >= how_many; }, timeout_ms);
}

}  // namespace tarvex::test
