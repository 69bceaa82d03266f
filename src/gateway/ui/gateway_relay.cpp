// Relaying channel voice to the radio, the gateway log, the time-out display and the
// serial link of the radio gateway.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_gateway_log(const QString& text) {}

void TarvexWindow::_update_gateway_status() {}

void TarvexWindow::_gateway_tot_expired()
{
    // The controller has released the radio; a recording playback goes on unkeyed.
    recording.recording_playback_ptt_active = false;
}

void TarvexWindow::_set_remote_gateway_ptt(const QString& station, const QString& channel_id, bool active,
                                           int minimum_hang_ms)
{
}

void TarvexWindow::_release_remote_gateway_ptt() {}

void TarvexWindow::_update_gateway_tot_countdown() {}

void TarvexWindow::_monitor_gateway_serial_connection() {}

int TarvexWindow::_gateway_timeout_seconds() const
{
    return 600;
}

void TarvexWindow::_apply_gateway_controls() {}

void TarvexWindow::_ensure_gateway_serial_connection() {}

void TarvexWindow::_refresh_gateway_ports() {}

QStringList TarvexWindow::_available_gateway_port_names() const
{
    return {};
}

}  // namespace tarvex
