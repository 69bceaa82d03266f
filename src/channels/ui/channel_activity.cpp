// The channel activity border round the current channel's row.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_set_channel_activity_state(const QString& state, const QString& channel_id) {}

void TarvexWindow::_tick_channel_activity_border() {}

void TarvexWindow::_sync_channel_activity_border() {}

}  // namespace tarvex
