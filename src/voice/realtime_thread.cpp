#include "voice/realtime_thread.h"

#include "voice/voice_log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <atomic>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvex {

namespace {

const QString RTKIT_SERVICE = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString RTKIT_PATH = QStringLiteral("/org/freedesktop/RealtimeKit1");
// RealtimeKit answers at once; a bus that does not must not hold up a press for long.
constexpr int RTKIT_TIMEOUT_MS = 500;

bool already_realtime(pid_t thread_id, int priority)
{
    const int policy = sched_getscheduler(thread_id);
    sched_param param{};
    return (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR && sched_getparam(thread_id, &param) == 0
           && param.sched_priority >= priority;
}

bool set_directly(pid_t thread_id, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(thread_id, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

std::optional<QVariant> rtkit_property(QDBusConnection& bus, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(RTKIT_SERVICE, RTKIT_PATH,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << RTKIT_SERVICE << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, RTKIT_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool ask_realtime_kit(pid_t thread_id, int priority)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return false;
    }
    const std::optional<QVariant> max_priority = rtkit_property(bus, QStringLiteral("MaxRealtimePriority"));
    const std::optional<QVariant> max_rttime = rtkit_property(bus, QStringLiteral("RTTimeUSecMax"));
    if (!max_priority || !max_rttime) {
        return false;
    }
    // It grants only to a process whose real-time threads cannot run unbounded.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    const auto bound = static_cast<rlim_t>(std::max<qlonglong>(0, max_rttime->toLongLong()));
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > bound) {
        limit.rlim_max = bound;
    }
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    const int granted_priority = std::min(priority, max_priority->toInt());
    if (granted_priority < 1) {
        return false;
    }
    QDBusMessage make = QDBusMessage::createMethodCall(RTKIT_SERVICE, RTKIT_PATH, RTKIT_SERVICE,
                                                       QStringLiteral("MakeThreadRealtime"));
    make << static_cast<qulonglong>(thread_id) << static_cast<uint>(granted_priority);
    return bus.call(make, QDBus::Block, RTKIT_TIMEOUT_MS).type() == QDBusMessage::ReplyMessage;
}

void log_first(RealtimeGrant grant)
{
    static std::atomic<bool> logged{false};
    if (logged.exchange(true)) {
        return;
    }
    qCInfo(voice_log).noquote() << "Voice threads:" << realtime_grant_text(grant);
}

}  // namespace

pid_t current_thread_id()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

RealtimeGrant make_thread_realtime(pid_t thread_id, int priority)
{
    if (thread_id == 0) {
        thread_id = current_thread_id();
    }
    RealtimeGrant grant = RealtimeGrant::Refused;
    if (already_realtime(thread_id, priority) || set_directly(thread_id, priority)) {
        grant = RealtimeGrant::Scheduler;
    } else if (ask_realtime_kit(thread_id, priority)) {
        grant = RealtimeGrant::RealtimeKit;
    }
    log_first(grant);
    return grant;
}

QString realtime_grant_text(RealtimeGrant grant)
{
    switch (grant) {
    case RealtimeGrant::Scheduler:
        return QStringLiteral("real-time (round-robin)");
    case RealtimeGrant::RealtimeKit:
        return QStringLiteral("real-time (round-robin, granted by RealtimeKit)");
    case RealtimeGrant::Refused:
        break;
    }
    return QStringLiteral("normal scheduling (no real-time limit, and RealtimeKit did not grant it)");
}

}  // namespace tarvex
