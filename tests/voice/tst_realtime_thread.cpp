// Real-time scheduling of a voice thread as a normal user gets it: each case runs on a
// thread of its own, with the right to set it directly (the capability root has, or a
// real-time limit) or without, and a RealtimeKit (on a bus of the test's own) as the
// row says.

#include "support/fake_realtime_kit.h"
#include "support/realtime_limits.h"
#include "support/test_main.h"
#include "voice/realtime_thread.h"

#include <QtTest>
#include <optional>
#include <thread>

using namespace tarvex;
using test::FakeRealtimeKit;
using test::ScopedLimit;

namespace {

enum class Kit { None, Grants, Refuses };
// How the thread may set real-time scheduling itself.
enum class Right { None, Capability, Limit, LowLimit };

struct Outcome {
    RealtimeGrant grant = RealtimeGrant::Refused;
    test::Scheduling scheduling;
    pid_t thread = 0;
};

// A fresh thread, as the voice threads are, that asks for itself.
Outcome ask_on_a_new_thread(int priority, bool keep_capability)
{
    Outcome out;
    std::thread([&out, priority, keep_capability] {
        if (!keep_capability) {
            test::drop_nice_capability();
        }
        out.thread = test::own_thread_id();
        out.grant = make_thread_realtime(0, priority);
        out.scheduling = test::scheduling_of(out.thread);
    }).join();
    return out;
}

bool may_set_real_time_here()
{
    // Only root (or a process with a real-time limit) can have the fake apply a grant.
    rlimit limit{};
    getrlimit(RLIMIT_RTPRIO, &limit);
    return ::geteuid() == 0 || limit.rlim_max >= static_cast<rlim_t>(VOICE_THREAD_PRIORITY);
}

}  // namespace

class TestRealtimeThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!FakeRealtimeKit::start_system_bus()) {
            QSKIP("dbus-daemon could not start a bus");
        }
    }
    void cleanupTestCase() { FakeRealtimeKit::stop_system_bus(); }

    void a_voice_thread_gets_what_the_user_may_have_data()
    {
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("kit");
        QTest::addColumn<int>("kit_max_priority");
        QTest::addColumn<int>("grant");
        QTest::addColumn<int>("priority");  // what the thread runs at when granted, and RealtimeKit is asked

        const int ours = VOICE_THREAD_PRIORITY;
        const int scheduler = int(RealtimeGrant::Scheduler);
        const int kit = int(RealtimeGrant::RealtimeKit);
        const int refused = int(RealtimeGrant::Refused);
        QTest::newRow("the capability") << int(Right::Capability) << int(Kit::None) << 20 << scheduler << ours;
        QTest::newRow("a real-time limit") << int(Right::Limit) << int(Kit::None) << 20 << scheduler << ours;
        QTest::newRow("the scheduler before RealtimeKit")
            << int(Right::Capability) << int(Kit::Grants) << 20 << scheduler << ours;
        QTest::newRow("no right: RealtimeKit") << int(Right::None) << int(Kit::Grants) << 20 << kit << ours;
        QTest::newRow("a limit too low: RealtimeKit") << int(Right::LowLimit) << int(Kit::Grants) << 20 << kit << ours;
        QTest::newRow("RealtimeKit's own bound") << int(Right::None) << int(Kit::Grants) << 2 << kit << 2;
        QTest::newRow("RealtimeKit refuses") << int(Right::None) << int(Kit::Refuses) << 20 << refused << ours;
        QTest::newRow("neither") << int(Right::None) << int(Kit::None) << 20 << refused << ours;
    }

    void a_voice_thread_gets_what_the_user_may_have()
    {
        QFETCH(int, right);
        QFETCH(int, kit);
        QFETCH(int, kit_max_priority);
        QFETCH(int, grant);
        QFETCH(int, priority);
        const rlim_t limit = right == int(Right::Limit) ? 10 : right == int(Right::LowLimit) ? 2 : 0;
        ScopedLimit rtprio(RLIMIT_RTPRIO, limit);
        if (!rtprio.ok()) {
            QSKIP("this process may not set that real-time limit");
        }
        if (right == int(Right::Capability) && ::geteuid() != 0) {
            QSKIP("not root: no capability to keep");
        }
        // RealtimeKit's condition is the process's: put back as it was after the row.
        ScopedLimit rttime(RLIMIT_RTTIME, RLIM_INFINITY);
        std::optional<FakeRealtimeKit> realtime_kit;
        if (kit != int(Kit::None)) {
            realtime_kit.emplace(kit_max_priority, 200000, kit == int(Kit::Grants));
            QVERIFY(realtime_kit->registered());
        }

        const Outcome out = ask_on_a_new_thread(VOICE_THREAD_PRIORITY, right == int(Right::Capability));
        QCOMPARE(int(out.grant), grant);
        if (grant == int(RealtimeGrant::Refused)) {
            QCOMPARE(out.scheduling.policy, SCHED_OTHER);
        } else if (grant == int(RealtimeGrant::Scheduler) || may_set_real_time_here()) {
            QCOMPARE(out.scheduling.policy, SCHED_RR);
            QCOMPARE(out.scheduling.priority, priority);
            // A program the voice thread might start runs normally.
            QVERIFY(out.scheduling.reset_on_fork);
        }
        if (realtime_kit) {
            const std::vector<FakeRealtimeKit::Call> calls = realtime_kit->calls();
            if (grant == int(RealtimeGrant::Scheduler)) {
                QVERIFY(calls.empty());
            } else {
                QCOMPARE(calls.size(), std::size_t(1));
                QCOMPARE(calls[0].thread, qulonglong(out.thread));
                QCOMPARE(calls[0].priority, uint(priority));
                // It is asked only once the process bounds its real-time threads' run.
                rlimit bound{};
                getrlimit(RLIMIT_RTTIME, &bound);
                QCOMPARE(bound.rlim_max, rlim_t(200000));
            }
        }
    }

    // The libpulse thread of a stream is asked for by its owner, from another thread.
    void another_thread_of_the_process_by_its_id()
    {
        if (!may_set_real_time_here()) {
            QSKIP("this process may not set real-time scheduling");
        }
        std::atomic<pid_t> worker{0};
        std::atomic<bool> done{false};
        std::thread other([&] {
            worker = test::own_thread_id();
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        QTRY_VERIFY(worker.load() != 0);
        RealtimeGrant grant = RealtimeGrant::Refused;
        std::thread([&] { grant = make_thread_realtime(worker.load()); }).join();
        const test::Scheduling scheduling = test::scheduling_of(worker.load());
        done = true;
        other.join();
        QCOMPARE(int(grant), int(RealtimeGrant::Scheduler));
        QCOMPARE(scheduling.policy, SCHED_RR);
        QCOMPARE(scheduling.priority, VOICE_THREAD_PRIORITY);
    }
};

TARVEX_TEST_MAIN(TestRealtimeThread)
#include "tst_realtime_thread.moc"
