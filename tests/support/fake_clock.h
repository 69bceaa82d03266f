/*
 * Keeps monotonic and wall time as two atomic nanosecond counts that stand still until a test
 * moves them; the getters in seconds divide the counts on each read.
 */
#pragma once
// A clock moved by hand.

#include "session/clock.h"

#include <atomic>

namespace tarvex::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(double monotonic_start = 1000.0, double wall_start = 1700000000.0)
        : mono_ns_(static_cast<qint64>(monotonic_start * 1e9)), wall_ns_(static_cast<qint64>(wall_start * 1e9))
    {
    }
    double monotonic() const override { return static_cast<double>(mono_ns_.load()) / 1e9; }
    qint64 monotonic_ns() const override { return mono_ns_.load(); }
    double wall_time() const override { return static_cast<double>(wall_ns_.load()) / 1e9; }
    qint64 wall_time_ns() const override { return wall_ns_.load(); }

    void advance(double seconds)
    {
        // Cut toward zero to whole nanoseconds: advance(1.5) adds 1500000000 to both counts.
        const auto ns = static_cast<qint64>(seconds * 1e9);
        mono_ns_ += ns;
        wall_ns_ += ns;
    }
    // Moves the wall clock alone, forward or back, while monotonic time stays put.
    void set_wall_time(double seconds) { wall_ns_ = static_cast<qint64>(seconds * 1e9); }

private:
    std::atomic<qint64> mono_ns_;
    std::atomic<qint64> wall_ns_;
};

}  // namespace tarvex::test
