#pragma once
// The window services every test window starts from: the gateway sees an empty fake
// serial facility and no port information, so building a window never lists (or opens)
// the machine's own serial ports. A test that wants ports gives its own facility.

#include "window/ui/tarvex_window.h"

namespace tarvex::test {

WindowServices test_window_services();

}  // namespace tarvex::test
