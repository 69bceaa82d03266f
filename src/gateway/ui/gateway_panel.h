#pragma once
// The radio gateway as a part of its own: the Link page and its widgets, the relay of
// channel voice to the radio, the serial link, CAT, the receive method and the VOX
// monitor, with their state and timers. The window creates it, gives it a GatewayHost
// and the services it was given, and listens to its signals; the panel writes no state
// of the window's.

#include "gateway/gateway_options.h"
#include "gateway/gateway_settings.h"
#include "gateway/radio_gateway_controller.h"
#include "gateway/ui/gateway_cat_dialog.h"
#include "gateway/ui/gateway_host.h"
#include "gateway/ui/gateway_page.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QComboBox;
class QDialog;
class QFrame;
class QKeyEvent;
class QSettings;
class QWidget;

namespace tarvex {

class AudioBackend;
class Clock;
class Prompts;
struct GatewayState;

// The window's services the gateway uses; all outlive the panel.
struct GatewayServices {
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    QSettings* settings = nullptr;
    AudioBackend* audio_backend = nullptr;
    RadioGatewayController* controller = nullptr;
    std::shared_ptr<SerialFacility> serial_facility;
    SerialPortLister port_info_lister;
};

class GatewayPanel : public QObject {
    Q_OBJECT
public:
    // A child of `parent` (the window); the host must outlive it.
    GatewayPanel(GatewayHost& host, const GatewayServices& services, QObject* parent);
    ~GatewayPanel() override;

    // The 2000 ms check of the serial link, and its first run 500 ms from now.
    void start_serial_monitor();
    // Creates the 250 ms save, restarted by every change of the page's stored controls
    // (connected after the restore, so restoring saves nothing).
    void connect_save_triggers();
    // The window is going: nothing reaches the panel any more, and the VOX capture closes.
    void close();

private:
    std::unique_ptr<GatewayState> state_;  // first: gateway_state refers to it

public:
    // What the gateway keeps (gateway/ui/gateway_state.h): its own files include it, the
    // rest of the program reaches the gateway through the operations here.
    GatewayState& gateway_state;
    GatewayPageWidgets gateway_ui;
    RadioGatewayController* gateway = nullptr;  // the window's controller
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    QSettings* settings = nullptr;
    AudioBackend* audio_backend = nullptr;

    // The settings record: saved at exit only once the page exists; a save still waiting
    // goes now; the operating identity's record restored with no save scheduled.
    void save_at_exit();
    void save_pending_settings();
    void restore_without_saving();
    // The receive method chosen on the page (empty before the page exists).
    QString rx_method() const;
    // Chooses a method on the page as a click would; false when the page has no such entry
    // or already shows it.
    bool select_rx_method(const QString& method);
    std::pair<double, double> vox_thresholds() const;  // activation, release (dB)
    // The floor's 10-minute time-out ended a transmission: VOX keeps none to release and,
    // while it still hears audio, says why it paused.
    void network_timeout_ended_transmission();
    // The transmission VOX started has ended some other way (a lost connection).
    void forget_vox_transmission();
    bool vox_monitor_running() const;
    // The saved receive method is armed 350 ms from now, once audio is ready.
    void arm_restored_rx_method_soon();
    void set_vox_input_volume(double volume);
    // The VOX capture's stream while it runs (the transmit path reads its frames).
    QIODevice* vox_stream() const;

    // ---- Relay and serial link (gateway/ui/gateway_relay.cpp) ----
    void _gateway_log(const QString& text);
    void _update_gateway_status();
    // Network audio still playing for `playing_seconds` may reach the radio's audio:
    // VOX ignores it for that long and the anti-trip time after.
    void _suppress_vox_for(double playing_seconds);
    // Until when (monotonic seconds) VOX ignores the radio's audio for the network's.
    double vox_ignores_audio_until() const;
    void _gateway_tot_expired();
    // The controller found its port's device gone: reported as the monitor reports it.
    void _gateway_serial_port_lost(const QString& port);
    void _set_remote_gateway_ptt(const QString& station, const QString& channel_id, bool active,
                                 int minimum_hang_ms = 0);
    void _release_remote_gateway_ptt();
    void _update_gateway_tot_countdown();
    void _monitor_gateway_serial_connection();
    int _gateway_timeout_seconds() const;
    void _apply_gateway_controls();
    void _ensure_gateway_serial_connection();
    void _refresh_gateway_ports();
    QStringList _available_gateway_port_names() const;
    QList<SerialPortEntry> _gateway_facility_ports() const;
    // The time-out and hang choices and the page's picks of them.
    static QList<GatewayOption> _gateway_timeout_options();
    static QList<GatewayOption> _gateway_hang_options();
    // Selects a combo entry by its data: equal data, else the nearest whole number.
    static void _select_combo_data(QComboBox* combo, const QVariant& value);
    int _gateway_hang_milliseconds() const;
    static QString _format_tot_duration(double seconds);
    // The PTT TEST button (pressed, released).
    void _gateway_manual_ptt_on();
    void _gateway_manual_ptt_off();

    // ---- The page and its settings (gateway/ui/gateway_page.cpp, gateway_settings_ui.cpp) ----
    QWidget* _build_radio_gateway_page();
    // A titled setting card holding `widget`; an icon path shows its file, a help
    // callback adds the info button.
    QFrame* _gateway_setting_card(const QString& title, QWidget* widget, const QString& icon = QString(),
                                  const std::function<void()>& help = {});
    void _dashboard_vox_thresholds_changed(double activation_db, double release_db);
    QString _gateway_settings_key() const;
    void _restore_gateway_settings();
    void _save_vox_preferences();
    void _sync_gateway_audio_devices();
    void _save_gateway_settings();
    // The page's values as a settings record (enabled from the armed state or open port).
    GatewaySettings _gateway_page_settings() const;
    QString _gateway_identity_callsign() const;
    QString _saved_manual_ptt_shortcut() const;
    void _remember_gateway_serial_state(bool enabled);
    void _persist_gateway_cat_settings();
    void _cancel_manual_ptt_shortcut();
    void _save_manual_ptt_shortcut();
    void _clear_gateway_log();
    void _copy_gateway_log();
    void _export_gateway_log();

    // ---- PTT method and CAT (gateway/ui/gateway_cat.cpp) ----
    void _show_gateway_ptt_method_help();
    void _show_gateway_cat_configuration();
    void _test_gateway_cat_connection();
    void _update_gateway_button_visibility();
    void _update_gateway_method_help_text();
    void _invalidate_gateway_cat_verification();
    void _update_gateway_command_format_help();
    bool _validate_gateway_serial_commands();
    void _update_gateway_cat_profile_label();
    void _select_gateway_method(const QString& method);
    // The dialogs, built unshown; the handlers run them.
    QDialog* _build_gateway_ptt_method_dialog();
    GatewayCatDialog _build_gateway_cat_dialog();
    // Takes the dialog's choice into the page and the controller; false when refused.
    bool _collect_gateway_cat_dialog(const GatewayCatDialog& dialog);

    // ---- Receive detection and VOX (gateway/ui/receive_detection.cpp) ----
    bool _manual_ptt_shortcut_matches(QKeyEvent* event) const;
    void _apply_dashboard_rx_method(const QString& method, bool arm);
    void _arm_restored_rx_method();
    void _start_vox_monitor(bool show_errors = true);
    void _stop_vox_monitor();
    void _recover_invalidated_vox_input();
    void _vox_audio_source_state_changed(QAudio::State state);
    void _process_vox_audio();
    void _vox_became_active();
    void _vox_became_inactive();
    static QString _dashboard_rx_display_name(const QString& method);
    void _update_rx_detection_visibility(const QString& method = QString());
    void _gateway_rx_method_changed(const QString& method = QString());
    void _gateway_cos_signal_changed(const QString& signal);
    void _update_cos_port_guidance();

signals:
    // VOX asks the PTT floor to press and to release (connected directly: the panel reads
    // the floor again right after).
    void floor_press_requested();
    void floor_release_requested();
    // VOX let go: the floor's time-out latch may clear ("stop speaking to reset").
    void vox_released();
    // A receive method other than "Manual" was applied: a held manual key lets go.
    void manual_key_disabled();
    // The console's copy of the receive method and the VOX meter follow the page.
    void rx_method_shown(const QString& method);
    void cos_method_renamed(const QString& value);
    void vox_level_shown(double level_db, const QString& meter_state, const QString& live_text);
    void vox_thresholds_changed(double activation_db, double release_db);
    // The time-out released the radio: what it keyed for (a recording playback) is unkeyed.
    void radio_released_by_timeout();

private:
    QWidget* parent_window() const { return host_.window_widget(); }
    GatewayHost& host_;
};

}  // namespace tarvex
