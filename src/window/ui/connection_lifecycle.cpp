// Connection lifecycle: connecting and disconnecting, the sidebar's connection card,
// automatic reconnection and the per-identity rejoin target.

#include "window/ui/tarvex_window.h"

#include <QFrame>
#include <QStyle>

namespace tarvex {

void TarvexWindow::_toggle_connection() {}

void TarvexWindow::_start_auto_reconnect_countdown() {}

void TarvexWindow::_update_reconnect_countdown() {}

void TarvexWindow::_attempt_auto_reconnect() {}

void TarvexWindow::_set_connected_ui(bool connected)
{
    connection.is_connected = connected;
}

void TarvexWindow::_set_connection_state(const QString& state, const QString& text)
{
    connection.connection_state = state;
    if (QFrame* card = shell_ui.sidebar_status_card) {
        card->setProperty("connectionState", state);
        card->style()->unpolish(card);
        card->style()->polish(card);
    }
}

void TarvexWindow::_apply_server_profile(const QString& profile_key, bool reconnect) {}

QString TarvexWindow::_channel_session_settings_key(const QString& name) const
{
    return {};
}

void TarvexWindow::_persist_channel_session_state() {}

void TarvexWindow::_capture_channel_session_for_reconnect() {}

QString TarvexWindow::_persisted_rejoin_channel_id() const
{
    return {};
}

void TarvexWindow::_auto_reconnect_setting_changed(bool checked) {}

}  // namespace tarvex
