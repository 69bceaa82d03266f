// The per-identity gateway settings of the window: saving and restoring the page, the
// manual PTT key, and the gateway log.

#include "gateway/gateway_keys.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>

namespace tarvex {

void TarvexWindow::_dashboard_vox_thresholds_changed(double activation_db, double release_db) {}

QString TarvexWindow::_gateway_settings_key() const
{
    const QString callsign =
        identity.active_station_callsign.isEmpty() ? signed_in_username : identity.active_station_callsign;
    return gateway_settings_key(callsign);
}

void TarvexWindow::_restore_gateway_settings() {}

void TarvexWindow::_save_gateway_settings() {}

void TarvexWindow::_save_vox_preferences() {}

void TarvexWindow::_sync_gateway_audio_devices() {}

void TarvexWindow::_cancel_manual_ptt_shortcut() {}

void TarvexWindow::_save_manual_ptt_shortcut() {}

void TarvexWindow::_clear_gateway_log() {}

void TarvexWindow::_copy_gateway_log()
{
    if (gateway_ui.gateway_log_view) {
        QApplication::clipboard()->setText(gateway_ui.gateway_log_view->toPlainText());
    }
}

void TarvexWindow::_export_gateway_log() {}

}  // namespace tarvex
