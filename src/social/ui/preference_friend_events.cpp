// Server preference and friend events from the dispatcher.
#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_on_client_preferences(const QVariant& data) {}

void TarvexWindow::_on_friend_state(const QVariant& data) {}

void TarvexWindow::_on_friend_request(const QVariant& data) {}

void TarvexWindow::_on_user_search_results(const QVariant& data) {}

}  // namespace tarvex
