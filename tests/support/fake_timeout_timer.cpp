/*
 * Hands out timers that never expire by themselves. The factory notes each timer's seconds and
 * expiry in a Started shared by the timer and the list, so a test can still inspect it after the
 * timer is gone, and fire() runs the expiry on the calling thread.
 */
#include "fake_timeout_timer.h"

namespace tarvex::test {

namespace {

class FakeTimer final : public TimeoutTimer {
public:
    explicit FakeTimer(std::shared_ptr<FakeTimeoutTimers::Started> started) : started_(std::move(started)) {}
    void cancel() override { started_->cancelled = true; }
    // True only after cancel(); firing the expiry does not change it.
    bool finished() const override { return started_->cancelled.load(); }
    void join() override { started_->joined = true; }

private:
    std::shared_ptr<FakeTimeoutTimers::Started> started_;
};

}  // namespace

TimeoutTimerFactory FakeTimeoutTimers::factory()
{
    // Captures this, so the FakeTimeoutTimers has to outlive every copy of the factory.
    return [this](double seconds, std::function<void()> expiry) -> std::unique_ptr<TimeoutTimer> {
        auto started = std::make_shared<Started>();
        started->seconds = seconds;
        started->expiry = std::move(expiry);
        std::lock_guard lock(mutex_);
        started_.push_back(started);
        return std::make_unique<FakeTimer>(started);
    };
}

int FakeTimeoutTimers::count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(started_.size());
}

std::shared_ptr<FakeTimeoutTimers::Started> FakeTimeoutTimers::at(int index) const
{
    std::lock_guard lock(mutex_);
    return started_.at(static_cast<size_t>(index));
}

void FakeTimeoutTimers::fire(int index) const
{
    // at() has released the mutex by now, so the expiry may start another timer through the
    // factory.
    at(index)->expiry();
}

}  // namespace tarvex::test
