// Receive detection: the manual PTT key, the dashboard's receive method and the VOX
// monitor.

#include "window/ui/tarvex_window.h"

#include <QKeyEvent>

namespace tarvex {

bool TarvexWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

bool TarvexWindow::_manual_ptt_shortcut_matches(QKeyEvent* event) const
{
    return false;
}

void TarvexWindow::_apply_dashboard_rx_method(const QString& method, bool arm) {}

void TarvexWindow::_arm_restored_rx_method() {}

void TarvexWindow::_start_vox_monitor(bool show_errors) {}

void TarvexWindow::_stop_vox_monitor() {}

void TarvexWindow::_recover_invalidated_vox_input() {}

void TarvexWindow::_process_vox_audio() {}

void TarvexWindow::_vox_became_active() {}

void TarvexWindow::_vox_became_inactive() {}

void TarvexWindow::_toggle_dashboard_rx_popup() {}

void TarvexWindow::_dashboard_rx_method_changed() {}

void TarvexWindow::_dashboard_rx_popup_selected() {}

}  // namespace tarvex
