#pragma once
// The window's event drain run by its own timer, as the program runs it, for one tick at
// a time: a test that counts what one tick takes, or looks at what the tick left for
// later turns, holds the drain (switches its timer off), queues the events and lets the
// next real tick come. Nothing here runs the tick itself.

#include <functional>

namespace tarvex {
class TarvexWindow;
}

namespace tarvex::test {

// Switches the window's drain timer on (it may be off or asleep), waits for its next
// tick and leaves the timer as it was: off again right after that one tick, or on as the
// tick left it. What runs beside the tick in its turn of the event loop: `after` as soon
// as it returns, before anything the tick left for later turns; `before` right before it
// (what that turn spent ahead of the drain). False when no tick came within `timeout_ms`.
[[nodiscard]] bool take_one_drain_tick(TarvexWindow& w, const std::function<void()>& after = {},
                                       const std::function<void()>& before = {}, int timeout_ms = 10000);

// The drain timer on until `done` holds (checked between turns), then as it was; false
// when it did not hold within `timeout_ms`.
[[nodiscard]] bool drain_until(TarvexWindow& w, const std::function<bool()>& done, int timeout_ms = 10000);

}  // namespace tarvex::test
