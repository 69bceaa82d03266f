#pragma once
// Time-out timers that never fire by themselves: a test fires one by hand, on the thread it
// chooses, even after it was cancelled (the race of an expiry that began just before).

#include "gateway/timeout_timer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvex::test {

class FakeTimeoutTimers {
public:
    struct Started {
        double seconds = 0.0;
        std::function<void()> expiry;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> joined{false};
    };

    TimeoutTimerFactory factory();

    int count() const;
    std::shared_ptr<Started> at(int index) const;
    std::shared_ptr<Started> last() const { return at(count() - 1); }
    // Runs the expiry of timer `index` on the calling thread.
    void fire(int index) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Started>> started_;
};

}  // namespace tarvex::test
