#pragma once
// The stage trace of bench_mouth_to_ear (TARVEX_M2E_TRACE=1): each station marks its
// voice stages (voice/voice_trace.h) on the monotonic clock, which every process of the
// machine shares, and prints them when it closes; the benchmark adds the server's relay
// of each packet and prints, per stage, how late each frame came against the best one
// of the over and what each hop added.

#include "session/constants.h"
#include "voice/voice_trace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace m2e {

inline qint64 monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline bool trace_wanted()
{
    return qEnvironmentVariableIntValue("TARVEX_M2E_TRACE") != 0;
}

struct Mark {
    int stage = 0;
    qint64 value = 0;
    qint64 ns = 0;
    int cpu = -1;  // where the mark ran: a thread delayed by a stalled processor runs on it after
};

// Room for a long over's marks; later ones are not kept.
constexpr std::size_t MARK_ROOM = 1 << 18;
inline std::vector<Mark> g_marks(0);
inline std::atomic<std::size_t> g_mark_count{0};

inline void record_mark(tarvex::VoiceStage stage, qint64 value)
{
    const std::size_t at = g_mark_count.fetch_add(1, std::memory_order_relaxed);
    if (at < g_marks.size()) {
        g_marks[at] = {static_cast<int>(stage), value, monotonic_ns(), sched_getcpu()};
    }
}

inline void start_marks()
{
    g_marks.assign(MARK_ROOM, Mark{});
    tarvex::set_voice_trace_sink(&record_mark);
}

// Standard output, one "mark <prefix> <stage> <value> <ns> <cpu>" a line.
inline void print_marks(const char* prefix)
{
    tarvex::set_voice_trace_sink(nullptr);
    const std::size_t count = std::min(g_mark_count.load(), g_marks.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::fprintf(stdout, "mark %s %d %lld %lld %d\n", prefix, g_marks[i].stage,
                     static_cast<long long>(g_marks[i].value), static_cast<long long>(g_marks[i].ns), g_marks[i].cpu);
    }
    std::fflush(stdout);
}

// A stage's time and processor for one frame.
struct At {
    qint64 ns = 0;
    int cpu = -1;
};
// The times of one stage by sequence number (the first of each).
using Times = std::map<qint64, At>;
using Events = std::vector<std::pair<At, qint64>>;  // (time, value) in order

struct Marks {
    std::map<int, Times> talker;  // by stage
    std::map<int, Times> listener;
    Events capture_ready;  // readable bytes
    Events capture_read;   // bytes
    std::vector<qint64> concealed;  // ns of ticks that played no packet
};

inline void parse_marks(const QByteArray& output, const char* prefix, Marks& marks)
{
    const bool talker = QByteArray(prefix) == "talker";
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 6 || f[0] != "mark" || f[1] != prefix) {
            continue;
        }
        const auto stage = static_cast<tarvex::VoiceStage>(f[2].toInt());
        const qint64 value = f[3].toLongLong();
        const At at{f[4].toLongLong(), f[5].toInt()};
        if (stage == tarvex::VoiceStage::CaptureReady) {
            marks.capture_ready.emplace_back(at, value);
        } else if (stage == tarvex::VoiceStage::CaptureRead) {
            marks.capture_read.emplace_back(at, value);
        } else if (stage == tarvex::VoiceStage::Played && value < 0) {
            marks.concealed.push_back(at.ns);
        } else if (stage != tarvex::VoiceStage::SpeakerWrite) {
            (talker ? marks.talker : marks.listener)[static_cast<int>(stage)].emplace(value, at);
        }
    }
}

// Wakes late on each processor, seen by a thread pinned there that sleeps 5 ms at a
// time: real-time when this user may have it, so that only a processor that did not run
// at all (a virtual machine's host descheduling it) keeps it from its wake.
class StallMonitor {
public:
    struct Stall {
        int cpu = 0;
        qint64 from_ns = 0;
        qint64 to_ns = 0;
    };
    static constexpr qint64 PERIOD_NS = 5000000;
    static constexpr qint64 REPORTED_NS = 15000000;

    void start()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof(allowed), &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                threads_.emplace_back([this, cpu] { watch(cpu); });
            }
        }
    }
    void stop()
    {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }
    ~StallMonitor() { stop(); }
    bool real_time() const { return real_time_.load(); }
    std::vector<Stall> stalls() const
    {
        std::lock_guard guard(lock_);
        return stalls_;
    }
    // Whether the processor was held up for part of [from, to].
    bool stalled(int cpu, qint64 from_ns, qint64 to_ns) const
    {
        std::lock_guard guard(lock_);
        return std::any_of(stalls_.begin(), stalls_.end(), [&](const Stall& s) {
            return s.cpu == cpu && s.from_ns < to_ns && s.to_ns > from_ns;
        });
    }

private:
    void watch(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        sched_param param{};
        param.sched_priority = 1;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
            real_time_ = true;
        }
        qint64 next = monotonic_ns();
        while (!stop_) {
            next += PERIOD_NS;
            const timespec at{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const qint64 now = monotonic_ns();
            if (now - next > REPORTED_NS) {
                std::lock_guard guard(lock_);
                stalls_.push_back({cpu, next, now});
            }
            if (now - next > PERIOD_NS) {
                next = now;
            }
        }
    }

    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> real_time_{false};
    mutable std::mutex lock_;
    std::vector<Stall> stalls_;
};

// Time each thread of the watched processes spent ready but waiting for a processor
// (the second field of /proc/<pid>/task/<tid>/schedstat), sampled every 50 ms: a rise
// of more than 20 ms in one sample is noted with the thread's name.
class RunQueueWatch {
public:
    struct Wait {
        QString who;  // the process's label and the thread's name
        qint64 at_ns = 0;
        qint64 waited_ns = 0;
    };

    void start(std::vector<std::pair<QString, qint64>> processes)
    {
        processes_ = std::move(processes);
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ~RunQueueWatch() { stop(); }
    std::vector<Wait> waits() const
    {
        std::lock_guard guard(lock_);
        return waits_;
    }

private:
    void run()
    {
        std::map<QString, qint64> last;  // by "pid/tid"
        while (!stop_) {
            const qint64 now = monotonic_ns();
            for (const auto& [label, pid] : processes_) {
                const QString base = QStringLiteral("/proc/%1/task").arg(pid);
                for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    QFile stat(base + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
                    if (!stat.open(QIODevice::ReadOnly)) {
                        continue;
                    }
                    const qint64 waited = stat.readAll().split(' ').value(1).toLongLong();
                    const QString key = QString::number(pid) + QLatin1Char('/') + tid;
                    const auto before = last.find(key);
                    if (before != last.end() && waited - before->second > 20000000) {
                        QFile comm(base + QLatin1Char('/') + tid + QStringLiteral("/comm"));
                        const QString name = comm.open(QIODevice::ReadOnly)
                                                 ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                 : tid;
                        std::lock_guard guard(lock_);
                        waits_.push_back({label + QLatin1Char(' ') + name, now, waited - before->second});
                    }
                    last[key] = waited;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::vector<std::pair<QString, qint64>> processes_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<Wait> waits_;
};

// The waits of the over, by thread: how many, the longest, the total.
inline void print_run_queue_waits(const RunQueueWatch& watch, qint64 from_ns, qint64 to_ns)
{
    struct Sum {
        int count = 0;
        qint64 longest = 0;
        qint64 total = 0;
    };
    std::map<QString, Sum> by;
    for (const RunQueueWatch::Wait& wait : watch.waits()) {
        if (wait.at_ns < from_ns || wait.at_ns > to_ns) {
            continue;
        }
        Sum& sum = by[wait.who];
        ++sum.count;
        sum.longest = std::max(sum.longest, wait.waited_ns);
        sum.total += wait.waited_ns;
    }
    QStringList out;
    for (const auto& [who, sum] : by) {
        out << QStringLiteral("%1: %2 times, longest %3 ms, in all %4 ms")
                   .arg(who)
                   .arg(sum.count)
                   .arg(static_cast<double>(sum.longest) / 1e6, 0, 'f', 0)
                   .arg(static_cast<double>(sum.total) / 1e6, 0, 'f', 0);
    }
    std::printf("waits for a processor over 20 ms in 50 ms, by thread:\n  %s\n",
                out.isEmpty() ? "none" : qPrintable(out.join(QStringLiteral("\n  "))));
}

inline double quantile(std::vector<double> values, double q)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

inline QString spread(const std::vector<double>& values)
{
    const auto over = [&values](double limit) {
        return std::count_if(values.begin(), values.end(), [limit](double v) { return v > limit; });
    };
    return QStringLiteral("p50 %1, p99 %2, max %3 ms, over 20/40/60 ms: %4/%5/%6")
        .arg(quantile(values, 0.5), 0, 'f', 1)
        .arg(quantile(values, 0.99), 0, 'f', 1)
        .arg(values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()), 0, 'f', 1)
        .arg(over(20))
        .arg(over(40))
        .arg(over(60));
}

// How late each frame reached a stage against the over's best: its time less 20 ms per
// frame, less the least of that over the over.
inline std::vector<double> lateness(const Times& times)
{
    std::vector<double> late;
    double best = 1e300;
    for (const auto& [sequence, at] : times) {
        best = std::min(best, static_cast<double>(at.ns) / 1e6 - static_cast<double>(sequence) * tarvex::OPUS_FRAME_MS);
    }
    for (const auto& [sequence, at] : times) {
        late.push_back(static_cast<double>(at.ns) / 1e6 - static_cast<double>(sequence) * tarvex::OPUS_FRAME_MS - best);
    }
    return late;
}

// A thread that came late to its work: when, on which processor, how long after it
// was due (the previous event of its own, or the one before it on the path).
struct LateWake {
    const char* who;
    At at;
    qint64 waited_ns;
};
constexpr qint64 LATE_WAKE_NS = 30000000;

inline void print_stage_report(const Marks& marks, const Times& relayed, const StallMonitor& monitor)
{
    using tarvex::VoiceStage;
    const auto stage_times = [](const std::map<int, Times>& by, VoiceStage stage) -> const Times& {
        static const Times none;
        const auto it = by.find(static_cast<int>(stage));
        return it == by.end() ? none : it->second;
    };
    struct Stage {
        const char* name;
        const Times& times;
    };
    const std::vector<Stage> stages = {
        {"talker's transmit thread sent", stage_times(marks.talker, VoiceStage::Sent)},
        {"server relayed", relayed},
        {"listener's wire thread", stage_times(marks.listener, VoiceStage::Arrived)},
        {"listener's receive thread", stage_times(marks.listener, VoiceStage::Queued)},
        {"listener played", stage_times(marks.listener, VoiceStage::Played)},
    };
    const Times& sent = stages.front().times;
    if (sent.empty()) {
        return;
    }
    const qint64 from = sent.begin()->second.ns;
    const qint64 to = sent.rbegin()->second.ns;
    std::vector<LateWake> late;
    // The capture's event thread: a gap between its callbacks (it or the sound server).
    for (std::size_t i = 1; i < marks.capture_ready.size(); ++i) {
        const At& at = marks.capture_ready[i].first;
        const qint64 gap = at.ns - marks.capture_ready[i - 1].first.ns;
        if (at.ns >= from && at.ns <= to && gap > LATE_WAKE_NS) {
            late.push_back({"capture callback (TarvexMic or the sound server)", at, gap});
        }
    }
    // The transmit thread: a read long after the callback before it.
    std::size_t callback = 0;
    for (const auto& [at, bytes] : marks.capture_read) {
        while (callback + 1 < marks.capture_ready.size() && marks.capture_ready[callback + 1].first.ns <= at.ns) {
            ++callback;
        }
        if (callback < marks.capture_ready.size() && at.ns >= from && at.ns <= to
            && at.ns - marks.capture_ready[callback].first.ns > LATE_WAKE_NS) {
            late.push_back({"capture read (TarvexTransmit)", at, at.ns - marks.capture_ready[callback].first.ns});
        }
    }
    QStringList out;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        out << QStringLiteral("%1: %2 frames, lateness %3")
                   .arg(QLatin1String(stages[i].name))
                   .arg(stages[i].times.size())
                   .arg(spread(lateness(stages[i].times)));
        if (i == 0 || i + 1 == stages.size()) {
            continue;
        }
        std::vector<double> hop;
        for (const auto& [sequence, at] : stages[i].times) {
            const auto before = stages[i - 1].times.find(sequence);
            if (before == stages[i - 1].times.end()) {
                continue;
            }
            hop.push_back(static_cast<double>(at.ns - before->second.ns) / 1e6);
            if (at.ns - before->second.ns > LATE_WAKE_NS) {
                late.push_back({stages[i].name, at, at.ns - before->second.ns});
            }
        }
        out << QStringLiteral("  hop from the stage before: %1").arg(spread(hop));
    }
    out << QStringLiteral("ticks that played no packet: %1").arg(marks.concealed.size());
    // One late wake a line, and whether its processor was held up meanwhile.
    std::sort(late.begin(), late.end(), [](const LateWake& a, const LateWake& b) { return a.at.ns < b.at.ns; });
    int on_stalled = 0;
    for (const LateWake& wake : late) {
        const bool stalled = wake.at.cpu >= 0 && monitor.stalled(wake.at.cpu, wake.at.ns - wake.waited_ns, wake.at.ns);
        on_stalled += stalled ? 1 : 0;
        out << QStringLiteral("late by %1 ms at %2 s: %3, cpu %4%5")
                   .arg(static_cast<double>(wake.waited_ns) / 1e6, 0, 'f', 0)
                   .arg(static_cast<double>(wake.at.ns - from) / 1e9, 0, 'f', 2)
                   .arg(QLatin1String(wake.who))
                   .arg(wake.at.cpu)
                   .arg(stalled ? QStringLiteral(", which was held up") : QString());
    }
    const std::vector<StallMonitor::Stall> stalls = monitor.stalls();
    const auto held = std::count_if(stalls.begin(), stalls.end(), [&](const StallMonitor::Stall& s) {
        return s.from_ns >= from && s.to_ns <= to;
    });
    const auto long_held = std::count_if(stalls.begin(), stalls.end(), [&](const StallMonitor::Stall& s) {
        return s.from_ns >= from && s.to_ns <= to && s.to_ns - s.from_ns > 60000000;
    });
    out << QStringLiteral("late wakes over %1 ms: %2, %3 of them on a processor held up meanwhile; the %4 "
                          "monitor saw processors held up %5 times over 15 ms in the over (%6 over 60 ms)")
               .arg(LATE_WAKE_NS / 1000000)
               .arg(late.size())
               .arg(on_stalled)
               .arg(monitor.real_time() ? QStringLiteral("real-time") : QStringLiteral("(not real-time)"))
               .arg(held)
               .arg(long_held);
    std::printf("stages (lateness: against the over's best frame):\n  %s\n", qPrintable(out.join(QStringLiteral("\n  "))));
}

}  // namespace m2e
