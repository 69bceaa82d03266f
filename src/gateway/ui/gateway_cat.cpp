// PTT commands and CAT on the gateway page: the method's help and cards, the CAT
// configuration and the CAT test.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_show_gateway_ptt_method_help() {}

void TarvexWindow::_show_gateway_cat_configuration() {}

void TarvexWindow::_test_gateway_cat_connection() {}

void TarvexWindow::_update_gateway_button_visibility() {}

void TarvexWindow::_update_gateway_method_help_text() {}

void TarvexWindow::_invalidate_gateway_cat_verification() {}

void TarvexWindow::_update_gateway_command_format_help() {}

}  // namespace tarvex
