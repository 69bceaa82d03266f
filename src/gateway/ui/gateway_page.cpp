// The radio gateway page (page 4) and the per-identity gateway settings.

#include "gateway/gateway_keys.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "window/ui/tarvex_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace tarvex {

namespace {
constexpr int kDefaultAntiTripMs = 800;
}

QWidget* TarvexWindow::_build_radio_gateway_page()
{
    const PageShell shell = _page_shell(QStringLiteral("Link"), QString());
    GatewayPageWidgets& w = gateway_ui;
    QWidget* page = shell.page;
    auto* form = new QFormLayout();

    w.gateway_rx_mode = new DetectionMethodSelector(page);
    w.gateway_vox_meter = new VoxThresholdMeter(page);
    w.gateway_vox_status = new QLabel(page);
    w.gateway_vox_send_live = new QCheckBox(QStringLiteral("Transmit to server when VOX activates"), page);

    auto combo = [page, form](const QString& label) {
        auto* box = new QComboBox(page);
        form->addRow(label, box);
        return box;
    };
    auto field = [page, form](const QString& label) {
        auto* edit = new QLineEdit(page);
        form->addRow(label, edit);
        return edit;
    };
    auto check = [page, form](const QString& label) {
        auto* box = new QCheckBox(label, page);
        form->addRow(box);
        return box;
    };
    w.gateway_port_combo = combo(QStringLiteral("Serial port"));
    w.gateway_baud_combo = combo(QStringLiteral("Baud rate"));
    w.gateway_method_combo = combo(QStringLiteral("PTT method"));
    w.gateway_cmd_mode = combo(QStringLiteral("Command format"));
    w.gateway_on_cmd = field(QStringLiteral("PTT ON command"));
    w.gateway_off_cmd = field(QStringLiteral("PTT OFF command"));
    w.gateway_invert = check(QStringLiteral("Invert PTT line"));
    w.gateway_tot = combo(QStringLiteral("Transmit time-out"));
    w.gateway_hang = combo(QStringLiteral("Hang time"));
    w.gateway_cos_port = combo(QStringLiteral("COS port"));
    w.gateway_cos_active_state = combo(QStringLiteral("COS active state"));
    w.gateway_vox_attack = combo(QStringLiteral("VOX attack"));
    w.gateway_vox_release = combo(QStringLiteral("VOX release"));
    w.gateway_vox_anti_trip = combo(QStringLiteral("VOX anti-trip"));
    for (int ms = 0; ms <= 1000; ms += 100) {
        w.gateway_vox_anti_trip->addItem(QStringLiteral("%1 ms").arg(ms), ms);
    }
    w.gateway_vox_anti_trip->setCurrentIndex(w.gateway_vox_anti_trip->findData(kDefaultAntiTripMs));
    w.gateway_name = field(QStringLiteral("Station name"));
    w.gateway_callsign = field(QStringLiteral("Station callsign"));
    w.gateway_location = field(QStringLiteral("Location"));
    w.gateway_description = field(QStringLiteral("Description"));
    w.gateway_auto_connect = check(QStringLiteral("Connect the serial port automatically"));
    w.gateway_auto_reconnect = check(QStringLiteral("Reconnect the serial port automatically"));

    shell.layout->addWidget(w.gateway_rx_mode);
    shell.layout->addWidget(w.gateway_vox_meter);
    shell.layout->addWidget(w.gateway_vox_status);
    shell.layout->addWidget(w.gateway_vox_send_live);
    shell.layout->addLayout(form);
    shell.layout->addStretch(1);
    return page;
}

void TarvexWindow::_dashboard_vox_thresholds_changed(double activation_db, double release_db) {}

QString TarvexWindow::_gateway_settings_key() const
{
    const QString callsign =
        identity.active_station_callsign.isEmpty() ? signed_in_username : identity.active_station_callsign;
    return gateway_settings_key(callsign);
}

void TarvexWindow::_restore_gateway_settings() {}

void TarvexWindow::_save_vox_preferences() {}

void TarvexWindow::_sync_gateway_audio_devices() {}

}  // namespace tarvex
