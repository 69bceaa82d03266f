// The window icon, the tray icon and its menu, the exit request and closeEvent with the
// shutdown in its fixed order.

#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "voice/recording_player.h"
#include "voice/ui/active_speaker_overlay.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalBlocker>
#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tarvex {

QIcon TarvexWindow::_create_icon() const
{
    return QIcon(_build_brand_pixmap(scaled_px(64)));
}

void TarvexWindow::_setup_system_tray() {}

void TarvexWindow::_show_from_tray()
{
    showNormal();
    raise();
    activateWindow();
}

void TarvexWindow::_quit_from_tray()
{
    _request_exit_tarvex();
}

void TarvexWindow::_logout_from_tray()
{
    _show_from_tray();
    _logout_preview();
}

void TarvexWindow::_refresh_tray_menu() {}

void TarvexWindow::_tray_overlay_toggled(bool enabled)
{
    settings->setValue(keys::ACTIVE_SPEAKER_OVERLAY, enabled);
    settings->sync();
    if (QCheckBox* box = settings_ui.active_speaker_overlay_check) {
        const QSignalBlocker block(box);
        box->setChecked(enabled);
    }
    if (active_speaker_overlay) {
        active_speaker_overlay->apply_settings();
    }
}

void TarvexWindow::_request_exit_tarvex()
{
    _force_quit = true;
    close();
    QCoreApplication::quit();
}

void TarvexWindow::_show_close_to_tray_notice_once() {}

void TarvexWindow::closeEvent(QCloseEvent* event)
{
    if (!_force_quit) {
        // Until the tray exists there is nowhere to hide to: keep the run going, minimised.
        event->ignore();
        showMinimized();
        return;
    }
    if (ptt.is_transmitting || ptt.ptt_request_active) {
        _ptt_released();
    }
    if (active_speaker_overlay) {
        active_speaker_overlay->clear_state();
        active_speaker_overlay->close();
    }
    if (gateway_ui.gateway_vox_meter) {
        _save_vox_preferences();
    }
    _stop_vox_monitor();
    _release_remote_gateway_ptt();
    gateway->disconnect_serial();
    _stop_network_transmit_audio();
    _stop_network_receive_audio();
    _stop_audio_test();
    if (recording.recording_refresh_timer) {
        recording.recording_refresh_timer->stop();
    }
    if (recording.recording_player) {
        recording.recording_player->stop();
    }
    recording_store->close();
    _save_settings();
    client->disconnect(true);
    if (tray_ui.tray_icon) {
        tray_ui.tray_icon->hide();
    }
    event->accept();
}

}  // namespace tarvex
