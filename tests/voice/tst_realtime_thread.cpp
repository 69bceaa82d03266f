// Real-time scheduling of a voice thread as a normal user gets it: each case runs on a
// thread of its own, with the right to set it directly (the capability root has, or a
// real-time limit) or without, and a RealtimeKit (on a bus of the test's own) as the
// row says. Each case starts from a run that has asked RealtimeKit nothing (a scheduler
// of its own), except the overrun case, which runs the program's in a process of its own.

#include "support/fake_realtime_kit.h"
#include "support/log_capture.h"
#include "support/realtime_limits.h"
#include "support/test_main.h"
#include "voice/realtime_thread.h"

#include <QProcess>
#include <QtTest>
#include <atomic>
#include <optional>
#include <pthread.h>
#include <thread>

using namespace tarvex;
using test::FakeRealtimeKit;
using test::ScopedLimit;

namespace {

enum class Kit { None, Grants, Refuses };
// How the thread may set real-time scheduling itself.
enum class Right { None, Capability, Limit, LowLimit };

// Set in the environment of the process the overrun case starts.
const char* const OVERRUN_CHILD = "TARVEX_TEST_RT_OVERRUN_CHILD";
const QString DEMOTED = QStringLiteral("Voice thread demoted to normal scheduling: ");

// An answer from the helper thread comes well within this, or never.
constexpr auto ANSWER_WAIT = std::chrono::seconds(10);

struct Outcome {
    std::optional<RealtimeGrant> grant;  // none: no answer came
    bool ready_at_return = false;
    test::Scheduling scheduling;
    pid_t thread = 0;
};

std::optional<RealtimeGrant> answer_of(const std::shared_future<RealtimeGrant>& future)
{
    if (future.wait_for(ANSWER_WAIT) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

// A fresh thread, as the voice threads are, that asks for itself and lives until the
// answer has come.
Outcome ask_on_a_new_thread(RealtimeScheduler& scheduler, int priority = VOICE_THREAD_PRIORITY,
                            bool keep_capability = false)
{
    Outcome out;
    std::thread([&] {
        if (!keep_capability) {
            test::drop_nice_capability();
        }
        out.thread = test::own_thread_id();
        const std::shared_future<RealtimeGrant> future = scheduler.make_realtime(0, priority);
        out.ready_at_return = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        out.grant = answer_of(future);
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

// --- The overrun case's own process ---------------------------------------------------

bool real_time_now()
{
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO;
}

// Two voice threads granted by RealtimeKit, one of which spins: it is demoted and logged,
// the other, which sleeps as a voice thread does, stays real-time, and the process
// lives. Prints what it found; 0 when all holds.
int run_overrun_child()
{
    if (!FakeRealtimeKit::start_system_bus()) {
        std::fprintf(stderr, "no bus\n");
        return 2;
    }
    test::LogCapture log;
    int status = 0;
    {
        FakeRealtimeKit kit;
        std::atomic<bool> spinner_real_time{false};
        std::atomic<bool> spinner_demoted{false};
        std::atomic<bool> logged{false};
        std::atomic<bool> healthy_stayed{true};
        std::atomic<bool> healthy_real_time{false};
        std::atomic<pid_t> spinner_id{0};
        const auto granted = [](const std::shared_future<RealtimeGrant>& future) {
            return answer_of(future) == RealtimeGrant::RealtimeKit && real_time_now();
        };
        std::thread spinner([&] {
            pthread_setname_np(pthread_self(), "TarvexSpin");
            test::drop_nice_capability();
            spinner_id = test::own_thread_id();
            if (!granted(make_thread_realtime())) {
                return;
            }
            spinner_real_time = true;
            volatile unsigned long spins = 0;
            while (real_time_now()) {
                spins = spins + 1;
            }
            spinner_demoted = true;
            // Alive until logged, so the line can name it.
            while (!logged) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::thread healthy([&] {
            test::drop_nice_capability();
            healthy_real_time = granted(make_thread_realtime());
            while (healthy_real_time && !logged) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
                while (std::chrono::steady_clock::now() < until) {
                }
                healthy_stayed = healthy_stayed && real_time_now();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto seen = [&log, &spinner_id] {
            for (const test::LogCapture::Entry& e : log.entries()) {
                if (e.type == QtWarningMsg && e.message.startsWith(DEMOTED + QStringLiteral("TarvexSpin"))
                    && e.message.contains(QString::number(spinner_id.load()))) {
                    return true;
                }
            }
            return false;
        };
        const bool found = QTest::qWaitFor(seen, 20000);
        logged = true;
        spinner.join();
        healthy.join();
        rlimit limit{};
        getrlimit(RLIMIT_RTTIME, &limit);
        std::printf("spinner real-time %d, demoted %d, logged %d; healthy real-time %d, stayed %d; "
                    "RLIMIT_RTTIME %llu/%llu\n",
                    int(spinner_real_time), int(spinner_demoted), int(found), int(healthy_real_time),
                    int(healthy_stayed), static_cast<unsigned long long>(limit.rlim_cur),
                    static_cast<unsigned long long>(limit.rlim_max));
        // The soft limit is back where the guard keeps it, under the hard one, for the
        // next thread that might overrun.
        const bool limits = limit.rlim_cur == rlim_t(VOICE_RTTIME_SOFT_US) && limit.rlim_max == rlim_t(200000);
        status = spinner_real_time && spinner_demoted && found && healthy_real_time && healthy_stayed && limits
                     ? 0
                     : 1;
    }
    FakeRealtimeKit::stop_system_bus();
    return status;
}

}  // namespace

class TestRealtimeThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet(OVERRUN_CHILD)) {
            test::leave_test(run_overrun_child());
        }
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

        RealtimeScheduler scheduler;
        const Outcome out = ask_on_a_new_thread(scheduler, VOICE_THREAD_PRIORITY, right == int(Right::Capability));
        QVERIFY(out.grant);
        QCOMPARE(int(*out.grant), grant);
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
                QCOMPARE(realtime_kit->property_reads(), 0);
            } else {
                QCOMPARE(calls.size(), std::size_t(1));
                QCOMPARE(calls[0].thread, qulonglong(out.thread));
                QCOMPARE(calls[0].priority, uint(priority));
                // It is asked only once the process bounds its real-time threads' run,
                // with a soft limit below the hard one (at the hard one the kernel kills).
                rlimit bound{};
                getrlimit(RLIMIT_RTTIME, &bound);
                QCOMPARE(bound.rlim_max, rlim_t(200000));
                QCOMPARE(bound.rlim_cur, rlim_t(VOICE_RTTIME_SOFT_US));
            }
        }
    }

    // Its limits are read once a run, however many threads ask, granted or refused.
    void realtime_kit_limits_are_read_once_a_run_data()
    {
        QTest::addColumn<bool>("grants");
        QTest::newRow("granted") << true;
        QTest::newRow("refused") << false;
    }

    void realtime_kit_limits_are_read_once_a_run()
    {
        QFETCH(bool, grants);
        FakeRealtimeKit kit(20, 200000, grants);
        QVERIFY(kit.registered());
        RealtimeScheduler scheduler;
        constexpr int THREADS = 5;
        for (int i = 0; i < THREADS; ++i) {
            const Outcome out = ask_on_a_new_thread(scheduler);
            QVERIFY(out.grant);
            QCOMPARE(int(*out.grant), int(grants ? RealtimeGrant::RealtimeKit : RealtimeGrant::Refused));
        }
        QCOMPARE(kit.property_reads(), 2);  // MaxRealtimePriority and RTTimeUSecMax
        QCOMPARE(kit.calls().size(), std::size_t(THREADS));
    }

    // The asking thread (a voice thread at its start, or the opener of a stream that the
    // UI thread waits for) goes on while RealtimeKit holds the request; the grant comes
    // once it answers.
    void a_held_realtime_kit_holds_no_caller()
    {
        FakeRealtimeKit kit;
        QVERIFY(kit.registered());
        kit.hold();
        RealtimeScheduler scheduler;
        std::atomic<bool> returned{false};
        std::atomic<bool> ready_at_return{true};
        std::atomic<bool> done{false};
        std::shared_future<RealtimeGrant> future;
        pid_t id = 0;
        std::thread asker([&] {
            test::drop_nice_capability();
            id = test::own_thread_id();
            future = scheduler.make_realtime();
            ready_at_return = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            returned = true;
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        QTRY_VERIFY(returned.load());
        QVERIFY(!ready_at_return.load());
        // The request is on the bus, unanswered, after the caller went on.
        QTRY_COMPARE(kit.held(), 1);
        QCOMPARE(kit.property_reads(), 1);
        QVERIFY(future.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        QCOMPARE(test::scheduling_of(id).policy, SCHED_OTHER);

        kit.release();
        const std::optional<RealtimeGrant> grant = answer_of(future);
        const test::Scheduling scheduling = test::scheduling_of(id);
        done = true;
        asker.join();
        QVERIFY(grant);
        QCOMPARE(int(*grant), int(RealtimeGrant::RealtimeKit));
        QCOMPARE(kit.calls().size(), std::size_t(1));
        if (may_set_real_time_here()) {
            QCOMPARE(scheduling.policy, SCHED_RR);
        }
    }

    // A RealtimeKit that does not answer (its limits, or a thread's request) is not asked
    // again that run: a later thread is refused at once, without a call.
    void a_silent_realtime_kit_is_not_asked_again_data()
    {
        QTest::addColumn<bool>("limits_read");  // before it falls silent
        QTest::newRow("its limits unanswered") << false;
        QTest::newRow("a request unanswered") << true;
    }

    void a_silent_realtime_kit_is_not_asked_again()
    {
        QFETCH(bool, limits_read);
        FakeRealtimeKit kit;
        QVERIFY(kit.registered());
        RealtimeScheduler scheduler(std::chrono::milliseconds(200));
        if (limits_read) {
            const Outcome first = ask_on_a_new_thread(scheduler);
            QCOMPARE(int(first.grant.value_or(RealtimeGrant::Scheduler)), int(RealtimeGrant::RealtimeKit));
        }
        kit.hold();
        const Outcome unanswered = ask_on_a_new_thread(scheduler);
        QVERIFY(!unanswered.ready_at_return);
        QCOMPARE(int(unanswered.grant.value_or(RealtimeGrant::Scheduler)), int(RealtimeGrant::Refused));
        QCOMPARE(kit.held(), 1);
        const int reads = kit.property_reads();
        QCOMPARE(reads, limits_read ? 2 : 1);

        const Outcome later = ask_on_a_new_thread(scheduler);
        QVERIFY(later.ready_at_return);
        QCOMPARE(int(later.grant.value_or(RealtimeGrant::Scheduler)), int(RealtimeGrant::Refused));
        QCOMPARE(later.scheduling.policy, SCHED_OTHER);
        QCOMPARE(kit.held(), 1);
        QCOMPARE(kit.property_reads(), reads);
        QCOMPARE(kit.calls().size(), std::size_t(limits_read ? 1 : 0));
        // Another run asks afresh.
        kit.release();
        QTRY_COMPARE(kit.held(), 0);
        RealtimeScheduler next_run;
        QCOMPARE(int(ask_on_a_new_thread(next_run).grant.value_or(RealtimeGrant::Scheduler)),
                 int(RealtimeGrant::RealtimeKit));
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
        std::optional<RealtimeGrant> grant;
        RealtimeScheduler scheduler;
        std::thread([&] { grant = answer_of(scheduler.make_realtime(worker.load())); }).join();
        const test::Scheduling scheduling = test::scheduling_of(worker.load());
        done = true;
        other.join();
        QVERIFY(grant);
        QCOMPARE(int(*grant), int(RealtimeGrant::Scheduler));
        QCOMPARE(scheduling.policy, SCHED_RR);
        QCOMPARE(scheduling.priority, VOICE_THREAD_PRIORITY);
    }

    // A real-time voice thread that spins past its soft limit is demoted and logged, not
    // killed with the program: in a process of its own, as RealtimeKit grants it.
    void a_spinning_voice_thread_is_demoted_not_killed()
    {
        if (!may_set_real_time_here()) {
            QSKIP("this process may not set real-time scheduling");
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(OVERRUN_CHILD), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(output));
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
    }
};

TARVEX_TEST_MAIN(TestRealtimeThread)
#include "tst_realtime_thread.moc"
