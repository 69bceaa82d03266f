#pragma once
// A page that scrolls keeps scrolling under the mouse wheel: a combo box or spin box
// that the wheel passes over, without the keyboard focus, does not change its value but
// hands the wheel to the page it is on, as desktop programs do. A control with the focus
// still takes the wheel. Such controls get their focus from a click or Tab, not from the
// wheel (Qt gives the focus to a wheel-focus widget before any filter sees the wheel), set
// when they are first shown on a page.

class QObject;

namespace tarvex {

// Installs the guard on the application once; later calls do nothing.
void install_wheel_guard();

}  // namespace tarvex
