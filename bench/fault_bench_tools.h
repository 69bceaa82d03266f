#pragma once
// The instruments of bench_sound_server_faults that are not about the sound server:
// one clock for every thread, a timed log of every line the process writes, and ways to
// run work beside the window's events.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench_faults {

// Milliseconds on the monotonic clock since the first call: the one clock of every thread.
inline double now_ms()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Every log line of the process (all threads), with the time it came.
class TimedLog {
public:
    struct Worst {
        int count = 0;
        QString line;
    };

    TimedLog()
    {
        std::lock_guard lock(mutex());
        active() = this;
        previous_ = qInstallMessageHandler(&TimedLog::handle);
    }
    ~TimedLog()
    {
        std::lock_guard lock(mutex());
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    TimedLog(const TimedLog&) = delete;
    TimedLog& operator=(const TimedLog&) = delete;

    // Also prints each line, timed, there.
    void echo_to(FILE* file)
    {
        std::lock_guard lock(mutex());
        echo_ = file;
    }
    void add(const QString& line)
    {
        const double at = now_ms();
        std::lock_guard lock(mutex());
        record(at, line);
    }

    // The most times one line was logged within any one second from `from_ms` on.
    Worst worst_since(double from_ms) const
    {
        std::map<QString, std::vector<double>> by_line;
        {
            std::lock_guard lock(mutex());
            for (const auto& [at, line] : lines_) {
                if (at >= from_ms) {
                    by_line[line].push_back(at);
                }
            }
        }
        Worst worst;
        for (auto& [line, times] : by_line) {
            std::sort(times.begin(), times.end());
            std::size_t first = 0;
            for (std::size_t last = 0; last < times.size(); ++last) {
                while (times[last] - times[first] >= 1000.0) {
                    ++first;
                }
                const int count = static_cast<int>(last - first + 1);
                if (count > worst.count) {
                    worst = {count, line};
                }
            }
        }
        return worst;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex guard;
        return guard;
    }
    static TimedLog*& active()
    {
        static TimedLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        static const char* const TYPES[] = {"debug", "warning", "critical", "fatal", "info"};
        const double at = now_ms();
        const QString line = QStringLiteral("%1 %2: %3")
                                 .arg(QLatin1String(TYPES[std::clamp(int(type), 0, 4)]),
                                      QLatin1String(context.category ? context.category : "default"), message);
        std::lock_guard lock(mutex());
        if (TimedLog* log = active()) {
            log->record(at, line);
        }
    }
    void record(double at, const QString& line)
    {
        lines_.emplace_back(at, line);
        if (echo_) {
            std::fprintf(echo_, "%10.1f %s\n", at, qPrintable(line));
            std::fflush(echo_);
        }
    }

    std::vector<std::pair<double, QString>> lines_;
    FILE* echo_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// What the libraries write to standard error themselves (libpulse, GLib, Qt below its
// message handler), read on a thread of its own and logged line by line; GLib's time of
// day in a line is left out, so a repeated line reads the same. It taps standard error
// until the program leaves (child processes have their own pipes).
class StderrTap {
public:
    explicit StderrTap(TimedLog& log) : log_(log)
    {
        int ends[2];
        if (::pipe(ends) != 0) {
            return;
        }
        terminal_ = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        read_end_ = ends[0];
        std::thread([this] { read_lines(); }).detach();
    }
    StderrTap(const StderrTap&) = delete;
    StderrTap& operator=(const StderrTap&) = delete;

    // The terminal's standard error, for what must reach it.
    FILE* terminal() const { return terminal_ >= 0 ? ::fdopen(::dup(terminal_), "w") : stderr; }

private:
    void read_lines()
    {
        static const QRegularExpression time_of_day(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d+"));
        QByteArray pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            pending.append(buffer, static_cast<qsizetype>(got));
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                QString line = QString::fromLocal8Bit(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                if (!line.isEmpty()) {
                    log_.add(QStringLiteral("stderr: ") + line.replace(time_of_day, QStringLiteral("hh:mm:ss")));
                }
            }
        }
    }

    TimedLog& log_;
    int terminal_ = -1;
    int read_end_ = -1;
};

// Runs a blocking call on a thread of its own while this thread's events go on: the
// window sees a fault as it happens, not when the call that made it returns.
template <class Call>
auto beside_events(Call call)
{
    auto result = std::async(std::launch::async, std::move(call));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QTest::qWait(2);
    }
    return result.get();
}

// Runs `look` every few milliseconds on a thread of its own until destroyed: what it
// notes is timed by the fault's clock, not by this thread's turns.
class Poller {
public:
    Poller(std::function<void()> look, int every_ms)
        : thread_([this, look = std::move(look), every_ms] {
              while (!stop_.load()) {
                  look();
                  std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
              }
          })
    {
    }
    ~Poller()
    {
        stop_ = true;
        thread_.join();
    }
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench_faults
