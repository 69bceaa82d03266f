// The push-to-talk state machine as the window drives it: press, release, the network
// transmit time-out, the talker ripple and the PTT button's look.

#include "window/ui/tarvex_window.h"

#include <QKeyEvent>

namespace tarvex {

void TarvexWindow::_ptt_pressed() {}

void TarvexWindow::_ptt_released() {}

void TarvexWindow::_network_tot_expired() {}

void TarvexWindow::_tick_talker_ripple() {}

void TarvexWindow::_update_transmitter(const QString& station, bool active, const QString& channel_id) {}

void TarvexWindow::_refresh_ptt_button_style() {}

void TarvexWindow::_play_runtime_notification(const QString& key) {}

void TarvexWindow::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
}

void TarvexWindow::keyReleaseEvent(QKeyEvent* event)
{
    QMainWindow::keyReleaseEvent(event);
}

}  // namespace tarvex
