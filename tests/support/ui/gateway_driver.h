#pragma once
// Drives a window's gateway panel as its user and its neighbours would: presses PTT TEST,
// chooses the receive method, keys the radio for a station, feeds the VOX path, and reads
// the status, the log and what the page shows (its widgets), and the few facts no control
// shows (its timers, VOX's timing). The panel keeps its insides private; this is the one
// place tests reach them, so a change inside the panel changes one file here.

#include "gateway/ui/gateway_page.h"
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QTimer;
class QIODevice;
class QWidget;

namespace tarvex {
class TarvexWindow;
}

namespace tarvex::test {

class GatewayDriver {
public:
    explicit GatewayDriver(GatewayPanel& panel) : p_(panel) {}
    explicit GatewayDriver(TarvexWindow& window);

    GatewayPanel& panel() const { return p_; }
    // The radio's controller (read its keying and port; key it as another owner would).
    RadioGatewayController& radio() const { return *p_.gateway; }
    // The Link page's widgets: what the panel shows, and the controls a user sets.
    GatewayPageWidgets& page() const { return p_.gateway_ui; }

    // ---- The PTT TEST button, the status and the log ----
    void press_ptt_test() const { p_._gateway_manual_ptt_on(); }
    void release_ptt_test() const { p_._gateway_manual_ptt_off(); }
    QString ptt_test_text() const;
    QString test_status() const;
    QString vox_status() const;
    const QStringList& log_lines() const { return p_.gateway_state.gateway_log_lines; }
    QString last_log() const { return log_lines().value(log_lines().size() - 1); }
    void log_line(const QString& text) const { p_.log_line(text); }
    void clear_log() const { p_._clear_gateway_log(); }
    void copy_log() const { p_._copy_gateway_log(); }
    void export_log() const { p_._export_gateway_log(); }

    // ---- The radio and its serial link ----
    // Channel voice from a station starts or ends (the relay to the radio).
    void remote_ptt(const QString& station, const QString& channel_id, bool active, int minimum_hang_ms = 0) const
    {
        p_.set_remote_ptt(station, channel_id, active, minimum_hang_ms);
    }
    void release_remote_ptt() const { p_.release_remote_ptt(); }
    QString remote_station() const { return p_.gateway_state.gateway_remote_station; }
    bool keyed_for_playback() const { return p_.playback_keyed_; }
    // As if a recording playback had keyed the radio just now.
    void mark_keyed_for_playback() const { p_.playback_keyed_ = true; }
    bool armed() const { return p_.gateway_state.gateway_connected; }
    // As if the port had been opened (a personal identity's panel never opens one).
    void mark_armed() const { p_.gateway_state.gateway_connected = true; }
    // The monitor reopens the port on its own (the user armed it).
    bool serial_auto_enabled() const { return p_.gateway_state._gateway_serial_auto_enabled; }
    void arm() const { p_._ensure_gateway_serial_connection(); }
    void apply_controls() const { p_._apply_gateway_controls(); }
    void refresh_ports() const { p_._refresh_gateway_ports(); }
    void monitor_tick() const { p_._monitor_gateway_serial_connection(); }
    void update_tot_countdown() const { p_._update_gateway_tot_countdown(); }
    int timeout_seconds() const { return p_._gateway_timeout_seconds(); }
    // Chooses a combo entry by its data, as the page does when it restores a record.
    static void select_data(QComboBox* combo, const QVariant& value) { GatewayPanel::_select_combo_data(combo, value); }

    // ---- PTT method and CAT ----
    const QVariantMap& cat_settings() const { return p_.gateway_state.gateway_cat_settings; }
    bool cat_verified() const { return p_.gateway_state.gateway_cat_verified; }
    void mark_cat_verified() const { p_.gateway_state.gateway_cat_verified = true; }
    void test_cat_connection() const { p_._test_gateway_cat_connection(); }
    bool validate_serial_commands() const { return p_._validate_gateway_serial_commands(); }
    GatewayCatDialog cat_dialog() const { return p_._build_gateway_cat_dialog(); }
    QDialog* ptt_method_dialog() const { return p_._build_gateway_ptt_method_dialog(); }

    // ---- The timers: the hang, the countdown's ticks, the serial monitor, the 250 ms save ----
    QTimer* hang_timer() const { return p_.gateway_state.gateway_remote_release_timer; }
    QTimer* tot_display_timer() const { return p_.gateway_state.gateway_tot_display_timer; }
    QTimer* serial_monitor_timer() const { return p_.gateway_state.gateway_serial_monitor_timer; }
    QTimer* save_timer() const { return p_.gateway_state._vox_preferences_save_timer; }

    // ---- The settings record ----
    void save_settings() const { p_._save_gateway_settings(); }
    void save_vox_preferences() const { p_._save_vox_preferences(); }
    QString settings_key() const { return p_._gateway_settings_key(); }
    GatewaySettings page_settings() const { return p_._gateway_page_settings(); }
    void save_manual_ptt_shortcut() const { p_._save_manual_ptt_shortcut(); }
    void cancel_manual_ptt_shortcut() const { p_._cancel_manual_ptt_shortcut(); }

    // ---- The receive method and VOX ----
    QString rx_method() const { return p_.rx_method(); }
    bool choose_rx_method(const QString& method) const { return p_.select_rx_method(method); }
    void show_rx_detection_for(const QString& method = QString()) const { p_._update_rx_detection_visibility(method); }
    bool vox_monitor_running() const { return p_.gateway_state.vox_monitor_running; }
    void start_vox_monitor(bool show_errors = true) const { p_._start_vox_monitor(show_errors); }
    void stop_vox_monitor() const { p_.stop_vox_monitor(); }
    void arm_restored_rx_method() const { p_._arm_restored_rx_method(); }
    int restored_arm_attempts() const { return p_.gateway_state._restored_vox_arm_attempts; }
    // VOX's view of the radio's audio: active, a transmission it started, an attack under
    // way, and until when it ignores the network's own audio.
    bool vox_active() const { return p_.gateway_state.vox_active; }
    bool vox_started_transmission() const { return p_.gateway_state.vox_started_transmission; }
    bool vox_attack_pending() const { return p_.gateway_state.vox_attack_started.has_value(); }
    void begin_vox_attack(double monotonic_seconds) const { p_.gateway_state.vox_attack_started = monotonic_seconds; }
    double vox_ignores_audio_until() const { return p_.vox_ignores_audio_until(); }
    // The monitor counts as running on `stream` (the radio's audio the transmit path
    // reads); nullptr: running with no stream.
    void feed_vox_from(QIODevice* stream) const;

private:
    GatewayPanel& p_;
};

inline GatewayDriver gateway_of(TarvexWindow& window)
{
    return GatewayDriver(window);
}

}  // namespace tarvex::test
