// The main window's style sheet.

#include "window/ui/tarvex_window.h"
#include "window/window_style_sheet.h"

namespace tarvex {

void TarvexWindow::_apply_styles()
{
    // Set once: looks change afterwards only through dynamic properties and pseudo-states.
    setStyleSheet(window_style_sheet());
}

}  // namespace tarvex
