/*
 * Reads the steady clock for intervals and the system clock for dates, through one shared
 * instance.
 */
#include "session/clock.h"

#include <chrono>

namespace tarvex {

double SystemClock::monotonic() const
{
    return static_cast<double>(monotonic_ns()) / 1e9;
}

qint64 SystemClock::monotonic_ns() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double SystemClock::wall_time() const
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Counts in integers throughout, because a double holding present-day epoch nanoseconds, as in the
// base class version, cannot tell neighbouring values apart.
qint64 SystemClock::wall_time_ns() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Clock& system_clock()
{
    static SystemClock clock;
    return clock;
}

}  // namespace tarvex
