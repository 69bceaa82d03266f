#pragma once
// The radio gateway as a part of its own: the Link page and its widgets, the relay of
// channel voice to the radio, the serial link, CAT, the receive method and the VOX
// monitor, with their state and timers. The window creates it, gives it a GatewayHost
// and the services it was given, and listens to its signals; the panel writes no state
// of the window's.

#include "gateway/gateway_options.h"
#include "gateway/gateway_settings.h"
#include "gateway/radio_gateway_controller.h"
#include "gateway/timeout_timer.h"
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
class EventRouter;
class Prompts;
class VoxThresholdMeter;
struct GatewayState;
namespace test {
class GatewayDriver;
}

// The window's services the gateway uses; all outlive the panel.
struct GatewayServices {
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    QSettings* settings = nullptr;
    AudioBackend* audio_backend = nullptr;
    std::shared_ptr<SerialFacility> serial_facility;  // null: no serial support
    TimeoutTimerFactory timeout_timers;
    SerialPortLister port_info_lister;
};

class GatewayPanel : public QObject {
    Q_OBJECT
public:
    // A child of `parent` (the window); the host must outlive it. The panel owns the
    // radio's controller: it alone keys and releases the radio.
    GatewayPanel(GatewayHost& host, const GatewayServices& services, QObject* parent);
    // Nothing queued or signalled reaches the panel any more, and the VOX capture closes.
    ~GatewayPanel() override;

    // ---- Its life in the window ----
    // The Link page, built once for the window's page stack.
    QWidget* build_page();
    // Once the page exists: the device lists, the operating identity's record restored
    // (saving nothing), the serial link's monitor, the 250 ms save, the console's VOX
    // meter followed both ways, and the saved receive method armed 350 ms from now.
    void start(VoxThresholdMeter* console_meter);
    // The server events the gateway answers: channel voice on the joined current channel
    // and the echo test's playback key the radio.
    void register_routes(EventRouter& router);
    // The forced close's steps, each run by the window in its turn: the settings saved
    // (only once the page exists), the VOX monitor stopped, the radio released and its
    // port closed (failures ignored).
    enum class ShutdownStep { SaveSettings, StopVox, ReleaseRadio };
    void shut_down(ShutdownStep step);
    // The operating identity changes. Leaving, before it: VOX stops, the radio is released
    // and its port closed, and edits still waiting are saved under the identity being left.
    // Entered, after it: the page shows the new identity's record, with no save scheduled.
    enum class IdentityStep { Leaving, Entered };
    void change_identity(IdentityStep step);

    // ---- The radio ----
    // Released now, a hang under way included (the channel left, the connection gone).
    void release_remote_ptt();
    // A recording playback's moments that concern the radio: its start keys it (false when
    // the radio is keyed by another or could not be keyed), its end releases what it keyed
    // (only that), and a failure is written in the gateway's log (its end follows).
    enum class Playback { Starts, Ends, Failed };
    bool recording_playback(Playback moment, const QString& error = QString());

    // ---- The receive method and VOX ----
    // A method chosen on the console. OnPage: the page takes it as a click would (its
    // change saves it and tells the console), or, when the page has no such entry or
    // already shows it, it is armed as it is. ArmOnly: armed, the page left alone.
    enum class RxApply { OnPage, ArmOnly };
    void apply_rx_method(const QString& method, RxApply how);
    std::pair<double, double> vox_thresholds() const;  // activation, release (dB)
    // "Manual" is chosen and the key is its push-to-talk shortcut.
    bool manual_key_matches(QKeyEvent* event) const;
    // Network audio still playing for `playing_seconds` may reach the radio's audio:
    // VOX ignores it for that long and the anti-trip time after.
    void suppress_vox_for(double playing_seconds);
    // The microphone changed: a running monitor starts again on it.
    void restart_vox_monitor();
    // The VOX capture's stream while it runs (the transmit path reads its frames).
    QIODevice* vox_stream() const;
    void set_vox_input_volume(double volume);
    enum class TransmissionEnd { Elsewhere, NetworkTimeout };
    // The transmission VOX started has ended some other way (a lost connection): VOX
    // keeps none to release. By the floor's 10-minute time-out, while it still hears
    // audio, it also says why it paused.
    void vox_transmission_ended(TransmissionEnd how);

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

private:
    // The tests' driver (tests/support/ui/gateway_driver.h) presses, feeds and reads
    // what a user would, and nothing else reaches in.
    friend class test::GatewayDriver;

    std::unique_ptr<GatewayState> state_;  // first: gateway_state refers to it
    // What the gateway keeps (gateway/ui/gateway_state.h).
    GatewayState& gateway_state;
    GatewayPageWidgets gateway_ui;
    RadioGatewayController* gateway = nullptr;  // the panel's child
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    QSettings* settings = nullptr;
    AudioBackend* audio_backend = nullptr;
    bool playback_keyed_ = false;  // a recording playback keyed the radio

    QWidget* parent_window() const { return host_.window_widget(); }
    void close();  // the destructor's
    // A time-stamped line of the gateway's log.
    void log_line(const QString& text);
    // Channel voice from `station` started or ended: the radio is keyed, or released
    // after the hang time (at least `minimum_hang_ms`).
    void set_remote_ptt(const QString& station, const QString& channel_id, bool active, int minimum_hang_ms = 0);
    // Chooses a method on the page as a click would; false when the page has no such entry
    // or already shows it.
    bool select_rx_method(const QString& method);
    void leave_identity();
    void enter_identity();
    // The 2000 ms check of the serial link, and its first run 500 ms from now.
    void start_serial_monitor();
    // Creates the 250 ms save, restarted by every change of the page's stored controls
    // (connected after the restore, so restoring saves nothing).
    void connect_save_triggers();
    // The settings record: saved at exit only once the page exists; a save still waiting
    // goes now.
    void save_at_exit();
    void save_pending_settings();
    bool vox_monitor_running() const;
    QString rx_method() const;  // the one chosen on the page (empty before the page exists)
    void stop_vox_monitor();
    // Until when (monotonic seconds) VOX ignores the radio's audio for the network's.
    double vox_ignores_audio_until() const;

    // ---- Relay and serial link (gateway/ui/gateway_relay.cpp) ----
    void _update_gateway_status();
    void _gateway_tot_expired();
    // The controller found its port's device gone: reported as the monitor reports it.
    void _gateway_serial_port_lost(const QString& port);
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

    GatewayHost& host_;
};

}  // namespace tarvex
