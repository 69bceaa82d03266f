#pragma once
// Radio gateway and VOX state of the main window.

#include <QString>
#include <QStringList>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "gateway/serial_port.h"
#include "voice/audio_backend.h"
#include <optional>

class QAudioSource;
class QIODevice;
class QTimer;

namespace tarvex {

inline constexpr int GATEWAY_LOG_LINES_KEPT = 2000;

struct GatewayState {
    bool gateway_connected = false;
    bool _gateway_serial_auto_enabled = false;
    bool _gateway_serial_reconnect_busy = false;
    bool gateway_cat_verified = false;
    bool _restoring_gateway_settings = false;  // the restore runs: handlers neither arm nor save
    bool vox_monitor_running = false;
    bool vox_active = false;
    bool vox_started_transmission = false;
    QStringList gateway_log_lines;
    QString gateway_remote_station;
    std::unique_ptr<AudioCapture> vox_audio_source;  // the monitor's capture of the radio's audio
    QIODevice* vox_audio_input_io = nullptr;
    std::optional<double> vox_attack_started;   // monotonic seconds
    std::optional<double> vox_release_started;
    double _vox_rx_suppressed_until = 0.0;
    std::optional<double> _vox_display_db;  // smoothed, unfloored; kept across stops and starts
    bool _gateway_was_keyed = false;        // the controller's keyed state at its last change
    int _restored_vox_arm_attempts = 0;
    // The microphone the monitor runs on; after it went, the monitor re-arms only on it,
    // never on one the device lists chose in its place.
    AudioDevice vox_device;
    bool _vox_waits_for_chosen_input = false;
    // The port listings: the gateway's serial facility and Qt's port information.
    std::shared_ptr<SerialFacility> serial_facility;
    std::function<QList<SerialPortEntry>()> port_info_lister;
    QSet<QString> _gateway_listed_port_names;  // the names present at the last refresh
    // The CAT radio: manufacturer, model, protocol, civ_radio_address, civ_controller_address.
    QVariantMap gateway_cat_settings;

    QTimer* gateway_remote_release_timer = nullptr;  // single shot, the hang time, release_remote_ptt
    QTimer* gateway_tot_display_timer = nullptr;     // 250 ms, _update_gateway_tot_countdown
    QTimer* gateway_serial_monitor_timer = nullptr;  // 2000 ms, _monitor_gateway_serial_connection
    QTimer* _vox_preferences_save_timer = nullptr;   // 250 ms single shot, _save_vox_preferences

    // The transmission VOX started has ended some other way (a lost connection, the
    // network time-out): VOX letting go later releases nothing.
    void forget_vox_transmission() { vox_started_transmission = false; }
};

}  // namespace tarvex
