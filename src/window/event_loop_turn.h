#pragma once
// How much the current turn of a thread's event loop has already spent. Deferred
// housekeeping (freeing old rows, the settings write) waits for a turn that has done
// little: run beside a drain tick or a repaint in the same turn, it made one long pause
// of the two.

#include <QtGlobal>

namespace tarvex {

// CPU time the calling thread has used since its event loop last began a turn (began to
// wait for events, or woke without waiting). Meaningful in code the loop runs: a timer,
// a posted call. The first call in a thread starts the count from then.
qint64 loop_turn_cpu_ns();

// What a turn may already have spent for deferred housekeeping to still run in it.
inline constexpr qint64 QUIET_TURN_CPU_NS = 1'000'000;

inline bool loop_turn_is_quiet()
{
    return loop_turn_cpu_ns() < QUIET_TURN_CPU_NS;
}

// How soon work that found its turn busy looks again. A timer, not a posted call: the
// turn's posted events (the repaint among them) come first, so the look sees them.
inline constexpr int QUIET_TURN_LOOK_AGAIN_MS = 1;

}  // namespace tarvex
