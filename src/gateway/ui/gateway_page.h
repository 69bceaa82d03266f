#pragma once
// Widgets of the radio gateway page (page 4) that the window wires or reads.

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tarvex {

class DetectionMethodSelector;
class VoxThresholdMeter;

struct GatewayPageWidgets {
    VoxThresholdMeter* gateway_vox_meter = nullptr;
    QComboBox* gateway_vox_attack = nullptr;
    QComboBox* gateway_vox_release = nullptr;
    QComboBox* gateway_vox_anti_trip = nullptr;  // data: milliseconds
    QComboBox* gateway_port_combo = nullptr;
    QComboBox* gateway_baud_combo = nullptr;
    QComboBox* gateway_method_combo = nullptr;
    QComboBox* gateway_cmd_mode = nullptr;
    QComboBox* gateway_tot = nullptr;
    QComboBox* gateway_hang = nullptr;
    QComboBox* gateway_cos_port = nullptr;
    QComboBox* gateway_cos_active_state = nullptr;
    QLineEdit* gateway_on_cmd = nullptr;
    QLineEdit* gateway_off_cmd = nullptr;
    QLineEdit* gateway_name = nullptr;
    QLineEdit* gateway_callsign = nullptr;
    QLineEdit* gateway_location = nullptr;
    QLineEdit* gateway_description = nullptr;
    QCheckBox* gateway_invert = nullptr;
    QCheckBox* gateway_auto_connect = nullptr;
    QCheckBox* gateway_auto_reconnect = nullptr;
    QCheckBox* gateway_vox_send_live = nullptr;
    DetectionMethodSelector* gateway_rx_mode = nullptr;
    QLabel* gateway_vox_status = nullptr;
};

}  // namespace tarvex
