#pragma once
// What a normal user has for real-time scheduling, for tests that run as any user: the
// calling thread loses the capability to raise scheduling (which root has; threads it
// starts later inherit the loss), and RLIMIT_RTPRIO is set for the process and put back
// afterwards. Also the scheduling of this process's threads by name, as the kernel
// reports it.

#include <QDir>
#include <QFile>
#include <QString>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tarvex::test {

// The calling thread only. Kept in the permitted set, so a thread of the test that plays
// a privileged service may take it back (take_nice_capability).
inline bool drop_nice_capability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

inline bool take_nice_capability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0
        || (data[CAP_SYS_NICE / 32].permitted & (1u << (CAP_SYS_NICE % 32))) == 0) {
        return false;
    }
    data[CAP_SYS_NICE / 32].effective |= 1u << (CAP_SYS_NICE % 32);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Sets a process limit for its lifetime (the soft value; the hard one only where it
// allows it).
class ScopedLimit {
public:
    ScopedLimit(int resource, rlim_t value) : resource_(resource)
    {
        getrlimit(resource_, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = value;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) {
            limit.rlim_max = value;  // root only; a normal user keeps the hard limit
        }
        ok_ = setrlimit(resource_, &limit) == 0;
    }
    ~ScopedLimit() { setrlimit(resource_, &saved_); }
    bool ok() const { return ok_; }

private:
    int resource_;
    rlimit saved_{};
    bool ok_ = false;
};

inline pid_t own_thread_id()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The threads of this process with that name.
inline std::vector<pid_t> threads_named(const QString& name)
{
    std::vector<pid_t> ids;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(comm.readAll().trimmed()) == name) {
            ids.push_back(static_cast<pid_t>(tid.toInt()));
        }
    }
    return ids;
}

struct Scheduling {
    int policy = -1;  // SCHED_OTHER, SCHED_RR, ...; -1: no such thread
    bool reset_on_fork = false;
    int priority = 0;
};

inline Scheduling scheduling_of(pid_t thread_id)
{
    Scheduling s;
    const int policy = sched_getscheduler(thread_id);
    if (policy < 0) {
        return s;
    }
    s.policy = policy & ~SCHED_RESET_ON_FORK;
    s.reset_on_fork = (policy & SCHED_RESET_ON_FORK) != 0;
    sched_param param{};
    if (sched_getparam(thread_id, &param) == 0) {
        s.priority = param.sched_priority;
    }
    return s;
}

}  // namespace tarvex::test
