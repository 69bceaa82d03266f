// Handlers of the console's buttons and menus whose dialogs and menus are built with
// the channel actions, the user search and the channel editor; least behaviour here.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_open_add_channel_dialog() {}

void TarvexWindow::_open_create_channel_dialog() {}

void TarvexWindow::_open_user_search_dialog() {}

void TarvexWindow::_show_dashboard_channels_context_menu(const QPoint& pos) {}

void TarvexWindow::_edit_dashboard_owned_channel(const QString& channel_name) {}

void TarvexWindow::_resolve_friend_request(const QString& request_id, bool accept) {}

void TarvexWindow::_start_friend_chat(const QString& callsign) {}

void TarvexWindow::_show_channel_role_permissions() {}

}  // namespace tarvex
