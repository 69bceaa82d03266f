// Handlers of the console's buttons and menus whose dialogs and menus are built with
// the channel actions, the user search and the channel editor; least behaviour here.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_open_add_channel_dialog() {}

void TarvexWindow::_open_create_channel_dialog() {}

void TarvexWindow::_open_user_search_dialog() {}


}  // namespace tarvex
