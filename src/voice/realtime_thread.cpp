#include "voice/realtime_thread.h"

#include "voice/voice_log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tarvex {

namespace {

const QString RTKIT_SERVICE = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString RTKIT_PATH = QStringLiteral("/org/freedesktop/RealtimeKit1");

bool is_real_time_policy(int policy)
{
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO;
}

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

void log_first(RealtimeGrant grant)
{
    static std::atomic<bool> logged{false};
    if (logged.exchange(true)) {
        return;
    }
    qCInfo(voice_log).noquote() << "Voice threads:" << realtime_grant_text(grant);
}

// --- The overrun guard -------------------------------------------------------------
//
// The kernel counts a real-time thread's run time since it last slept. Past the soft
// RLIMIT_RTTIME it sends SIGXCPU to the process (taken by the thread that overran
// unless that thread blocks it; none of ours does) and raises the process's soft limit
// by a second; at the hard limit it sends SIGKILL. The handler demotes the thread it
// runs on, which then accumulates no more, and puts the soft limit back for the next
// one. Only plain system calls and lock-free atomics in it; the helper thread logs.

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<rlim_t>::is_always_lock_free
              && std::atomic<int>::is_always_lock_free);

// Demoted threads not yet logged: a thread id, or 0 for a free slot.
constexpr int DEMOTION_SLOTS = 16;
std::atomic<pid_t> g_demoted[DEMOTION_SLOTS];
std::atomic<int> g_demotions_unlogged_overflow{0};
// The soft limit the guard keeps, in microseconds (RLIM_INFINITY: none).
std::atomic<rlim_t> g_guard_soft{RLIM_INFINITY};
struct sigaction g_previous_action {};
// Wakes the helper thread: a job posted, or a demotion to log.
sem_t g_wake;

void pass_on_sigxcpu(int signo, siginfo_t* info, void* context)
{
    // Not a real-time overrun of this thread (RLIMIT_CPU, or sent by someone): what it
    // did before the guard.
    if ((g_previous_action.sa_flags & SA_SIGINFO) != 0) {
        if (g_previous_action.sa_sigaction) {
            g_previous_action.sa_sigaction(signo, info, context);
        }
    } else if (g_previous_action.sa_handler == SIG_DFL) {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigaction(signo, &default_action, nullptr);
        raise(signo);  // pending until the handler returns
    } else if (g_previous_action.sa_handler != SIG_IGN) {
        g_previous_action.sa_handler(signo);
    }
}

void on_overrun(int signo, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    if (!is_real_time_policy(sched_getscheduler(0))) {
        pass_on_sigxcpu(signo, info, context);
        errno = saved_errno;
        return;
    }
    // Lowering its own scheduling needs no privilege; keeping reset-on-fork neither.
    sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &normal);
    const rlim_t soft = g_guard_soft.load();
    rlimit limit{};
    if (soft != RLIM_INFINITY && getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_cur > soft) {
        limit.rlim_cur = soft;
        setrlimit(RLIMIT_RTTIME, &limit);
    }
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    bool recorded = false;
    for (std::atomic<pid_t>& slot : g_demoted) {
        pid_t free_slot = 0;
        if (slot.compare_exchange_strong(free_slot, self)) {
            recorded = true;
            break;
        }
    }
    if (!recorded) {
        g_demotions_unlogged_overflow.fetch_add(1);
    }
    sem_post(&g_wake);
    errno = saved_errno;
}

QString task_name(pid_t thread_id)
{
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(thread_id));
    if (!comm.open(QIODevice::ReadOnly)) {
        return QStringLiteral("(ended)");
    }
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

void log_demotions()
{
    const rlim_t soft = g_guard_soft.load();
    const QString limit = soft == RLIM_INFINITY ? QStringLiteral("its limit")
                                                : QStringLiteral("%1 ms").arg(soft / 1000);
    for (std::atomic<pid_t>& slot : g_demoted) {
        if (const pid_t id = slot.exchange(0)) {
            qCWarning(voice_log).noquote()
                << QStringLiteral("Voice thread demoted to normal scheduling: %1 (%2) ran real-time for %3 "
                                  "without a pause")
                       .arg(task_name(id))
                       .arg(id)
                       .arg(limit);
        }
    }
    if (const int more = g_demotions_unlogged_overflow.exchange(0)) {
        qCWarning(voice_log).noquote()
            << QStringLiteral("Voice thread demoted to normal scheduling: %1 more ran real-time for %2 "
                              "without a pause")
                   .arg(more)
                   .arg(limit);
    }
}

// --- The helper thread -------------------------------------------------------------
//
// Asks RealtimeKit for the callers, one request at a time, and logs demotions. Started
// on first use, it runs for the rest of the run (nothing of it is ever freed).

class RealtimeHelper {
public:
    static RealtimeHelper& get()
    {
        static RealtimeHelper* helper = new RealtimeHelper;
        return *helper;
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(std::move(job));
        }
        sem_post(&g_wake);
    }

private:
    RealtimeHelper()
    {
        sem_init(&g_wake, 0, 0);
        std::thread(&RealtimeHelper::run, this).detach();
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "TarvexRealtime");
        for (;;) {
            while (sem_wait(&g_wake) != 0) {
                // EINTR only: a signal handled on this thread
            }
            log_demotions();
            std::function<void()> job;
            {
                std::lock_guard guard(lock_);
                if (!jobs_.empty()) {
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
            }
            if (job) {
                job();
            }
        }
    }

    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
};

// The soft limit kept under a hard one: a demotion at it leaves the thread far from the
// hard limit, which it then no longer approaches.
rlim_t soft_limit_under(rlim_t hard)
{
    return std::min<rlim_t>(VOICE_RTTIME_SOFT_US, hard / 2);
}

// Before a thread is made real-time: the handler in place, the hard limit at most
// `bound` (RealtimeKit's condition), and, where a hard limit holds, the soft one under
// it. False when the limit could not be set.
bool guard_overruns(std::optional<rlim_t> bound)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    static const bool installed = [] {
        RealtimeHelper::get();
        struct sigaction action {};
        action.sa_sigaction = &on_overrun;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGXCPU, &action, &g_previous_action) == 0;
    }();
    rlimit limit{};
    if (!installed || getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    const rlimit was = limit;
    if (bound && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > *bound)) {
        limit.rlim_max = *bound;
    }
    if (limit.rlim_max != RLIM_INFINITY) {
        limit.rlim_cur = std::min(limit.rlim_cur, soft_limit_under(limit.rlim_max));
    }
    g_guard_soft.store(limit.rlim_cur);
    if (limit.rlim_cur == was.rlim_cur && limit.rlim_max == was.rlim_max) {
        return true;
    }
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool bus_did_not_answer(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
           || name == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}

}  // namespace

// --- RealtimeKit -------------------------------------------------------------------

struct RealtimeScheduler::State {
    explicit State(std::chrono::milliseconds timeout) : bus_timeout(timeout) {}

    const std::chrono::milliseconds bus_timeout;
    // Set once RealtimeKit's limits could not be read, or it did not answer: asked no more.
    std::atomic<bool> unavailable{false};
    // Only the helper thread reads and writes these.
    bool limits_read = false;
    int max_priority = 0;
    qlonglong rttime_max_us = 0;

    std::optional<QVariant> property(QDBusConnection& bus, const QString& name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(RTKIT_SERVICE, RTKIT_PATH,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << RTKIT_SERVICE << name;
        const QDBusMessage reply = bus.call(get, QDBus::Block, static_cast<int>(bus_timeout.count()));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // On the helper thread.
    RealtimeGrant ask(pid_t thread_id, int priority)
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!limits_read) {
            limits_read = true;
            std::optional<QVariant> most;
            std::optional<QVariant> rttime;
            if (bus.isConnected()) {
                most = property(bus, QStringLiteral("MaxRealtimePriority"));
                rttime = most ? property(bus, QStringLiteral("RTTimeUSecMax")) : std::nullopt;
            }
            if (!most || !rttime) {
                unavailable.store(true);
                qCInfo(voice_log) << "RealtimeKit's limits could not be read; it is not asked again";
                return RealtimeGrant::Refused;
            }
            max_priority = most->toInt();
            rttime_max_us = std::max<qlonglong>(0, rttime->toLongLong());
        }
        if (unavailable.load()) {
            return RealtimeGrant::Refused;
        }
        // It grants only to a process whose real-time threads cannot run unbounded.
        const int granted_priority = std::min(priority, max_priority);
        if (granted_priority < 1 || !guard_overruns(static_cast<rlim_t>(rttime_max_us))) {
            return RealtimeGrant::Refused;
        }
        QDBusMessage make = QDBusMessage::createMethodCall(RTKIT_SERVICE, RTKIT_PATH, RTKIT_SERVICE,
                                                           QStringLiteral("MakeThreadRealtime"));
        make << static_cast<qulonglong>(thread_id) << static_cast<uint>(granted_priority);
        const QDBusMessage reply = bus.call(make, QDBus::Block, static_cast<int>(bus_timeout.count()));
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return RealtimeGrant::RealtimeKit;
        }
        if (bus_did_not_answer(reply)) {
            unavailable.store(true);
            qCInfo(voice_log) << "RealtimeKit did not answer; it is not asked again";
        }
        return RealtimeGrant::Refused;
    }
};

RealtimeScheduler::RealtimeScheduler(std::chrono::milliseconds bus_timeout)
    : state_(std::make_shared<State>(bus_timeout))
{
}

RealtimeScheduler::~RealtimeScheduler() = default;

RealtimeScheduler& RealtimeScheduler::process()
{
    static RealtimeScheduler* scheduler = new RealtimeScheduler;
    return *scheduler;
}

std::shared_future<RealtimeGrant> RealtimeScheduler::make_realtime(pid_t thread_id, int priority)
{
    if (thread_id == 0) {
        thread_id = current_thread_id();
    }
    const auto answered = [](RealtimeGrant grant) {
        log_first(grant);
        std::promise<RealtimeGrant> ready;
        ready.set_value(grant);
        return ready.get_future().share();
    };
    if (already_realtime(thread_id, priority)) {
        return answered(RealtimeGrant::Scheduler);
    }
    if (guard_overruns(std::nullopt) && set_directly(thread_id, priority)) {
        return answered(RealtimeGrant::Scheduler);
    }
    if (state_->unavailable.load()) {
        return answered(RealtimeGrant::Refused);
    }
    auto promise = std::make_shared<std::promise<RealtimeGrant>>();
    std::shared_future<RealtimeGrant> result = promise->get_future().share();
    RealtimeHelper::get().post([state = state_, promise, thread_id, priority] {
        const RealtimeGrant grant = state->ask(thread_id, priority);
        log_first(grant);
        promise->set_value(grant);
    });
    return result;
}

std::shared_future<RealtimeGrant> make_thread_realtime(pid_t thread_id, int priority)
{
    return RealtimeScheduler::process().make_realtime(thread_id, priority);
}

pid_t current_thread_id()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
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
