#pragma once
// RealtimeKit as a test plays it: a bus of the test's own (dbus-daemon) stands in for
// the system bus, and on it a service answers as RealtimeKit does: its limits as
// properties (read with Properties.Get), MakeThreadRealtime refused unless the process
// bounds RLIMIT_RTTIME to its limit, else granted (round-robin, reset on fork, where the
// test process may set it) or refused as asked. It counts what it is asked, and can hold
// every call unanswered (a bus that does not answer) until released. The service runs on
// a thread of its own, so a caller that holds the UI thread still gets its answer.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

namespace tarvex::test {

// The service's object, on the bus at RealtimeKit's path.
class RealtimeKitService : public QDBusVirtualObject {
    Q_OBJECT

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

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // MakeThreadRealtime calls answered, in order.
    std::vector<Call> calls() const;
    // Property reads received (answered or held).
    int property_reads() const { return property_reads_.load(); }
    // Calls received and not answered.
    int held() const;
    void set_holding(bool holding);
    // On the service's thread: answers what is held.
    void answer_held();

private:
    void answer(const QDBusMessage& message, const QDBusConnection& connection);

    const int max_priority_;
    const qlonglong rttime_max_;
    const bool grant_;
    std::atomic<int> property_reads_{0};
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    bool holding_ = false;
    std::vector<QDBusMessage> held_;
};

class FakeRealtimeKit {
public:
    // Starts the bus and points the system bus at it; before anything of the process
    // has asked for the system bus. False when no bus could be started.
    static bool start_system_bus();
    static void stop_system_bus();

    using Call = RealtimeKitService::Call;

    FakeRealtimeKit(int max_priority = 20, qlonglong rttime_max_us = 200000, bool grant = true);
    // Leaves the bus (a held call is then answered by the bus with an error).
    ~FakeRealtimeKit();
    FakeRealtimeKit(const FakeRealtimeKit&) = delete;
    FakeRealtimeKit& operator=(const FakeRealtimeKit&) = delete;

    bool registered() const { return registered_; }
    std::vector<Call> calls() const;
    int property_reads() const;
    // From now on every call waits unanswered, as on a bus that does not answer.
    void hold();
    int held() const;
    // Answers the held calls, and the later ones at once.
    void release();

private:
    QThread thread_;
    RealtimeKitService* service_ = nullptr;
    bool registered_ = false;
};

}  // namespace tarvex::test
