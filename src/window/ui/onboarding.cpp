// The one-time dialog that introduces an account's station identities.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_show_station_identity_onboarding() {}

}  // namespace tarvex
