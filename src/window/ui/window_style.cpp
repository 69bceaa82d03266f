// The main window's style sheet.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_apply_styles() {}

}  // namespace tarvex
