// Receive detection: the manual PTT key, the dashboard's receive method and the VOX
// monitor.

#include "gateway/gateway_options.h"
#include "gateway/ui/detection_method_selector.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>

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

QString TarvexWindow::_dashboard_rx_display_name(const QString& method)
{
    return dashboard_rx_display_name(method);
}

void TarvexWindow::_update_rx_detection_visibility(const QString& method_argument)
{
    const GatewayPageWidgets& w = gateway_ui;
    if (!w.gateway_rx_mode) {
        return;
    }
    QString method = method_argument;
    if (method.isEmpty()) method = w.gateway_rx_mode->currentText();
    if (method.isEmpty()) method = QStringLiteral("Manual");
    const bool cos = method.startsWith(QLatin1String("Serial COS"));
    const std::pair<QFrame*, bool> panels[] = {
        {w.gateway_manual_rx_panel, method == QLatin1String("Manual")},
        {w.gateway_vox_panel, method == QLatin1String("VOX")},
        {w.gateway_cat_rx_panel, method == QLatin1String("CAT Busy")},
        {w.gateway_serial_cos_panel, cos},
    };
    for (const auto& [panel, shown] : panels) {
        if (panel) {
            panel->setVisible(shown);
        }
    }
    if (cos) {
        QString signal = QStringLiteral("CTS");
        for (const char* line : {"DSR", "DCD"}) {
            if (method.endsWith(QLatin1String(line))) {
                signal = QLatin1String(line);
            }
        }
        if (w.gateway_cos_title) {
            w.gateway_cos_title->setText(QStringLiteral("COS \u2014 ") + signal);
        }
        if (w.gateway_cos_help) {
            w.gateway_cos_help->setText(QStringLiteral("Tarvex monitors the serial %1 line. When the radio asserts "
                                                       "this signal, Tarvex treats the radio receiver as active.")
                                            .arg(signal));
        }
        if (w.gateway_cos_signal) {
            const QSignalBlocker blocker(w.gateway_cos_signal);
            w.gateway_cos_signal->setCurrentIndex(w.gateway_cos_signal->findData(signal));
        }
    }
    if (w.gateway_rx_method_status) {
        w.gateway_rx_method_status->setText(QStringLiteral("\u24D8  Detection Method\n    ")
                                            + _dashboard_rx_display_name(method));
    }
    if (method != QLatin1String("VOX") && gateway_state.vox_monitor_running) {
        _stop_vox_monitor();
    }
}

void TarvexWindow::_gateway_rx_method_changed(const QString& method) {}

void TarvexWindow::_gateway_cos_signal_changed(const QString& signal) {}

void TarvexWindow::_update_cos_port_guidance() {}

void TarvexWindow::_sync_dashboard_rx_selector(const QString& method) {}

void TarvexWindow::_toggle_dashboard_rx_popup() {}

void TarvexWindow::_dashboard_rx_method_changed() {}

void TarvexWindow::_dashboard_rx_popup_selected() {}

}  // namespace tarvex
