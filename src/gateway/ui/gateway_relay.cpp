// Relaying channel voice to the radio, the gateway log, the time-out display and the
// serial link of the radio gateway.

#include "gateway/gateway_error.h"
#include "gateway/gateway_options.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>

namespace tarvex {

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

QList<GatewayOption> TarvexWindow::_gateway_timeout_options()
{
    return gateway_timeout_options();
}

QList<GatewayOption> TarvexWindow::_gateway_hang_options()
{
    return gateway_hang_options();
}

void TarvexWindow::_select_combo_data(QComboBox* combo, const QVariant& value)
{
    if (!combo) {
        return;
    }
    QVariantList data;
    data.reserve(combo->count());
    for (int i = 0; i < combo->count(); ++i) {
        data.append(combo->itemData(i));
    }
    const int index = choose_option_index(data, value);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

int TarvexWindow::_gateway_timeout_seconds() const
{
    return gateway_timeout_seconds_from(gateway_ui.gateway_tot ? gateway_ui.gateway_tot->currentData() : QVariant());
}

int TarvexWindow::_gateway_hang_milliseconds() const
{
    return gateway_hang_milliseconds_from(gateway_ui.gateway_hang ? gateway_ui.gateway_hang->currentData()
                                                                  : QVariant());
}

QString TarvexWindow::_format_tot_duration(double seconds)
{
    return format_tot_duration(seconds);
}

void TarvexWindow::_gateway_manual_ptt_on() {}

void TarvexWindow::_gateway_manual_ptt_off() {}

void TarvexWindow::_ensure_gateway_serial_connection()
{
    if (gateway->connected()) {
        return;
    }
    const QString port = gateway_ui.gateway_port_combo ? gateway_ui.gateway_port_combo->currentData().toString().trimmed()
                                                       : QString();
    if (port.isEmpty()) {
        throw GatewayError(QStringLiteral("Select a COM port before testing PTT."));
    }
    bool ok = false;
    const int baud = gateway_ui.gateway_baud_combo ? gateway_ui.gateway_baud_combo->currentText().toInt(&ok) : 0;
    if (!ok) {
        throw GatewayError(QStringLiteral("Select a valid baud rate before testing PTT."));
    }
    gateway->connect_serial(port, baud);
    gateway_state.gateway_connected = true;
    gateway_state._gateway_serial_auto_enabled = true;
    _remember_gateway_serial_state(true);
    _gateway_log(QStringLiteral("Gateway serial connected for manual test: %1 at %2 baud").arg(port).arg(baud));
}

void TarvexWindow::_refresh_gateway_ports() {}

QStringList TarvexWindow::_available_gateway_port_names() const
{
    return {};
}

}  // namespace tarvex
