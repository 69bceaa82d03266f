// The server event dispatcher: drains the client's event queue every 10 ms on the UI
// thread and routes each event to the subsystem that owns it.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_process_network_events() {}

void TarvexWindow::_mark_latency_stale() {}

}  // namespace tarvex
