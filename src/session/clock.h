#pragma once
// Injectable time source: heartbeat, jitter, hang and housekeeping logic read time
// through it so tests can drive it by hand.

#include <QtGlobal>

namespace tarvex {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds (arbitrary origin).
    virtual double monotonic() const = 0;
    // Monotonic nanoseconds, high resolution.
    virtual qint64 monotonic_ns() const = 0;
    // Wall clock: seconds since the Unix epoch.
    virtual double wall_time() const = 0;
    // Wall clock: whole nanoseconds since the Unix epoch.
    virtual qint64 wall_time_ns() const { return static_cast<qint64>(wall_time() * 1e9); }
};

class SystemClock final : public Clock {
public:
    double monotonic() const override;
    qint64 monotonic_ns() const override;
    double wall_time() const override;
    qint64 wall_time_ns() const override;
};

// The process-wide real clock.
Clock& system_clock();

}  // namespace tarvex
