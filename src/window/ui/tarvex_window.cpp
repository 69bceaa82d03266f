#include "window/ui/tarvex_window.h"
#include "window/ui/wheel_guard.h"

#include "voice/recording_settings.h"

#include "channels/channel_settings.h"
#include "channels/ui/channel_activity_overlay.h"
#include "channels/ui/station_row_delegate.h"
#include "gateway/gateway_ports.h"
#include "gateway/serial_port.h"
#include "gateway/timeout_timer.h"
#include "gateway/ui/gateway_host.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/clock.h"
#include "session/constants.h"
#include "session/named_timer.h"
#include "session/session_keys.h"
#include "session/settings.h"
#include "social/presence_platform.h"
#include "social/social_settings.h"
#include "voice/qt_audio_backend.h"
#include "voice/recording_player.h"
#include "voice/tone_player.h"
#include "voice/ui/active_speaker_overlay.h"
#include "window/quiet_settings_write.h"
#include "window/startup_entry.h"
#include "window/ui/prompts.h"
#include "window/window_construction.h"
#include "window/window_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QTimer>

namespace tarvex {

const QMap<QString, QString> TarvexWindow::CHANNEL_NAME_TO_ID = {
    {QStringLiteral("Worldwide Channel"), WORLDWIDE_CHANNEL_ID},
    {QStringLiteral("Audio Test"), AUDIO_TEST_CHANNEL_ID},
};

TarvexWindow::TarvexWindow(const QVariantMap& account, const QString& token, const WindowServices& services)
    : QMainWindow(nullptr),
      signed_in_account(account),
      signed_in_username(account.value(QStringLiteral("callsign")).toString().toUpper()),
      station_identities(station_identity_records(account)),
      session_token(token),
      prompts(services.prompts),
      clock(services.clock ? services.clock : &system_clock()),
      first_connection_enabled_(services.schedule_first_connection)
{
    // Before any page is built: its combo and spin boxes are set up as they are polished.
    install_wheel_guard();
    if (!prompts) {
        own_prompts_ = std::make_unique<QtPrompts>();
        prompts = own_prompts_.get();
    }
    audio_backend = services.audio;
    if (!audio_backend) {
        own_audio_backend_ = std::make_unique<QtAudioBackend>();
        audio_backend = own_audio_backend_.get();
    }
    startup_entry = services.startup_entry;
    if (!startup_entry) {
        own_startup_entry_ = platform_startup_entry();
        startup_entry = own_startup_entry_.get();
    }
    shutdown.tray_available = services.tray_available;
    shutdown.quit = services.quit;
    shutdown.step_hook = services.shutdown_step;
    tone_player = services.tone_player;
    if (!tone_player) {
        own_tone_player_ = std::make_unique<QtTonePlayer>();
        tone_player = own_tone_player_.get();
    }
    social.microphone_probe = services.microphone_probe;
    if (!social.microphone_probe) {
        own_microphone_probe_ = make_platform_microphone_probe();
        social.microphone_probe = own_microphone_probe_.get();
    }
    // Every plain state field already holds its starting value (the state structs'
    // initialisers), so the page builders below can read any of them.

    settings = open_settings();
    // Its own write waits for a quiet turn, and for a big event to be applied and painted.
    new QuietSettingsWrite(settings.get(), [this]() {
        return !server._event_slices.empty() || server._held_paint_release_queued || !server._held_paint.isEmpty();
    });

    // The identity comes first: every per-identity key is made from its callsign.
    const OperatingIdentity operating = choose_operating_identity(
        signed_in_account, station_identities,
        settings->value(keys::IDENTITY_ACTIVE_ROLE, QStringLiteral("user")).toString());
    identity.active_station_callsign = operating.callsign;
    identity.active_station_role = operating.role;
    identity.active_station_display_name = operating.display_name;

    const ChannelLists lists = load_channel_lists(*settings, signed_in_username);
    channels.favorite_channel_ids = lists.favorite;
    channels.removed_channel_ids = lists.removed;
    channels.dashboard_channel_ids = lists.dashboard;

    store_default_transmission_type(*settings);
    channels.locally_muted_stations = load_locally_muted_stations(*settings, signed_in_username);
    channels.station_profiles.insert(
        identity.active_station_callsign.toCaseFolded(),
        own_station_profile(operating, signed_in_username, signed_in_account, stored_transmission_type(*settings),
                            stored_presence_status(*settings)));

    write_account_settings(*settings, signed_in_account, signed_in_username);
    social.dismissed_announcement_ids = load_dismissed_announcement_ids(*settings);
    const QString account_id = account_settings_id(signed_in_account, signed_in_username);
    channels.channel_admin_notice_settings_key = keys::CHANNEL_ADMIN_NOTICES_PREFIX + account_id;
    channels.channel_admin_notices = load_channel_admin_notices(*settings, channels.channel_admin_notice_settings_key);

    // The client receives the device id, so the id is settled before it exists.
    device_id = settle_device_id(*settings);
    events = std::make_shared<EventQueue>();
    client = std::make_unique<TarvexClient>(events, device_id);

    // The controller, and the gateway panel with its hang and countdown timers.
    _create_gateway_panel(services);
    ptt.network_tot_timer = make_named_timer(this, "network_tot_timer", 600000, true);
    connect(ptt.network_tot_timer, &QTimer::timeout, this, &TarvexWindow::_network_tot_expired);
    ptt.manual_ptt_release_timer = make_named_timer(this, "manual_ptt_release_timer", MANUAL_PTT_RELEASE_GRACE_MS, true);
    connect(ptt.manual_ptt_release_timer, &QTimer::timeout, this, &TarvexWindow::_manual_ptt_key_settled);
    audio_test.audio_poll_timer = make_named_timer(this, "audio_poll_timer", 15, false);
    connect(audio_test.audio_poll_timer, &QTimer::timeout, this, &TarvexWindow::_process_local_audio);
    _start_voice_receiver(services.receive_thread);
    _start_voice_transmitter(services.transmit_thread);

    server.current_channel_id = DEFAULT_CHANNEL_ID;
    server.available_channels.clear();
    for (const SystemChannel& channel : SYSTEM_CHANNELS()) {
        server.available_channels << channel.to_record();
    }

    recording_store = std::make_unique<LocalRecordingStore>(recording_root_setting(*settings), *clock);
    // rows() opens a connection of its own on the reader's thread; the reader goes first.
    recording.recordings_reader =
        std::make_unique<RecordingsReader>([store = recording_store.get()]() { return store->rows(); });
    connect(recording.recordings_reader.get(), &RecordingsReader::finished, this,
            &TarvexWindow::_recordings_read_finished);
    recording.recording_refresh_timer = make_named_timer(this, "recording_refresh_timer", 1000, false);
    connect(recording.recording_refresh_timer, &QTimer::timeout, this, &TarvexWindow::_recording_housekeeping);
    recording.recording_refresh_timer->start();
    recording.recording_player = services.recording_player ? services.recording_player : new QtRecordingPlayer(this);
    connect(recording.recording_player, &RecordingPlayer::media_status_changed, this,
            &TarvexWindow::_recording_media_status_changed);
    connect(recording.recording_player, &RecordingPlayer::error_occurred, this,
            &TarvexWindow::_recording_playback_error);
    connect(recording.recording_player, &RecordingPlayer::duration_changed, this,
            &TarvexWindow::_recording_duration_changed);
    connect(recording.recording_player, &RecordingPlayer::position_changed, this,
            &TarvexWindow::_recording_position_changed);
    connect(this, &TarvexWindow::recording_export_finished, this, &TarvexWindow::_recording_export_result,
            Qt::QueuedConnection);

    setWindowTitle(APP_NAME + QLatin1Char(' ') + VERSION);
    std::optional<QSize> available;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        available = screen->availableGeometry().size();
    }
    const WindowSizes sizes = compute_window_sizes(available);
    setMinimumSize(sizes.minimum);
    resize(sizes.initial);
    // The tray takes the window's icon, so the icon is set before the tray is built.
    setWindowIcon(_create_icon());

    _build_ui();
    _setup_system_tray();
    active_speaker_overlay = std::make_unique<ActiveSpeakerOverlay>(*this);
    // The filter reads the gateway page's receive selector, which exists from here on.
    qApp->installEventFilter(this);

    QListView* station_list = dashboard_ui.dashboard_station_list;
    dashboard_ui.dashboard_ripple_delegate = new StationProfileDelegate(*this, station_list);
    dashboard_ui.full_station_ripple_delegate = dashboard_ui.dashboard_ripple_delegate;
    station_list->setItemDelegate(dashboard_ui.dashboard_ripple_delegate);
    station_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(station_list, &QWidget::customContextMenuRequested, this,
            [this, station_list](const QPoint& pos) { _show_station_list_context_menu(station_list, pos); });
    dashboard_ui._dashboard_avatar_hover_preview = new StationAvatarHoverPreview(station_list);
    dashboard_ui._full_avatar_hover_preview = dashboard_ui._dashboard_avatar_hover_preview;
    dashboard_ui._dashboard_channel_avatar_hover_preview =
        new ChannelAvatarHoverPreview(dashboard_ui.dashboard_channels_table);
    dashboard_ui.dashboard_activity_overlay =
        new ChannelActivityBorderOverlay(*this, dashboard_ui.dashboard_channels_table);
    dashboard_ui.dashboard_activity_overlay->show();
    // Channel artwork is decoded off the UI thread: shown as it arrives.
    channels._avatar_pictures.set_artwork_listener([this]() { _show_decoded_channel_artwork(); });
    channels.channel_activity_timer = make_named_timer(this, "channel_activity_timer", 33, false);
    connect(channels.channel_activity_timer, &QTimer::timeout, this, &TarvexWindow::_tick_channel_activity_border);
    ptt.talker_ripple_timer = make_named_timer(this, "talker_ripple_timer", 80, false);
    connect(ptt.talker_ripple_timer, &QTimer::timeout, this, &TarvexWindow::_tick_talker_ripple);

    _apply_styles();
    _refresh_audio_devices();
    // The backend follows the sound server (a headset plugged in or out, the server
    // restarted): the lists are refilled, and the saved choice is found again once its
    // device is back.
    connect(audio_backend, &AudioBackend::devices_changed, this, &TarvexWindow::_refresh_audio_devices);
    // The restore writes into the pages and may untick auto-reconnect, whose handler
    // stops the reconnect timers only once they exist (below). It schedules the first
    // connection, which fires after construction has finished.
    _restore_settings();

    // The gateway settings are restored, its serial check started and its saves wired.
    _wire_gateway_panel();

    // Applied once every page exists; the drain starts after that.
    _set_connection_state(QStringLiteral("offline"), QStringLiteral("Offline"));
    _set_connected_ui(false);

    server.event_timer = new EventDrainTimer(this);
    server.event_timer->setObjectName(QStringLiteral("event_timer"));
    server.event_timer->setInterval(10);
    server.event_timer->setTimerType(Qt::PreciseTimer);
    connect(server.event_timer, &QTimer::timeout, this, &TarvexWindow::_on_event_tick);
    // The drain sleeps while there is nothing to drain; the first event queued wakes it.
    // The window is still whole when the waker is cleared (its destructor does it first).
    events->set_waker([this]() {
        QMetaObject::invokeMethod(this, &TarvexWindow::_wake_event_drain, Qt::QueuedConnection);
    });
    server.event_timer->start();

    social.announcement_timer = make_named_timer(this, "announcement_timer", 300000, false);
    connect(social.announcement_timer, &QTimer::timeout, this, &TarvexWindow::_refresh_announcements);
    social.announcement_timer->start();
    _schedule_single_shot(QStringLiteral("first_announcements"), 1200, [this]() { _refresh_announcements(); });

    connection.reconnect_timer = make_named_timer(this, "reconnect_timer", AUTO_RECONNECT_DELAY_MS, true);
    connect(connection.reconnect_timer, &QTimer::timeout, this, &TarvexWindow::_attempt_auto_reconnect);
    connection.reconnect_countdown_timer = make_named_timer(this, "reconnect_countdown_timer", 1000, false);
    connect(connection.reconnect_countdown_timer, &QTimer::timeout, this, &TarvexWindow::_update_reconnect_countdown);
    connection.reconnect_deadline_monotonic = 0.0;
    connection._reconnect_attempt_index = 0;

    server.latency_timeout_timer = make_named_timer(this, "latency_timeout_timer", 7000, false);
    connect(server.latency_timeout_timer, &QTimer::timeout, this, &TarvexWindow::_mark_latency_stale);
    server.latency_timeout_timer->start();

    social.external_call_timer = make_named_timer(this, "external_call_timer", 1500, false);
    connect(social.external_call_timer, &QTimer::timeout, this, &TarvexWindow::_poll_external_call_state);
    if (social.microphone_probe->available()) {
        social.external_call_timer->start();
    }

    _sync_channel_activity_border();

    const bool onboarding_seen =
        settings->value(keys::IDENTITY_ONBOARDING_SEEN_PREFIX + account_id, false).toBool();
    if (!station_identities.isEmpty() && !onboarding_seen) {
        _schedule_single_shot(QStringLiteral("station_identity_onboarding"), 700,
                              [this]() { _show_station_identity_onboarding(); });
    }
}

namespace {
// Closes every microphone capture and speaker output the window holds. Qt Multimedia
// runs an event loop while it closes a device, so the destructor does this while the
// window is whole instead of leaving the devices to QWidget's destructor. The audio
// test's pair, and any device a stop left to the next turn, are children of the window.
void close_audio_devices(TarvexWindow& window)
{
    window.tx.network_audio_input_io = nullptr;
    window.tx.network_audio_source.reset();
    AudioTestState& test = window.audio_test;
    test.audio_test_running = false;
    test.audio_input_io = nullptr;
    test.audio_output_io = nullptr;
    test.audio_source = nullptr;
    test.audio_sink = nullptr;
    QList<QPointer<QObject>> devices;
    for (QObject* child : window.children()) {
        if (qobject_cast<AudioCapture*>(child) || qobject_cast<AudioOutput*>(child)) {
            devices << child;
        }
    }
    for (const QPointer<QObject>& device : devices) {
        delete device.data();
    }
}
}  // namespace

TarvexWindow::~TarvexWindow()
{
    events->set_waker({});
    _stop_voice_receiver();
    _stop_voice_transmitter();
    _flush_profile_photo_checks();
    _flush_channel_header_state();
    // A held paint's timer may still fire while the members go: it finds nothing held.
    server._before_held_paint.clear();
    server._held_paint.clear();
    // What the store still holds it writes as it closes, whatever goes before it.
    delete settings->findChild<QuietSettingsWrite*>(QString(), Qt::FindDirectChildrenOnly);
    // Hidden while every member still lives: hiding makes the views measure their rows,
    // and the row pictures read the settings and caches destroyed before QWidget's own
    // destructor would hide the children.
    hide();
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    // The overlay has no parent; it goes with the window.
    active_speaker_overlay.reset();
    // Past this body the window is only a QWidget, yet an event loop may still run while
    // members and children are destroyed (Qt Multimedia closing a device runs one): no
    // signal or queued call may reach the window's own slots from here on.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
    }
    disconnect(this, nullptr, this, nullptr);
    if (audio_backend) {
        disconnect(audio_backend, nullptr, this, nullptr);
    }
    if (recording.recording_player) {
        disconnect(recording.recording_player, nullptr, this, nullptr);
    }
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    _close_gateway_panel();
    close_audio_devices(*this);
}

QTimer* TarvexWindow::_schedule_single_shot(const QString& name, int delay_ms, std::function<void()> target)
{
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setSingleShot(true);
    timer->setInterval(delay_ms);
    connect(timer, &QTimer::timeout, this, [timer, target = std::move(target)]() {
        timer->deleteLater();
        target();
    });
    timer->start();
    return timer;
}

void TarvexWindow::_schedule_first_connection()
{
    if (!first_connection_enabled_ || connection.is_connected || !settings_ui.server_input || !settings_ui.port_input
        || settings_ui.server_input->text().trimmed().isEmpty() || settings_ui.port_input->text().trimmed().isEmpty()) {
        return;
    }
    _schedule_single_shot(QStringLiteral("first_connection"), 900, [this]() { _first_connection_due(); });
}

bool TarvexWindow::_connection_idle() const
{
    const bool reconnect_pending = connection.reconnect_timer && connection.reconnect_timer->isActive();
    return !connection.is_connected && !connection._manual_disconnect_requested && !reconnect_pending
           && connection.connection_state == QLatin1String("offline");
}

void TarvexWindow::_first_connection_due()
{
    // The toggle would disconnect a connection the user already started.
    if (_connection_idle()) {
        _toggle_connection();
    }
}

}  // namespace tarvex
