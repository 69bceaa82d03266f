// Joining and leaving channels and the current channel's console context.

#include "window/ui/tarvex_window.h"

namespace tarvex {

bool TarvexWindow::_is_channel_joined(const QString& channel_id) const
{
    return !channel_id.isEmpty() && server.dashboard_joined_channel_ids.contains(channel_id);
}

bool TarvexWindow::_can_transmit_current_channel() const
{
    return connection.is_connected && _is_channel_joined(server.current_channel_id);
}

void TarvexWindow::_apply_channel_context() {}

void TarvexWindow::_channel_selection_changed(int index) {}

void TarvexWindow::_dashboard_channel_join_clicked(const QString& channel_name, const QString& channel_id,
                                                   std::optional<bool> checked)
{
}

}  // namespace tarvex
