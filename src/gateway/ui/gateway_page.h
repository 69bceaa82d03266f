/*
 * Bundles pointers to the gateway page's widgets in one plain struct, with two helpers that set a
 * widget's text. Each pointer starts as null, so a null test tells whether that widget has been
 * set, and GatewayPanel makes that test on the level meter and the method selector. The struct has
 * no destructor and deletes nothing, so copying or dropping it leaves the widgets alone. Forward
 * declarations are enough here because only pointers and references to these types appear.
 */
#pragma once
// Widgets of the radio gateway page (page 4) that the window wires or reads.

class QCheckBox;
class QComboBox;
class QFrame;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QString;
class QTabWidget;

namespace tarvex {

class DetectionMethodSelector;
class IconLabel;
class VoxThresholdMeter;

struct GatewayPageWidgets {
    // Its thresholds_changed signal both starts the delayed save and is passed on as
    // vox_thresholds_changed. While this is null, vox_thresholds() answers with fixed defaults and
    // save_at_exit() writes nothing.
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
    // Each keystroke here restarts the 250 ms save timer, so a command is saved once typing pauses
    // and not letter by letter.
    QLineEdit* gateway_on_cmd = nullptr;
    QLineEdit* gateway_off_cmd = nullptr;
    // Carriers of stored values, never laid out or shown.
    QLineEdit* gateway_name = nullptr;
    // Though hidden, these are watched for saving: textChanged also fires for setText(), so a
    // value set from code gets stored too.
    QLineEdit* gateway_callsign = nullptr;
    QLineEdit* gateway_location = nullptr;
    QLineEdit* gateway_description = nullptr;
    QCheckBox* gateway_invert = nullptr;
    QCheckBox* gateway_auto_connect = nullptr;
    QCheckBox* gateway_auto_reconnect = nullptr;
    QCheckBox* gateway_vox_send_live = nullptr;  // the send-live flag, never shown
    // The text of its current entry is the method's name: rx_method() returns it, and
    // manual_key_matches() compares it with "Manual", so rewording an entry changes behaviour.
    DetectionMethodSelector* gateway_rx_mode = nullptr;
    QLabel* gateway_vox_status = nullptr;

    // "Radio TX Control"
    QTabWidget* gateway_tabs = nullptr;
    QFrame* gateway_com_port_card = nullptr;
    QPushButton* gateway_refresh_ports = nullptr;
    QFrame* gateway_baud_rate_card = nullptr;
    QFrame* gateway_method_card = nullptr;
    QLabel* gateway_method_help_text = nullptr;
    QFrame* gateway_command_format_card = nullptr;
    QLabel* gateway_cmd_mode_help = nullptr;
    QFrame* gateway_cat_radio_card = nullptr;
    QLabel* gateway_cat_profile_label = nullptr;
    QPushButton* gateway_cat_configure_btn = nullptr;
    QFrame* gateway_on_command_card = nullptr;
    QFrame* gateway_off_command_card = nullptr;
    QFrame* gateway_cat_status_card = nullptr;
    QLabel* gateway_cat_status = nullptr;
    QFrame* gateway_cat_test_card = nullptr;
    QPushButton* gateway_cat_test_btn = nullptr;
    QLabel* gateway_tot_countdown = nullptr;
    QPushButton* gateway_ptt_test = nullptr;
    IconLabel* gateway_test_status = nullptr;
    QPushButton* gateway_cancel_btn = nullptr;
    QPushButton* gateway_save_btn = nullptr;

    // "Radio RX Control"
    QFrame* gateway_rx_settings_container = nullptr;
    QFrame* gateway_manual_rx_panel = nullptr;
    // Left out of the delayed save in connect_save_triggers().
    QKeySequenceEdit* gateway_manual_ptt_shortcut = nullptr;
    QLabel* gateway_manual_ptt_save_status = nullptr;
    QPushButton* gateway_manual_ptt_cancel_btn = nullptr;
    QPushButton* gateway_manual_ptt_save_btn = nullptr;
    QFrame* gateway_vox_panel = nullptr;
    QLabel* gateway_vox_live_input = nullptr;
    QFrame* gateway_cat_rx_panel = nullptr;
    QFrame* gateway_serial_cos_panel = nullptr;
    QLabel* gateway_cos_title = nullptr;
    QLabel* gateway_cos_help = nullptr;
    QComboBox* gateway_cos_signal = nullptr;
    QLabel* gateway_cos_port_note = nullptr;
    IconLabel* gateway_rx_method_status = nullptr;
    IconLabel* gateway_rx_state_status = nullptr;

    // "Status & Logs"
    QPushButton* gateway_clear_log_btn = nullptr;
    QPushButton* gateway_copy_log_btn = nullptr;
    QPushButton* gateway_export_log_btn = nullptr;
    QPlainTextEdit* gateway_log_view = nullptr;
};

// A helper line's text; an empty one is hidden, so it leaves no gap in its card.
void set_gateway_help_text(QLabel* label, const QString& text);

// The PTT test button's painted mark (a kind of symbol_icons.h) and its text together.
void set_gateway_ptt_test_text(QPushButton* button, const QString& icon_kind, const QString& text);

}  // namespace tarvex
