#include "support/fake_realtime_kit.h"

#include "support/realtime_limits.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMetaObject>

namespace tarvex::test {

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString PATH = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString CONNECTION = QStringLiteral("fake-realtime-kit");
QProcess* g_bus = nullptr;
QString g_address;
}  // namespace

void RealtimeKitService::MakeThreadRealtime(qulonglong thread, uint priority)
{
    rlimit limit{};
    getrlimit(RLIMIT_RTTIME, &limit);
    const bool bounded = limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(rttime_max_);
    const bool granted = grant_ && bounded && priority >= 1 && static_cast<int>(priority) <= max_priority_;
    if (granted) {
        // What the real one does for the caller, where this process may.
        take_nice_capability();
        sched_param param{};
        param.sched_priority = static_cast<int>(priority);
        sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param);
    }
    {
        std::lock_guard guard(lock_);
        calls_.push_back({thread, priority, granted});
    }
    if (!granted) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Operation not permitted"));
    }
}

bool FakeRealtimeKit::start_system_bus()
{
    if (g_bus) {
        return true;
    }
    g_bus = new QProcess;
    g_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!g_bus->waitForStarted(5000)) {
        stop_system_bus();
        return false;
    }
    while (!g_bus->canReadLine()) {
        if (!g_bus->waitForReadyRead(5000)) {
            stop_system_bus();
            return false;
        }
    }
    g_address = QString::fromLocal8Bit(g_bus->readLine().trimmed());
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
    service_->moveToThread(&thread_);
    QDBusConnection bus = QDBusConnection::connectToBus(g_address, CONNECTION);
    registered_ = bus.registerObject(PATH, service_,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
                  && bus.registerService(SERVICE);
}

FakeRealtimeKit::~FakeRealtimeKit()
{
    if (service_) {
        QDBusConnection bus(CONNECTION);
        bus.unregisterService(SERVICE);
        bus.unregisterObject(PATH);
        QDBusConnection::disconnectFromBus(CONNECTION);
    }
    thread_.quit();
    thread_.wait();
    delete service_;
}

std::vector<FakeRealtimeKit::Call> FakeRealtimeKit::calls() const
{
    return service_ ? service_->calls() : std::vector<Call>{};
}

}  // namespace tarvex::test

