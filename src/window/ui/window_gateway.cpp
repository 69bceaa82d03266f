// The window's side of the gateway: the host it gives the gateway panel, the panel's
// creation, wiring and end.

#include "gateway/gateway_ports.h"
#include "gateway/serial_port.h"
#include "gateway/timeout_timer.h"
#include "gateway/ui/gateway_host.h"
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "window/ui/tarvex_window.h"

#include <QStatusBar>

namespace tarvex {

namespace {
// Lets the panel read the window's state and use its audio and floor without knowing the window's
// type. The answers are read at each call, so the panel should ask again after an action that may
// change them.
class WindowGatewayHost final : public GatewayHost {
public:
    explicit WindowGatewayHost(TarvexWindow& window) : w_(window) {}

    QWidget* window_widget() override { return &w_; }
    PageShell page_shell(const QString& title, const QString& subtitle) override
    {
        return w_._page_shell(title, subtitle);
    }
    void show_status_message(const QString& text, int timeout_ms) override
    {
        w_.statusBar()->showMessage(text, timeout_ms);
    }
    void schedule_single_shot(const QString& name, int delay_ms, std::function<void()> target) override
    {
        w_._schedule_single_shot(name, delay_ms, std::move(target));
    }

    QString current_station_name() const override { return w_._current_station_name(); }
    bool is_gateway_identity() const override { return w_._is_gateway_identity(); }
    QString gateway_identity_callsign() const override
    {
        // With no station identity active, the name the user signed in with stands in for it.
        const QString& active = w_.identity.active_station_callsign;
        return active.isEmpty() ? w_.signed_in_username : active;
    }

    // A channel can be current without being joined; the panel then gets an empty string, not the
    // id.
    QString joined_current_channel() const override
    {
        const QString& current = w_.server.current_channel_id;
        return w_._is_channel_joined(current) ? current : QString();
    }

    bool is_connected() const override { return w_.connection.is_connected; }
    bool is_transmitting() const override { return w_.ptt.is_transmitting; }
    // True from the request onwards, while is_transmitting() waits for the transmission itself.
    // Between the two, this one says yes and the other no.
    bool floor_open() const override { return w_.ptt.is_transmitting || w_.ptt.ptt_request_active; }
    bool timeout_latched() const override { return w_.ptt.network_tot_latched; }
    QString remote_transmitter() const override { return w_.ptt.remote_transmitter; }

    std::optional<AudioDevice> selected_input_device() override { return w_._selected_input_device(); }
    QAudioFormat selected_network_audio_format() override { return w_._selected_network_audio_format(); }
    int microphone_input_strength() override { return w_._microphone_input_strength(); }
    void refresh_audio_devices() override { w_._refresh_audio_devices(); }
    void set_live_mic_level(int percent) override { w_._set_live_mic_level(percent); }
    // The microphone counts as taken while the network transmission has its source open or the
    // audio test is running.
    bool microphone_captured_elsewhere() const override
    {
        return w_.tx.network_audio_source || w_.audio_test.audio_test_running;
    }
    void offer_transmit_audio(const QByteArray& pcm) override
    {
        // Audio offered before the transmission is fully up, or after it has ended, is dropped and
        // not kept for later.
        if (w_.ptt.is_transmitting && w_.tx.network_transmit_active) {
            w_._send_network_pcm_data(pcm);
        }
    }
    void play_error_tone() override { w_._play_runtime_notification(QStringLiteral("error")); }

private:
    TarvexWindow& w_;
};
}  // namespace

// Must run before _build_ui(), which takes the gateway page from this panel. A service passed in
// wins over the system's own, so a caller can replace the serial ports, timers or port list one by
// one.
void TarvexWindow::_create_gateway_panel(const WindowServices& services)
{
    std::shared_ptr<SerialFacility> serial = services.serial_facility;
    // With no facility given and no serial library present, the pointer stays null and is passed
    // on like that.
    if (!serial && optional_libraries().serial_port)
        serial = make_system_serial_facility();
    GatewayServices given;
    given.prompts = prompts;
    given.clock = clock;
    // A plain pointer: the window keeps ownership of the settings, so they must live as long as
    // the panel uses them.
    given.settings = settings.get();
    given.audio_backend = audio_backend;
    given.serial_facility = std::move(serial);
    given.timeout_timers = services.timeout_timers ? services.timeout_timers : thread_timeout_timers();
    given.port_info_lister = services.port_info_lister ? services.port_info_lister : qt_port_info_list;
    // Made before the panel, which is given a reference to it.
    gateway_host_ = std::make_unique<WindowGatewayHost>(*this);
    gateway_panel = new GatewayPanel(*gateway_host_, given, this);

    // Direct: VOX reads the floor again right after asking.
    connect(gateway_panel, &GatewayPanel::floor_press_requested, this, &TarvexWindow::_ptt_pressed);
    connect(gateway_panel, &GatewayPanel::floor_release_requested, this, &TarvexWindow::_ptt_released);
    // The timeout latch is cleared when VOX lets go, so timeout_latched() no longer holds after
    // that.
    connect(gateway_panel, &GatewayPanel::vox_released, this, [this]() { ptt.clear_timeout_latch(); });
    connect(gateway_panel, &GatewayPanel::manual_key_disabled, this, [this]() {
        // Only when a shortcut key is noted as held; otherwise there is nothing to drop.
        if (ptt._manual_ptt_shortcut_key) _drop_manual_ptt_key();
    });
    connect(gateway_panel, &GatewayPanel::rx_method_shown, this, &TarvexWindow::_sync_dashboard_rx_selector);
    connect(gateway_panel, &GatewayPanel::cos_method_renamed, this, &TarvexWindow::_rename_dashboard_cos_method);
    connect(gateway_panel, &GatewayPanel::vox_level_shown, this, &TarvexWindow::_show_console_vox_level);
}

void TarvexWindow::_wire_gateway_panel()
{
    // A step apart from the panel's creation, because the meter is one of the dashboard's widgets
    // while the panel itself must exist before the pages are built.
    gateway_panel->start(dashboard_ui.dashboard_vox_meter);
}

void TarvexWindow::_close_gateway_panel()
{
    // The window is going: nothing of it may reach the panel, which then goes first
    // (closing what it has open).
    for (QObject* child : findChildren<QObject*>()) {
        // The null signal and null slot match any connection from that child to the panel, and
        // findChildren() goes down the whole tree, so nested widgets are covered too.
        disconnect(child, nullptr, gateway_panel, nullptr);
    }
    // Deleted here and not left to the window's child cleanup, so that it ends while the host it
    // was given still exists. Deleting it also removes it from the window's children, so it is not
    // deleted twice.
    delete gateway_panel;
    gateway_panel = nullptr;
}

}  // namespace tarvex
