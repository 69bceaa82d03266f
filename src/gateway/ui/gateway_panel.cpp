// The gateway panel's frame: its timers, the controller's signals, the save triggers and
// the few questions and orders other parts put to it.

#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"

#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "gateway/gateway_ports.h"
#include "session/constants.h"
#include "session/named_timer.h"
#include "session/record_fields.h"
#include "window/event_router.h"
#include "window/window_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace tarvex {

namespace {
// Start and end of the echo playback both pass this name, so the release names the same talker as
// the keying.
const QString ECHO_TEST_STATION = QStringLiteral("Tarvex Echo Test");
// How long a recording playback's status messages stay.
constexpr int PTT_BUSY_STATUS_MS = 8000;
constexpr int PTT_FAILED_STATUS_MS = 10000;
const QString NETWORK_TOT_VOX_STATUS = QStringLiteral("VOX transmission stopped at 10:00 \u2014 pause to reset");
}  // namespace

// Members initialise in the order the class declares them, so state_ must be declared ahead of
// gateway_state, which is a reference to what state_ owns. Nothing here touches the page's
// widgets; that waits for start().
GatewayPanel::GatewayPanel(GatewayHost& host, const GatewayServices& services, QObject* parent)
    : QObject(parent),
      state_(std::make_unique<GatewayState>()),
      gateway_state(*state_),
      prompts(services.prompts),
      clock(services.clock),
      settings(services.settings),
      audio_backend(services.audio_backend),
      host_(host)
{
    Q_ASSERT(parent);
    setObjectName(QStringLiteral("gateway_panel"));
    gateway_state.serial_facility = services.serial_facility;
    gateway_state.port_info_lister = services.port_info_lister;
    // A child of the panel, so it outlives the destructor's body and close() can still use it. The
    // clock is dereferenced here and must not be null.
    gateway = new RadioGatewayController(services.serial_facility, services.timeout_timers, *clock, this);
    // The time-out thread emits too, so these connections must stay queued across threads.
    connect(gateway, &RadioGatewayController::log, this, &GatewayPanel::log_line);
    connect(gateway, &RadioGatewayController::state_changed, this, &GatewayPanel::_update_gateway_status);
    connect(gateway, &RadioGatewayController::tot_expired, this, &GatewayPanel::_gateway_tot_expired);
    connect(gateway, &RadioGatewayController::port_lost, this, &GatewayPanel::_gateway_serial_port_lost);
    gateway_state.gateway_remote_release_timer = make_named_timer(this, "gateway_remote_release_timer", 0, true);
    // Qt's default coarse timers may be off by 5 percent, which on a 3000 ms hang would be 150 ms.
    gateway_state.gateway_remote_release_timer->setTimerType(Qt::PreciseTimer);  // a 3 s hang ends on time
    connect(gateway_state.gateway_remote_release_timer, &QTimer::timeout, this, &GatewayPanel::release_remote_ptt);
    // Started by the first keying (_update_gateway_status); idle, the label shows the limit.
    gateway_state.gateway_tot_display_timer = make_named_timer(this, "gateway_tot_display_timer", 250, false);
    connect(gateway_state.gateway_tot_display_timer, &QTimer::timeout, this,
            &GatewayPanel::_update_gateway_tot_countdown);
}

// Calls close() while gateway_state still exists. QObject deletes the child objects only after the
// panel's own members are gone, too late for a slot that reads that state.
GatewayPanel::~GatewayPanel()
{
    close();
}

// Needs gateway_ui filled beforehand, since the save triggers connect to its widgets. A null
// console_meter just leaves out the link to that second meter.
void GatewayPanel::start(VoxThresholdMeter* console_meter)
{
    _sync_gateway_audio_devices();
    // Restored before the change signals are connected, so restoring saves nothing.
    _restore_gateway_settings();
    _update_gateway_tot_countdown();
    start_serial_monitor();
    connect_save_triggers();
    if (console_meter) {
        // The two meters are linked both ways: changes on the page go straight to the console's
        // meter, and changes there come back through _dashboard_vox_thresholds_changed().
        connect(this, &GatewayPanel::vox_thresholds_changed, console_meter, &VoxThresholdMeter::set_thresholds);
        connect(console_meter, &VoxThresholdMeter::thresholds_changed, this,
                &GatewayPanel::_dashboard_vox_thresholds_changed);
    }
    gateway_state._restored_vox_arm_attempts = 0;
    // Due at 350 ms, so ahead of the first serial check, which start_serial_monitor() has asked
    // for at 500 ms.
    host_.schedule_single_shot(QStringLiteral("arm_restored_rx_method"), 350, [this]() { _arm_restored_rx_method(); });
}

// The handlers capture this, so the router must not deliver these events once the panel is gone.
void GatewayPanel::register_routes(EventRouter& router)
{
    // The window's branch of the same event runs after this one and shows the talker.
    router.route(QStringLiteral("remote_ptt"), [this](const QVariant& data) {
        const QString joined = host_.joined_current_channel();
        if (joined.isEmpty()) {
            return;
        }
        const QVariantMap record = as_record(data);
        const QString station = text_field(record, QStringLiteral("station")).trimmed();
        // A record without a channel_id counts as being for the joined channel. The user's own
        // station is ignored whatever its case or outer spaces, so " ab1 " matches "AB1"; a record
        // with no station name is let through.
        if (text_field(record, QStringLiteral("channel_id"), joined) != joined
            || (!station.isEmpty()
                && station.compare(host_.current_station_name().trimmed(), Qt::CaseInsensitive) == 0)) {
            return;
        }
        set_remote_ptt(station, joined, flag_field(record, QStringLiteral("active")));
    });
    router.route(QStringLiteral("echo_test_playback_start"), [this](const QVariant& data) {
        // An event without data counts as 0 and an unreadable number gives no value. Neither keys
        // the radio, nor does a negative count: 3 keys it, 0 and -2 do not.
        const std::optional<qint64> count = data.isValid() ? field_whole_number(data) : std::optional<qint64>(0);
        if (count && std::max<qint64>(0, *count) > 0) {
            set_remote_ptt(ECHO_TEST_STATION, AUDIO_TEST_CHANNEL_ID, true);
        }
    });
    router.route(QStringLiteral("echo_test_playback_end"),
                 [this](const QVariant&) { set_remote_ptt(ECHO_TEST_STATION, AUDIO_TEST_CHANNEL_ID, false, 150); });
}

// Does one step per call, so the caller decides the order of the steps.
void GatewayPanel::shut_down(ShutdownStep step)
{
    switch (step) {
    case ShutdownStep::SaveSettings: save_at_exit(); break;
    case ShutdownStep::StopVox: stop_vox_monitor(); break;
    case ShutdownStep::ReleaseRadio:
        // Each part has its own try, so a failed PTT release still lets the serial port be
        // disconnected. Errors are dropped without a log line.
        for (const std::function<void()>& part : {std::function<void()>([this]() { release_remote_ptt(); }),
                                                  std::function<void()>([this]() { gateway->disconnect_serial(); })}) {
            try {
                part();
            } catch (const std::exception&) {
            }
        }
        break;
    }
}

// The repeating timer first fires after 2 s, so a single early check is added: checks fall at
// about 0.5, 2 and 4 s.
void GatewayPanel::start_serial_monitor()
{
    gateway_state.gateway_serial_monitor_timer = make_named_timer(this, "gateway_serial_monitor_timer", 2000, false);
    connect(gateway_state.gateway_serial_monitor_timer, &QTimer::timeout, this,
            &GatewayPanel::_monitor_gateway_serial_connection);
    gateway_state.gateway_serial_monitor_timer->start();
    host_.schedule_single_shot(QStringLiteral("first_serial_check"), 500,
                               [this]() { _monitor_gateway_serial_connection(); });
}

// Gathers bursts of edits into one save, because start() on a running timer begins its wait again.
// Changes at 0, 100 and 200 ms give a single save at about 450 ms.
void GatewayPanel::connect_save_triggers()
{
    gateway_state._vox_preferences_save_timer = make_named_timer(this, "_vox_preferences_save_timer", 250, true);
    connect(gateway_state._vox_preferences_save_timer, &QTimer::timeout, this, &GatewayPanel::_save_vox_preferences);
    QTimer* save_timer = gateway_state._vox_preferences_save_timer;
    // Copies the pointer, as the local variable is gone by the time a signal arrives. Passing the
    // timer as the connection's context also ends the connections when the timer is deleted.
    auto restart_save = [save_timer]() { save_timer->start(); };
    const GatewayPageWidgets& g = gateway_ui;
    connect(g.gateway_vox_meter, &VoxThresholdMeter::thresholds_changed, save_timer, restart_save);
    for (QComboBox* combo : {g.gateway_vox_attack, g.gateway_vox_release, g.gateway_vox_anti_trip, g.gateway_port_combo,
                             g.gateway_baud_combo, g.gateway_method_combo, g.gateway_cmd_mode, g.gateway_tot,
                             g.gateway_hang, g.gateway_cos_port, g.gateway_cos_active_state}) {
        // This signal fires for changes made by code as well as by the user, which is why start()
        // restores first and enter_identity() stops the timer afterwards.
        connect(combo, &QComboBox::currentIndexChanged, save_timer, restart_save);
    }
    for (QLineEdit* field : {g.gateway_on_cmd, g.gateway_off_cmd, g.gateway_name, g.gateway_callsign,
                             g.gateway_location, g.gateway_description}) {
        connect(field, &QLineEdit::textChanged, save_timer, restart_save);
    }
    for (QCheckBox* box : {g.gateway_invert, g.gateway_auto_connect, g.gateway_auto_reconnect,
                           g.gateway_vox_send_live}) {
        connect(box, &QCheckBox::toggled, save_timer, restart_save);
    }
    // Passed on at once, without the save's 250 ms wait.
    connect(g.gateway_vox_meter, &VoxThresholdMeter::thresholds_changed, this, &GatewayPanel::vox_thresholds_changed);
}

void GatewayPanel::close()
{
    // Closing a device runs an event loop: nothing queued or signalled may reach the
    // panel's slots while the window around it goes.
    for (QTimer* timer : findChildren<QTimer*>()) {
        // findChildren() searches the whole tree, so timers owned by the controller are stopped as
        // well as the panel's own.
        timer->stop();
    }
    if (gateway) {
        disconnect(gateway, nullptr, this, nullptr);
    }
    if (gateway_state.vox_audio_source) {
        disconnect(gateway_state.vox_audio_source.get(), nullptr, this, nullptr);
    }
    if (gateway_state.vox_audio_input_io) {
        disconnect(gateway_state.vox_audio_input_io, nullptr, this, nullptr);
    }
    // Disconnecting does not withdraw calls already queued for the panel, so they are removed
    // here, after the last disconnect, when no new ones can come from those senders.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // Cleared before the source is destroyed, so vox_stream() cannot hand out the device while it
    // is closing.
    gateway_state.vox_audio_input_io = nullptr;
    gateway_state.vox_audio_source.reset();
}

// Saves even when no edit is pending, unlike save_pending_settings(). Without a meter the page has
// no values to store.
void GatewayPanel::save_at_exit()
{
    if (gateway_ui.gateway_vox_meter) {
        _save_vox_preferences();
    }
}

void GatewayPanel::save_pending_settings()
{
    // The timer is null until connect_save_triggers() has run. It is stopped before the save so
    // that the same edit isn't written a second time.
    if (QTimer* save = gateway_state._vox_preferences_save_timer; save && save->isActive()) {
        save->stop();
        _save_vox_preferences();
    }
}

void GatewayPanel::leave_identity()
{
    // VOX goes first, so that it cannot key the radio again while the steps below release it.
    stop_vox_monitor();
    release_remote_ptt();
    try {
        gateway->release_ptt(true);
    } catch (const std::exception& error) {
        qCWarning(window_log) << "Radio hardware cleanup failed during identity switch:" << error.what();
    }
    // Closed even when the OFF failed: the port belongs to the identity being left.
    gateway->disconnect_serial();
    // Gateway edits still waiting for their save belong to the identity being left.
    save_pending_settings();
}

// Leaving must come while the old identity's settings are still the current ones, because its
// pending edits are written during that step.
void GatewayPanel::change_identity(IdentityStep step)
{
    switch (step) {
    case IdentityStep::Leaving: leave_identity(); break;
    case IdentityStep::Entered: enter_identity(); break;
    }
}

void GatewayPanel::enter_identity()
{
    _restore_gateway_settings();
    // The change signals are connected by now, so restoring may have started the save timer.
    // Stopping it keeps the values just loaded from being written back.
    if (QTimer* save = gateway_state._vox_preferences_save_timer) {
        save->stop();
    }
}

// Returns false only when playback must not start. playback_keyed_ records that playback itself
// keyed the radio, and only then does the Ends step release it; Failed just logs and leaves the
// PTT as it is.
bool GatewayPanel::recording_playback(Playback moment, const QString& error_text)
{
    if (moment == Playback::Failed) {
        log_line(QStringLiteral("Recording playback error: ") + error_text);
        return true;
    }
    if (moment == Playback::Ends) {
        // Clears the flag before the release is tried, so a second Ends does nothing even if the
        // first release threw. A PTT keyed by something else is left alone.
        if (!std::exchange(playback_keyed_, false)) {
            return true;
        }
        try {
            gateway->release_ptt(true);
            log_line(QStringLiteral("Recording playback: external radio PTT OFF"));
        } catch (const std::exception& e) {
            log_line(QStringLiteral("Recording playback PTT release error: ") + QString::fromStdString(e.what()));
        }
        return true;
    }
    // Refuses only when something other than playback holds the PTT; a repeated start while
    // playback holds it goes on and keys again.
    if (gateway->ptt_active() && !playback_keyed_) {
        host_.show_status_message(QStringLiteral("External PTT is already active; recording playback was not started."),
                                  PTT_BUSY_STATUS_MS);
        return false;
    }
    try {
        _apply_gateway_controls();
        // The VOX method keys without a serial connection, so none is opened for it.
        if (gateway->method() != PTT_METHOD_VOX) {
            _ensure_gateway_serial_connection();
        }
        gateway->key_ptt(true, _gateway_timeout_seconds());
        // Set only once key_ptt() has returned, so a throw in any step above never marks the radio
        // as keyed.
        playback_keyed_ = true;
        log_line(QStringLiteral("Recording playback: external radio PTT ON"));
        return true;
    } catch (const std::exception& e) {
        playback_keyed_ = false;
        const QString error = QString::fromStdString(e.what());
        log_line(QStringLiteral("Unable to key external PTT for recording playback: ") + error);
        host_.show_status_message(QStringLiteral("Recording playback could not key external PTT: ") + error,
                                  PTT_FAILED_STATUS_MS);
        return false;
    }
}

QString GatewayPanel::rx_method() const
{
    return gateway_ui.gateway_rx_mode ? gateway_ui.gateway_rx_mode->currentText() : QString();
}

// True means the selection moved and the page's change handler took over. No page, an unknown name
// or the method already chosen all give false.
bool GatewayPanel::select_rx_method(const QString& method)
{
    DetectionMethodSelector* page = gateway_ui.gateway_rx_mode;
    if (!page) return false;
    const int index = page->findText(method);
    if (index < 0 || index == page->currentIndex()) return false;
    page->setCurrentIndex(index);  // runs _gateway_rx_method_changed
    return true;
}

// The pair is activation, then release. The defaults put release 3 dB below activation, so a level
// hovering near -55 does not switch back and forth.
std::pair<double, double> GatewayPanel::vox_thresholds() const
{
    if (!gateway_ui.gateway_vox_meter) return {-55.0, -58.0};
    return {gateway_ui.gateway_vox_meter->activation_db, gateway_ui.gateway_vox_meter->release_db};
}

void GatewayPanel::apply_rx_method(const QString& method, RxApply how)
{
    // If the method is already selected on the page, no change signal would fire, so
    // select_rx_method() returns false and the method is applied directly below.
    if (how == RxApply::OnPage && select_rx_method(method)) {
        return;  // the page's change applied it
    }
    _apply_dashboard_rx_method(method, true);
}

bool GatewayPanel::manual_key_matches(QKeyEvent* event) const
{
    return rx_method() == QLatin1String("Manual") && _manual_ptt_shortcut_matches(event);
}

void GatewayPanel::vox_transmission_ended(TransmissionEnd how)
{
    gateway_state.forget_vox_transmission();
    // vox_active is read after the transmission has been forgotten, so the text appears only if
    // VOX is still active at that point. Other endings leave the label as it was.
    if (how == TransmissionEnd::NetworkTimeout && gateway_state.vox_active && gateway_ui.gateway_vox_status) {
        gateway_ui.gateway_vox_status->setText(NETWORK_TOT_VOX_STATUS);
    }
}

// Does nothing when the monitor is stopped, so a caller can ask for a restart without switching
// VOX on.
void GatewayPanel::restart_vox_monitor()
{
    if (gateway_state.vox_monitor_running) {
        // Stopping releases a transmission that VOX started.
        stop_vox_monitor();
        _start_vox_monitor();
    }
}

bool GatewayPanel::vox_monitor_running() const
{
    return gateway_state.vox_monitor_running;
}

void GatewayPanel::set_vox_input_volume(double volume)
{
    // Without an open source the volume is dropped, not kept for the next one.
    if (gateway_state.vox_audio_source) {
        gateway_state.vox_audio_source->set_volume(volume);
    }
}

// Gives null once the monitor is not running, even if the device pointer is still set. The panel
// keeps control of the device, so callers should ask again instead of storing the pointer.
QIODevice* GatewayPanel::vox_stream() const
{
    return gateway_state.vox_monitor_running ? gateway_state.vox_audio_input_io : nullptr;
}

}  // namespace tarvex
