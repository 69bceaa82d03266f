#pragma once
// Widgets of the desktop settings page, among them the hidden fields that the
// connection and channel code use as working state.

#include <QHash>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QAbstractButton;
class QSpinBox;

namespace tarvex {

struct SettingsPageWidgets {
    QTabWidget* settings_tabs = nullptr;  // "Behavior", "Notifications", "Server"
    QCheckBox* remember_connection = nullptr;
    QCheckBox* auto_connect_checkbox = nullptr;
    QCheckBox* start_with_windows_checkbox = nullptr;
    QLabel* start_with_windows_note = nullptr;  // shown where the platform has no such entry
    QLabel* always_on_note = nullptr;           // the "24/7 operation" advice for this platform
    QCheckBox* auto_reconnect_checkbox = nullptr;
    QCheckBox* allow_multiple_app_instances_checkbox = nullptr;
    QButtonGroup* server_profile_group = nullptr;
    QHash<QString, QAbstractButton*> server_profile_buttons;
    // Never placed on a page.
    QLineEdit* server_input = nullptr;
    QLineEdit* port_input = nullptr;
    QComboBox* channel_combo = nullptr;  // (channel name, channel id) items
    // The Active Speaker Overlay card.
    QCheckBox* active_speaker_overlay_check = nullptr;
    QCheckBox* show_ptt_queue_check = nullptr;
    QSpinBox* overlay_hide_delay = nullptr;  // seconds
};

}  // namespace tarvex
