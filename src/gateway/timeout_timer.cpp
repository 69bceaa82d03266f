/*
 * Runs a callback once after a delay, on a thread that waits on a condition variable so that a
 * cancel can end the wait early, with the flags in a block shared by timer and thread.
 */
#include "gateway/timeout_timer.h"

namespace tarvex {

ThreadTimeoutTimer::ThreadTimeoutTimer(std::chrono::nanoseconds delay, std::function<void()> expiry)
    : shared_(std::make_shared<Shared>())
{
    // The thread co-owns the shared state, so a detached thread never touches freed memory.
    thread_ = std::thread([shared = shared_, delay, expiry = std::move(expiry)] {
        std::unique_lock lock(shared->mutex);
        const bool cancelled = shared->wake.wait_for(lock, delay, [&] { return shared->cancelled; });
        // The expiry may call cancel(), which takes this same mutex; still holding it here would
        // deadlock the thread on itself.
        lock.unlock();
        if (!cancelled) {
            expiry();
        }
        shared->finished = true;
    });
}

ThreadTimeoutTimer::~ThreadTimeoutTimer()
{
    cancel();
    if (!thread_.joinable()) {
        return;
    }
    // A thread cannot join itself, so when the expiry destroys its own timer the thread is let go
    // and ends on its copy of the shared block.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ThreadTimeoutTimer::cancel()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->cancelled = true;
    }
    shared_->wake.notify_all();
}

bool ThreadTimeoutTimer::finished() const
{
    return shared_->finished.load();
}

void ThreadTimeoutTimer::join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

TimeoutTimerFactory thread_timeout_timers()
{
    return [](double seconds, std::function<void()> expiry) -> std::unique_ptr<TimeoutTimer> {
        const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
        return std::make_unique<ThreadTimeoutTimer>(delay, std::move(expiry));
    };
}

}  // namespace tarvex
