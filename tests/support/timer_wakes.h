#pragma once
// Wakes a QTimer's slot on a hand-moved clock the way a loaded machine does: each wake
// comes a given time after the timer asked for it (late, early, uneven, or a stall), so
// a test can run a minute of a paced stream in a moment, with no event loop.

#include "support/fake_clock.h"
#include "support/seeded_random.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace tarvex::test {

// How late each wake comes, in ms (negative: early); applied to the interval the timer
// was armed with.
struct WakePlan {
    double late_ms = 0.0;          // every wake
    double uneven_ms = 0.0;        // plus uniform 0..uneven, centred on late_ms
    int stall_every = 0;           // every n-th wake comes stall_ms late instead
    double stall_ms = 0.0;
    std::uint64_t seed = 1;
};

class TimerWakes {
public:
    // `now_ms` is the clock's time as the test counts it (0 at the clock's start).
    TimerWakes(QTimer* timer, FakeClock& clock, WakePlan plan)
        : timer_(timer), clock_(clock), plan_(plan), random_(plan.seed)
    {
    }

    double now_ms() const { return now_ms_; }
    // Time passes to `at_ms`, waking the timer wherever a wake falls due up to then.
    // Call note_armed() after anything else that may have started or stopped the timer.
    void run_until(double at_ms)
    {
        while (next_wake_ms_ <= at_ms) {
            move_to(next_wake_ms_);
            next_wake_ms_ = std::numeric_limits<double>::infinity();
            QMetaObject::invokeMethod(timer_, "timeout", Qt::DirectConnection);
            ++wakes_;
            if (after_wake) {
                after_wake();
            }
            schedule_if_active();
        }
        move_to(at_ms);
    }
    // Something at this time may have started (or stopped) the timer.
    void note_armed()
    {
        if (!timer_->isActive()) {
            next_wake_ms_ = std::numeric_limits<double>::infinity();
        } else if (next_wake_ms_ == std::numeric_limits<double>::infinity()) {
            schedule_if_active();
        }
    }
    int wakes() const { return wakes_; }

    std::function<void()> after_wake;

private:
    void move_to(double at_ms)
    {
        if (at_ms > now_ms_) {
            clock_.advance((at_ms - now_ms_) / 1000.0);
            now_ms_ = at_ms;
        }
    }
    void schedule_if_active()
    {
        if (!timer_->isActive()) {
            return;
        }
        double late = plan_.late_ms + (random_.uniform() - 0.5) * plan_.uneven_ms;
        if (plan_.stall_every > 0 && (wakes_ + 1) % plan_.stall_every == 0) {
            late = plan_.stall_ms;
        }
        next_wake_ms_ = now_ms_ + std::max(0.0, timer_->interval() + late);
    }

    QTimer* timer_;
    FakeClock& clock_;
    WakePlan plan_;
    SeededRandom random_;
    double now_ms_ = 0.0;
    double next_wake_ms_ = std::numeric_limits<double>::infinity();
    int wakes_ = 0;
};

}  // namespace tarvex::test
