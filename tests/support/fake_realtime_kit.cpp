/*
 * Runs a private dbus-daemon, points the system bus address at it and answers RealtimeKit calls
 * there over a second, named connection. start_system_bus() comes first: while g_address is empty
 * the constructor registers nothing. A message enters through handleMessage(), which either queues
 * it in held_ or passes it to answer(); release() later sends the queue through the same answer().
 * lock_ guards the queue, the holding flag and the call list, which the test's thread and the
 * service's thread share.
 */
#include "support/fake_realtime_kit.h"

#include "support/realtime_limits.h"

#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QMetaObject>

namespace tarvex::test {

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString PATH = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");
const QString CONNECTION = QStringLiteral("fake-realtime-kit");
QProcess* g_bus = nullptr;
QString g_address;
}  // namespace

QString RealtimeKitService::introspect(const QString&) const
{
    return QStringLiteral(
        "<interface name=\"org.freedesktop.RealtimeKit1\">"
        "<method name=\"MakeThreadRealtime\"><arg name=\"thread\" type=\"t\" direction=\"in\"/>"
        "<arg name=\"priority\" type=\"u\" direction=\"in\"/></method>"
        "<property name=\"MaxRealtimePriority\" type=\"i\" access=\"read\"/>"
        "<property name=\"RTTimeUSecMax\" type=\"x\" access=\"read\"/>"
        "</interface>");
}

bool RealtimeKitService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const bool property_read = message.interface() == PROPERTIES && message.member() == QLatin1String("Get");
    const bool make = message.interface() == SERVICE && message.member() == QLatin1String("MakeThreadRealtime");
    if (!property_read && !make) {
        return false;
    }
    // Counted before the holding check, so a held read counts at once, whereas a held
    // MakeThreadRealtime enters calls_ only when answer() gets to it.
    if (property_read) {
        property_reads_.fetch_add(1);
    }
    {
        std::lock_guard guard(lock_);
        if (holding_) {
            held_.push_back(message);
            return true;
        }
    }
    answer(message, connection);
    return true;
}

void RealtimeKitService::answer(const QDBusMessage& message, const QDBusConnection& connection)
{
    QDBusConnection bus = connection;
    if (message.interface() == PROPERTIES) {
        const QList<QVariant> args = message.arguments();
        // Properties.Get carries the interface name and then the property name. With any other
        // number of arguments the name stays empty, matches neither property and gets the
        // UnknownProperty error.
        const QString name = args.size() == 2 ? args[1].toString() : QString();
        if (name == QLatin1String("MaxRealtimePriority")) {
            // Properties.Get returns a D-Bus variant, so the value is wrapped in QDBusVariant; a
            // bare int would give the reply another signature.
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(max_priority_))));
        } else if (name == QLatin1String("RTTimeUSecMax")) {
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(rttime_max_))));
        } else {
            bus.send(message.createErrorReply(QDBusError::UnknownProperty, name));
        }
        return;
    }
    const QList<QVariant> args = message.arguments();
    const qulonglong thread = args.value(0).toULongLong();
    const uint priority = args.value(1).toUInt();
    rlimit limit{};
    // Reads the limits of this very process, so the check holds for the caller only because caller
    // and service live in the same process.
    getrlimit(RLIMIT_RTTIME, &limit);
    // The hard limit decides, not the soft one. With rttime_max_ 200000, a hard limit of 200000
    // passes, while 200001 or no limit is refused.
    const bool bounded = limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(rttime_max_);
    const bool granted = grant_ && bounded && priority >= 1 && static_cast<int>(priority) <= max_priority_;
    if (granted) {
        // What the real one does for the caller, where this process may.
        take_nice_capability();
        sched_param param{};
        param.sched_priority = static_cast<int>(priority);
        // The result is not looked at: the reply and the recorded call follow granted, even where
        // the system refuses this process real-time scheduling.
        sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param);
    }
    {
        // Recorded before the reply goes out, so a caller that has its answer already finds the
        // call in calls().
        std::lock_guard guard(lock_);
        calls_.push_back({thread, priority, granted});
    }
    bus.send(granted ? message.createReply()
                     : message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Operation not permitted")));
}

std::vector<RealtimeKitService::Call> RealtimeKitService::calls() const
{
    std::lock_guard guard(lock_);
    return calls_;
}

int RealtimeKitService::held() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(held_.size());
}

void RealtimeKitService::set_holding(bool holding)
{
    std::lock_guard guard(lock_);
    holding_ = holding;
}

void RealtimeKitService::answer_held()
{
    std::vector<QDBusMessage> held;
    {
        // The queue is taken out under the lock and answered after it is let go, because answer()
        // locks lock_ itself and std::mutex is not recursive.
        std::lock_guard guard(lock_);
        held.swap(held_);
    }
    const QDBusConnection bus(CONNECTION);
    for (const QDBusMessage& message : held) {
        answer(message, bus);
    }
}

bool FakeRealtimeKit::start_system_bus()
{
    if (g_bus) {
        return true;
    }
    g_bus = new QProcess;
    // --nofork keeps the daemon in the process g_bus holds, so that kill() reaches it;
    // --print-address=1 writes its address to standard output, where the loop below reads it.
    g_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!g_bus->waitForStarted(5000)) {
        stop_system_bus();
        return false;
    }
    // Output can arrive in pieces, so this waits for a whole line, up to 5 seconds for each piece.
    while (!g_bus->canReadLine()) {
        if (!g_bus->waitForReadyRead(5000)) {
            stop_system_bus();
            return false;
        }
    }
    g_address = QString::fromLocal8Bit(g_bus->readLine().trimmed());
    // Set before the systemBus() call below, which opens the shared connection on first use and
    // looks the address up then.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", g_address.toLocal8Bit());
    return QDBusConnection::systemBus().isConnected();
}

void FakeRealtimeKit::stop_system_bus()
{
    if (!g_bus) {
        return;
    }
    g_bus->kill();
    g_bus->waitForFinished(3000);
    delete g_bus;
    g_bus = nullptr;
}

FakeRealtimeKit::FakeRealtimeKit(int max_priority, qlonglong rttime_max_us, bool grant)
{
    if (g_address.isEmpty()) {
        return;
    }
    thread_.setObjectName(QStringLiteral("FakeRealtimeKit"));
    thread_.start();
    service_ = new RealtimeKitService(max_priority, rttime_max_us, grant);
    // Moved before it is registered, so even the first message finds it on its own thread.
    service_->moveToThread(&thread_);
    QDBusConnection bus = QDBusConnection::connectToBus(g_address, CONNECTION);
    // The object goes up before the name, so a caller that sees the service on the bus also finds
    // its path answered.
    registered_ = bus.registerVirtualObject(PATH, service_) && bus.registerService(SERVICE);
}

FakeRealtimeKit::~FakeRealtimeKit()
{
    if (service_) {
        QDBusConnection bus(CONNECTION);
        bus.unregisterService(SERVICE);
        bus.unregisterObject(PATH);
        QDBusConnection::disconnectFromBus(CONNECTION);
    }
    // The thread has ended before the service is deleted, so no handler can still be running in
    // it. If the constructor returned early, the thread never started and all three lines do
    // nothing.
    thread_.quit();
    thread_.wait();
    delete service_;
}

std::vector<FakeRealtimeKit::Call> FakeRealtimeKit::calls() const
{
    return service_ ? service_->calls() : std::vector<Call>{};
}

int FakeRealtimeKit::property_reads() const
{
    return service_ ? service_->property_reads() : 0;
}

void FakeRealtimeKit::hold()
{
    if (service_) {
        service_->set_holding(true);
    }
}

int FakeRealtimeKit::held() const
{
    return service_ ? service_->held() : 0;
}

void FakeRealtimeKit::release()
{
    if (!service_) {
        return;
    }
    // Holding ends before the queue is emptied; the other way round, a call arriving in between
    // would stay in held_. A call that arrives now may be answered ahead of the held ones.
    service_->set_holding(false);
    QMetaObject::invokeMethod(service_, [service = service_] { service->answer_held(); }, Qt::QueuedConnection);
}

}  // namespace tarvex::test
