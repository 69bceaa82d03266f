#pragma once
// One-shot timers for the transmit time-out. Each runs its expiry on a thread of its own,
// so the radio is released even while the UI thread is busy.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvex {

class TimeoutTimer {
public:
    virtual ~TimeoutTimer() = default;
    // Stops a pending expiry. Never waits, so the expiry itself may call it.
    virtual void cancel() = 0;
    // True once the timer's thread has nothing left to run.
    virtual bool finished() const = 0;
    // Waits for the thread. Never call it from the expiry.
    virtual void join() = 0;
};

// Starts a timer that runs `expiry` once after `seconds`, unless cancelled first.
using TimeoutTimerFactory =
    std::function<std::unique_ptr<TimeoutTimer>(double seconds, std::function<void()> expiry)>;

class ThreadTimeoutTimer final : public TimeoutTimer {
public:
    ThreadTimeoutTimer(std::chrono::nanoseconds delay, std::function<void()> expiry);
    // Cancels and joins (from the timer's own thread it detaches instead).
    ~ThreadTimeoutTimer() override;
    ThreadTimeoutTimer(const ThreadTimeoutTimer&) = delete;
    ThreadTimeoutTimer& operator=(const ThreadTimeoutTimer&) = delete;

    void cancel() override;
    bool finished() const override;
    void join() override;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Real timers in real seconds.
TimeoutTimerFactory thread_timeout_timers();

}  // namespace tarvex
