#pragma once
// RealtimeKit as a test plays it: a bus of the test's own (dbus-daemon) stands in for
// the system bus, and on it a service answers as RealtimeKit does: its limits as
// properties, MakeThreadRealtime refused unless the process bounds RLIMIT_RTTIME to its
// limit, else granted (round-robin, reset on fork, where the test process may set it)
// or refused as asked. The service runs on a thread of its own, so a caller that holds
// the UI thread still gets its answer.

#include <QDBusContext>
#include <QProcess>
#include <QString>
#include <QThread>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvex::test {

// The service's object, on the bus at RealtimeKit's path.
class RealtimeKitService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(int MaxRealtimePriority READ max_priority)
    Q_PROPERTY(qlonglong RTTimeUSecMax READ rttime_max)

public:
    struct Call {
        qulonglong thread = 0;
        uint priority = 0;
        bool granted = false;
    };

    RealtimeKitService(int max_priority, qlonglong rttime_max, bool grant)
        : max_priority_(max_priority), rttime_max_(rttime_max), grant_(grant)
    {
    }
    int max_priority() const { return max_priority_; }
    qlonglong rttime_max() const { return rttime_max_; }
    std::vector<Call> calls() const
    {
        std::lock_guard guard(lock_);
        return calls_;
    }

public slots:
    void MakeThreadRealtime(qulonglong thread, uint priority);

private:
    int max_priority_;
    qlonglong rttime_max_;
    bool grant_;
    mutable std::mutex lock_;
    std::vector<Call> calls_;
};

class FakeRealtimeKit {
public:
    // Starts the bus and points the system bus at it; before anything of the process
    // has asked for the system bus. False when no bus could be started.
    static bool start_system_bus();
    static void stop_system_bus();

    using Call = RealtimeKitService::Call;

    FakeRealtimeKit(int max_priority = 20, qlonglong rttime_max_us = 200000, bool grant = true);
    // Leaves the bus.
    ~FakeRealtimeKit();
    FakeRealtimeKit(const FakeRealtimeKit&) = delete;
    FakeRealtimeKit& operator=(const FakeRealtimeKit&) = delete;

    bool registered() const { return registered_; }
    std::vector<Call> calls() const;

private:
    QThread thread_;
    RealtimeKitService* service_ = nullptr;
    bool registered_ = false;
};

}  // namespace tarvex::test
