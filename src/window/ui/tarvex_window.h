#pragma once
// The main window of one signed-in run: owner of every long-lived object of the run and
// the facade whose fields and methods the subsystems call by name. State and widgets
// sit in one struct per owning subsystem; the methods are implemented in the file of
// the subsystem that owns them (named beside each group below).

#include "channels/station_activity.h"
#include "channels/ui/channels_state.h"
#include "channels/ui/dashboard_page.h"
#include "social/ui/profile_page.h"
#include "social/ui/social_state.h"
#include "voice/ui/audio_page.h"
#include "voice/ui/recordings_tab.h"
#include "voice/ui/notification_tab.h"
#include "voice/ui/voice_state.h"
#include "window/ui/settings_page.h"
#include "window/ui/tray.h"
#include "window/ui/window_shell.h"
#include "window/ui/window_state.h"

#include "gateway/radio_gateway_controller.h"
#include "session/client_event.h"
#include "session/wire_client.h"
#include "voice/audio_backend.h"
#include "voice/jitter_buffer.h"
#include "voice/ptt_floor.h"
#include "voice/recording_store.h"

#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QPixmap>
#include <QMediaPlayer>
#include <QPoint>
#include <QSettings>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractItemView;
class QComboBox;
class QElapsedTimer;
class QCloseEvent;
class QFrame;
class QIODevice;
class QKeyEvent;
class QListView;
class QMenu;
class QResizeEvent;
class QThread;
class QTimer;

namespace tarvex {

class ActiveSpeakerOverlay;
class ChatHost;
class ChatPanel;
class GatewayHost;
class GatewayPanel;
class RecordingPlayer;
class AudioBackend;
class StationListModel;
class Clock;
class MicrophoneUseProbe;
class Prompts;
class StartupEntry;
class TonePlayer;

// What the window takes from its surroundings; tests pass fakes.
struct WindowServices {
    Prompts* prompts = nullptr;  // null: Qt's own dialogs
    Clock* clock = nullptr;      // null: the system clock
    // The first connection 900 ms after start; tests turn it off unless they want it.
    bool schedule_first_connection = true;
    AudioBackend* audio = nullptr;               // null: Qt Multimedia
    StartupEntry* startup_entry = nullptr;       // null: this platform's entry
    RecordingPlayer* recording_player = nullptr;  // null: Qt Multimedia, at full volume
    // The gateway's serial ports and transmit time-outs; null/empty: this platform's.
    // The gateway always runs on the window's clock.
    std::shared_ptr<SerialFacility> serial_facility;
    TimeoutTimerFactory timeout_timers;
    // Qt's port information, the second port listing; null: Qt's.
    SerialPortLister port_info_lister;
    TonePlayer* tone_player = nullptr;  // null: Qt sound effects and media players
    // Whether the desktop offers a system tray; null: QSystemTrayIcon::isSystemTrayAvailable.
    std::function<bool()> tray_available;
    // Ends the event loop with an exit code; null: QCoreApplication::exit.
    std::function<void(int)> quit;
    // Told the name of each shutdown step as it starts (tests).
    std::function<void(const QString&)> shutdown_step;
    // The voice receive path on a thread of its own; tests that tick its jitter buffer
    // by hand on their fake clock keep it on the UI thread.
    bool receive_thread = true;
    // The voice transmit path on a thread of its own; tests that read its state between
    // chunks keep it on the UI thread.
    bool transmit_thread = true;
    // Whether another program uses the microphone; null: this platform's (Windows only).
    MicrophoneUseProbe* microphone_probe = nullptr;
};

class TarvexWindow : public QMainWindow {
    Q_OBJECT
public:
    TarvexWindow(const QVariantMap& signed_in_account, const QString& session_token,
                 const WindowServices& services = {});
    ~TarvexWindow() override;

    // Channel rows that carry only a name.
    static const QMap<QString, QString> CHANNEL_NAME_TO_ID;

    // ---- The signed-in run (window/ui/tarvex_window.cpp) ----
    QVariantMap signed_in_account;
    QString signed_in_username;  // the account callsign, upper case
    QList<QVariantMap> station_identities;
    QString session_token;
    bool logout_requested = false;  // read by start-up when the event loop ends
    bool _force_quit = false;       // a close shuts down instead of hiding to the tray
    std::unique_ptr<QSettings> settings;
    QString device_id;  // 32 lower-case hex digits, kept under connection/device_id
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    AudioBackend* audio_backend = nullptr;  // device lists, capture and output
    TonePlayer* tone_player = nullptr;      // the alert tones
    // Owned objects of the run, created by the constructor in this order. The queue is
    // co-owned by the client's threads, so it outlives them.
    std::shared_ptr<EventQueue> events;
    std::unique_ptr<TarvexClient> client;
    NetworkVoiceJitterBuffer* network_jitter = nullptr;  // child of the window
    std::unique_ptr<LocalRecordingStore> recording_store;
    // The voice receive path (voice/ui/voice_receive.cpp) and its thread "TarvexReceive";
    // no thread when the services keep it on the UI thread. network_jitter is its buffer.
    std::unique_ptr<VoiceReceiver> voice_receiver;
    std::unique_ptr<QThread> receive_thread;
    // The voice transmit path (voice/ui/voice_transmit.cpp) and its thread "TarvexTransmit";
    // no thread when the services keep it on the UI thread.
    std::unique_ptr<VoiceTransmitter> voice_transmitter;
    std::unique_ptr<QThread> transmit_thread;

    // ---- State by owner ----
    IdentityState identity;      // operating identity
    ConnectionState connection;  // connection lifecycle
    ServerState server;          // what the dispatcher keeps
    PttState ptt;
    TransmitState tx;
    ReceiveState rx;
    AudioTestState audio_test;
    RecordingState recording;
    ChannelsState channels;
    SocialState social;

    // ---- Widgets by page ----
    ShellWidgets shell_ui;
    DashboardWidgets dashboard_ui;
    ProfilePageWidgets profile_ui;
    AudioPageWidgets audio_ui;
    RecordingsTabWidgets recordings_ui;
    SettingsPageWidgets settings_ui;
    NotificationTabWidgets notifications_ui;
    TrayWidgets tray_ui;
    ShutdownState shutdown;
    std::unique_ptr<ActiveSpeakerOverlay> active_speaker_overlay;

    // ---- Construction helpers (window/ui/tarvex_window.cpp) ----
    // Starts a named single-shot timer, a child of the window, so that it dies with it.
    QTimer* _schedule_single_shot(const QString& name, int delay_ms, std::function<void()> target);
    // True while no connection is up, under way or pending, and none was dropped by hand.
    bool _connection_idle() const;

    // ---- Shell, sidebar and navigation (window/ui/window_shell.cpp) ----
    PageShell _page_shell(const QString& title, const QString& subtitle);
    void _select_page(int index);
    void _open_overlay_settings();

    // ---- Event dispatch (window/ui/event_dispatch.cpp) ----
    void _process_network_events();
    // True while an event taken from the queue is still being applied in slices over
    // the next drain ticks (later events wait behind it).
    bool _network_events_pending() const;
    // Inside a drain tick, a view with more than LONG_VIEW_ROWS rows changed at once is
    // painted in a turn of the event loop of its own, just after the tick.
    void _hold_view_paint(QAbstractItemView* view, qsizetype rows);
    void _release_view_paint();
    bool _held_paint_step_just_done();
    // The drain timer's tick: a held paint goes first, in a turn of its own.
    void _on_event_tick();
    void _mark_latency_stale();
    // Event dispatch helpers and the branches kept by the window itself
    // (window/ui/event_dispatch.cpp, window/ui/channel_events.cpp).
    void _build_event_router();
    // The cached members of a channel with the operating station added when missing.
    QStringList _joined_channel_members(const QString& channel_id) const;
    // Floor, voice, echo test (voice/ui/floor_voice_events.cpp).
    void _on_ptt_ack(const QVariant& data);
    // Channel administration, links, invitations, moderation (channels/ui/channel_admin_events.cpp).
    // The one box that says the station was muted; an unmute closes it.
    void _show_channel_mute_notice(const QString& message);

    // ---- Connection lifecycle (window/ui/connection_lifecycle.cpp) ----
    void _toggle_connection();
    void _start_auto_reconnect_countdown();
    void _update_reconnect_countdown();
    void _attempt_auto_reconnect();
    void _set_connected_ui(bool connected);
    void _set_connection_state(const QString& state, const QString& text);
    void _apply_server_profile(const QString& profile_key, bool reconnect = false);
    QString _channel_session_settings_key(const QString& name) const;
    void _persist_channel_session_state();
    void _capture_channel_session_for_reconnect();
    QString _persisted_rejoin_channel_id() const;
    // Connection lifecycle helpers (window/ui/connection_lifecycle.cpp).
    void _stop_reconnect_timers();

    // ---- Operating identity (window/ui/operating_identity.cpp) ----
    QString _current_station_name() const;
    bool _is_gateway_identity() const;
    bool _active_identity_can_manage_resources() const;
    void _switch_station_identity(const QString& station_callsign);
    void _refresh_role_dependent_ui();
    void _load_active_identity_profile();

    // ---- Tray, exit and shutdown (window/ui/tray_and_shutdown.cpp) ----
    void _quit_from_tray();
    void _tray_overlay_toggled(bool enabled);
    void _request_exit_tarvex();

    // ---- Desktop settings (window/ui/settings_page.cpp) ----
    StartupEntry* startup_entry = nullptr;  // the start-with-system entry
    void _save_settings();
    void _save_settings_with_notice();
    // The Active Speaker Overlay card of the Behavior tab (voice/ui/overlay_settings_card.cpp).
    void _reset_active_speaker_overlay_position();

    // ---- Onboarding and style (window/ui/onboarding.cpp, window/ui/window_style.cpp) ----
    void _show_station_identity_onboarding();

    // ---- Push-to-talk (voice/ui/ptt.cpp) ----
    void _ptt_pressed();
    void _ptt_released();
    void _network_tot_expired();
    void _tick_talker_ripple();
    void _update_transmitter(const QString& station, bool active, const QString& channel_id = QString());
    // The PTT button shows the floor (voice/ui/ptt_button.h).
    void _refresh_ptt_button_style();
    // Plays the alert tone of a notification key; false when it is off or missing
    // (voice/ui/notification_tones.cpp).
    bool _play_runtime_notification(const QString& key);

    // ---- Voice transmit and receive (voice/ui/voice_transmit.cpp, voice_receive.cpp), meters (voice/ui/voice_paths.cpp) ----
    void _microphone_input_strength_changed(int value);
    int _microphone_input_strength() const;
    void _stop_network_transmit_audio();
    void _send_network_pcm_data(const QByteArray& pcm);
    void _set_live_mic_level(int level);
    void _set_live_speaker_level(int level);
    void _stop_network_receive_audio();

    // ---- Push-to-talk, floor events and the voice paths: further operations ----
    // voice/ui/ptt.cpp
    void _set_talker_ripple_active(bool active);
    // voice/ui/voice_transmit.cpp (with _stop_network_transmit_audio, _send_network_pcm_data)
    QAudioFormat _selected_network_audio_format() const;
    // Closes and reopens capture (another microphone) while requesting or transmitting;
    // the packet numbers of the transmission go on.
    void _reopen_network_transmit_audio();
    // voice/ui/voice_receive.cpp (with _stop_network_receive_audio)
    void _suppress_vox_for_network_playback(qsizetype frame_bytes);
    // The receiver's life, what it is published, its reports (voice/ui/voice_receive.cpp).
    // Runs work on the receiver: directly on the UI thread, else queued (waiting for it
    // when `wait`).
    template <typename Work>
    void _on_receiver(Work work, bool wait = false);
    void _publish_receive_settings();
    // voice/ui/voice_devices.cpp: the microphone and speaker the voice paths open.
    std::optional<AudioDevice> _selected_input_device() const;
    // voice/ui/recordings.cpp
    bool _recording_enabled() const;
    void _record_received_packet(const QByteArray& packet, const QString& codec, const QString& station,
                                 const QString& channel_id, const QVariant& sequence = QVariant());

    // ---- Audio devices and the audio page (voice/ui/audio_page.cpp, voice/ui/audio_test.cpp) ----
    void _refresh_audio_devices();
    static bool _is_valid_audio_device(const AudioDevice& device);
    // The device of a combo's current item; the null device for the placeholder.
    static AudioDevice _combo_device(const QComboBox* combo);
    void _start_audio_test();
    void _stop_audio_test();
    void _speaker_level_changed(int value);

    // ---- Notifications tab and tone previews (voice/ui/notification_tab.cpp, notification_tones.cpp) ----
    void _save_notification_settings();
    void _preview_notification_tone(const QString& key);
    void _browse_notification_tone(const QString& key, const QString& title);

    // ---- Recordings (voice/ui/recordings.cpp) ----
    void _set_recording_enabled(bool enabled);
    void _recording_housekeeping();
    // Shows what the store says about the archive (a rebuilt index, a folder that
    // refuses writes, recordings that fail to save) on the tab's status line.
    void _update_recordings_status();
    // The Recordings tab (voice/ui/recordings_page.cpp, voice/ui/recordings_table.cpp).
    // The Refresh button: re-reads the store whatever changed.
    void _reload_recordings_table();
    // A read of the store arrived: applied to the table as a diff.
    void _recordings_read_finished(const RecordingListRead& read);
    // True while a read asked for has not reached the table yet.
    bool _recordings_read_pending() const;
    QList<RecordingRow> _selected_recording_rows() const;
    void _recordings_context_menu(const QPoint& position);
    // The table's context menu, not yet shown.
    QMenu* _recordings_menu(QWidget* parent);
    void _delete_selected_recordings();
    void _save_recording_notes();
    void _open_recording_location();
    void _change_recording_folder();
    // Playback, copies and exports (voice/ui/recording_playback.cpp).
    void _play_selected_recording();
    bool _recording_is_playing_record(const RecordingRow& record) const;
    void _stop_recording_playback(bool clear_source = false);
    void _copy_selected_recordings();
    void _export_selected_recordings();
    void _merge_selected_recordings();

    // ---- Channel console (channels/ui/dashboard_page.cpp, channel_lists.cpp) ----
    QString _favorite_channels_settings_key() const;
    QString _removed_channels_settings_key() const;
    QString _dashboard_channels_settings_key() const;
    QVariantList _phase1_channels() const;
    int _cached_member_count(const QString& channel_id) const;  // the size of its cached station list
    void _populate_phase1_dashboard_tables();
    // Inside a drain a long list's refill is built in slices; otherwise as above.
    void _populate_phase1_dashboard_tables_in_slices();
    void _restore_channel_to_list(const QString& channel_id);

    // ---- Channel console: page, table, tabs, card and lists (channels/ui/dashboard_page.cpp,
    //      channel_table.cpp, channel_lists.cpp, channel_actions.cpp) ----
    static QIcon _icon_from_embedded_png(const QString& encoded_png);
    QIcon _find_channel_button_icon() const;
    QIcon _create_channel_button_icon() const;
    QVariantList _dashboard_rows_from(const QVariantList& channel_rows) const;
    // After a channel_counts: true when the table's rows came from `channels_before` and
    // everything else as it is now, and their counts were patched in place.
    bool _patch_dashboard_channel_counts(const QVariantList& channels_before);
    void _set_dashboard_tab(const QString& tab_key);
    void _show_dashboard_channel_details(const QVariantMap& record);
    void _dashboard_channel_selected(const QModelIndex& index);
    bool _select_dashboard_channel_by_name(const QString& channel_name);
    QIcon _channel_avatar_icon(const QVariantMap& channel, int size);
    QPixmap channel_avatar_thumbnail_pixmap(const QVariantMap& channel, int size) const;
    QPixmap channel_avatar_source_pixmap(const QVariantMap& channel, int size = 256) const;
    // Whether the channel's artwork is still being decoded (its drawn picture shows meanwhile).
    bool _channel_artwork_pending(const QVariantMap& channel) const;
    void _remove_channel_from_lists(const QString& channel_id);
    void _toggle_dashboard_favorite(const QString& channel_id);
    // The server's client_preferences: merged into the lists (the first time keeping local ids).
    // The saved joined channel of last_channel_ids is the dispatcher's, beside this call.
    void _apply_client_preferences(const QVariantMap& preferences);
    // The console's handlers whose dialogs and menus come later.
    void _open_add_channel_dialog();
    // The channel browser's choice: put it on the Dashboard list (after asking) and show it.
    void _add_channel_from_browser(const QVariantMap& channel);
    void _open_create_channel_dialog();
    void _open_user_search_dialog();
    void _edit_dashboard_owned_channel(const QString& channel_name);
    void _resolve_friend_request(const QString& request_id, bool accept);
    void _start_friend_chat(const QString& callsign);
    void _show_channel_role_permissions();
    QIcon _friend_status_avatar_icon(const QString& callsign, const QString& status);
    // RX handlers the console connects (channels/ui/console_rx_selector.cpp).
    void _toggle_dashboard_rx_popup();

    // ---- Joining and the current channel (channels/ui/channel_joining.cpp) ----
    bool _is_channel_joined(const QString& channel_id) const;
    void _apply_channel_context();
    void _channel_selection_changed(int index);
    void _dashboard_channel_join_clicked(const QString& channel_name, const QString& channel_id,
                                         std::optional<bool> checked = std::nullopt);
    void _refresh_channel_join_buttons();

    // ---- Channel activity border (channels/ui/channel_activity.cpp) ----
    void _set_channel_activity_state(const QString& state, const QString& channel_id = QString());
    void _tick_channel_activity_border();
    // The joined current channel while connected, else empty.
    QString _channel_activity_channel_id() const;
    // The table row of the border's channel, or -1.
    int _channel_activity_row_index() const;

    // ---- Station lists (channels/ui/station_lists.cpp) ----
    // `stations`: a list of callsigns, or a station list record.
    void _update_station_lists(const QVariant& stations, const QString& channel_id = QString());
    // base_order: the row order to sort from (row indices), else the present one.
    void _refresh_station_activity_rows(const QList<int>& base_order = {});
    // The live-order inputs of the present rows and order (channels/ui/station_lists.cpp).
    StationOrderRows& _station_order_rows();
    void _set_linked_channel_speaker_active(const QString& channel_id, bool active, const QString& station = QString(),
                                            const QString& display_name = QString());
    void _apply_linked_channel_station_list(const QVariantMap& record);
    void _show_station_list_context_menu(QListView* widget, const QPoint& pos);
    // Refills the Online Users list: talkers, then queued stations, then the rest, then
    // the linked channels; then the live order.
    void _show_channel_members(const QStringList& members, const QVariantList& linked_channels);
    // True when the Online Users rows were last built from these inputs as they are now.
    bool _station_rows_built_from(const QStringList& members, const QVariantList& linked_channels) const;
    // "tx", "rx", "queued" or empty.
    QString _station_activity_state(const QString& station) const;
    // Busy channels (channels/ui/station_lists.cpp): the Online Users rows of `rows` (members
    // in row order) then of the linked channels, built apart and put in place at once,
    // sliced over drain ticks when big; `members` is what they were made from; `done` runs
    // once they are in place.
    // base_rank: each row's place among the members, then the linked channels (empty: rows
    // are the members in their order).
    bool _linked_channel_is_queued(const QString& channel_id) const;

    // ---- Connected Stations of a linked channel (channels/ui/linked_stations_dialog.cpp,
    //      channels/ui/linked_channel_menu.cpp) ----
    void _show_linked_channel_stations(const QString& linked_id, const QString& linked_name,
                                       const QString& viewing_channel_id);
    // The menu of a linked-channel row, not yet shown; null for a row without a channel record.
    QMenu* _linked_channel_context_menu(const QModelIndex& index, QWidget* parent);

    // ---- Context menus and station actions (channels/ui/context_menus.cpp, station_actions.cpp) ----
    // Each builder returns its menu unshown (null: no menu there); its actions use only
    // values captured while it was built.
    QMenu* _dashboard_channels_context_menu(const QPoint& pos, QWidget* parent);
    QMenu* _friend_context_menu(const QPoint& pos, QWidget* parent);
    QMenu* _station_context_menu(const QString& callsign, QWidget* parent);
    // `target`: a channel display row.
    void _request_manual_link_to_channel(const QVariantMap& target);

    // ---- Profiles, countries and avatars (channels/ui/avatars.cpp) ----
    // Without `with_avatar` the record has no `avatar_pixmap` (no file is read).
    QVariantMap _overlay_station_profile(const QString& callsign, bool with_avatar = true);
    static QString _profile_country_code(const QString& country);
    QIcon _avatar_icon_for_user(const QString& callsign);
    void _profile_photo_downloaded(const QString& callsign, const QByteArray& png_bytes);
    // Starts waiting downloads into the free slots, unless the photo server is being left
    // alone after downloads it did not answer (then one, once its quiet time is over).
    void _start_waiting_profile_photos();
    void _retry_visible_profile_photo(const QString& callsign);
    void _run_profile_photo_retries();                  // the retry timer's slot: one batch of due retries
    bool _is_member_identity(const QString& callsign);  // of the current channel's members
    // The time a photo was last checked for (invalid: never); a new one is written with the
    // others a second later, a removal at once, both to their own file off the UI thread.
    QVariant _profile_photo_checked(const QString& callsign) const;
    PhotoCheckFile& _profile_photo_check_file() const;
    // An invalid time removes the check time; with `removed_now` false, with the next write.
    void _set_profile_photo_checked(const QString& callsign, const QVariant& wall_time, bool removed_now = true);
    void _flush_profile_photo_checks();
    // The photo file shown for a station ("profile/avatar/<callsign>", empty: none), kept
    // with the check times in their file; a new one is written with them a second later,
    // or at once with `write_now`.
    QString _profile_photo_path(const QString& callsign) const;
    // The folder of downloaded photos: ~/.tarvex/avatars.
    QString _profile_photo_cache_folder() const;

    // ---- Profile page and popup (social/ui/profile_page.cpp) ----
    void _refresh_avatar_button();

    // ---- Own profile photo (social/ui/profile_photo.cpp) ----
    void _edit_profile_avatar();
    // The rest of the profile popup's window side (social/ui/profile_popup.cpp): the text
    // of the profile button, and a Busy Mode choice stored under "presence/<option>".
    QString _account_display_identity() const;
    void _save_avatar_option(const QString& option_name, bool checked);

    // ---- Announcements and notifications (social/ui/notices.cpp) ----
    void _refresh_announcements();
    void _apply_announcements(const QVariantList& records);
    void _show_announcement_details();
    void _show_notification_center();

    // ---- Chat (social/ui/chat_panel.*; the window's side: window/ui/window_chat.cpp) ----
    ChatPanel* chat_panel = nullptr;  // child of the window

    // ---- Presence, profile save, photo upload and log-out (social/ui/presence.cpp) ----
    QString current_transmission_type() const;
    // "Busy" while another program uses the microphone, else the stored status.
    QString _effective_presence_status() const;
    // Stores "Available" or "Busy", redraws the profile button and applies presence.
    void _set_avatar_status(const QString& status);
    void _apply_local_presence(const QString& station_type = QString(), const QString& status = QString());
    void _poll_external_call_state();
    void _upload_profile_avatar(const QString& path);
    void _logout_preview();
    void _logout_replaced_session(const QString& message);
    // Set once a log-out is past its question: a second one does nothing.
    bool _logout_under_way = false;

    // ---- The radio gateway (gateway/ui/gateway_panel.*; the window's side:
    // window/ui/window_gateway.cpp). Other parts call the panel's own operations. ----
    GatewayPanel* gateway_panel = nullptr;  // child of the window; owns the radio's controller

signals:
    // Emitted by the merged export on its own thread; handled queued on the UI thread.
    void recording_export_finished(const QString& detail, bool success);

protected:
    void resizeEvent(QResizeEvent* event) override;         // social/ui/notices.cpp
    bool eventFilter(QObject* watched, QEvent* event) override;  // voice/ui/ptt.cpp
    void keyPressEvent(QKeyEvent* event) override;          // voice/ui/ptt.cpp
    void keyReleaseEvent(QKeyEvent* event) override;        // voice/ui/ptt.cpp
    void closeEvent(QCloseEvent* event) override;           // window/ui/tray_and_shutdown.cpp

private:
    // Used only by the window's own member functions (and the lambdas inside them),
    // wherever they are defined; what other parts and the tests call stays public.

    // ---- Construction helpers (window/ui/tarvex_window.cpp) ----
    // Schedules the first connection (900 ms) when the host and port fields are filled.
    void _schedule_first_connection();

    // ---- Shell, sidebar and navigation (window/ui/window_shell.cpp) ----
    void _build_ui();

    // ---- Event dispatch (window/ui/event_dispatch.cpp) ----
    // Runs pending slices until none is left or the tick's budget is spent; true when
    // none is left.
    bool _run_event_slices();
    // Writes the settings store now, or inside a drain tick in a turn of its own.
    void _sync_settings();
    void _wake_event_drain();  // queued by the event queue when an event comes to an empty queue
    // Event dispatch helpers and the branches kept by the window itself
    // (window/ui/event_dispatch.cpp, window/ui/channel_events.cpp).
    void _clean_up_after_connection_loss();
    void _on_connecting(const QVariant& data);
    void _on_connected(const QVariant& data);
    void _on_server_error(const QVariant& data);
    void _on_session_replaced(const QVariant& data);
    void _on_connection_lost_or_failed(const QVariant& data);
    void _on_disconnected(const QVariant& data);
    void _on_latency(const QVariant& data);
    void _on_network_role(const QVariant& data);
    void _on_channel_list(const QVariant& data);
    // The list applied: the box's items made beforehand when `prepared` has them.
    void _apply_channel_list(const QVariantMap& record, const QVariantList& listed, ChannelBoxItems* prepared);
    void _on_channel_joined(const QVariant& data);
    void _on_channel_left(const QVariant& data);
    void _on_channel_counts(const QVariant& data);
    void _on_channel_created(const QVariant& data);
    void _on_channel_updated(const QVariant& data);
    void _on_station_list(const QVariant& data);
    void _on_linked_channel_station_list(const QVariant& data);
    // The window's current channel and the client's, kept equal.
    void _set_current_channel(const QString& channel_id);
    // Floor, voice, echo test (voice/ui/floor_voice_events.cpp).
    void _on_ptt_queued(const QVariant& data);
    void _on_ptt_overridden(const QVariant& data);
    void _on_ptt_queue_state(const QVariant& data);
    void _on_ptt_denied(const QVariant& data);
    void _on_tx_timeout(const QVariant& data);
    void _on_remote_ptt(const QVariant& data);
    void _on_echo_test_state(const QVariant& data);
    void _on_echo_test_playback_end(const QVariant& data);
    void _on_voice(const QVariant& data);
    // Announcements (social/ui/notices.cpp); chat's events are the chat panel's.
    void _on_system_announcement(const QVariant& data);
    void _on_system_announcement_cancelled(const QVariant& data);
    // Channel administration, links, invitations, moderation (channels/ui/channel_admin_events.cpp).
    void _on_channel_admin_updated(const QVariant& data);
    void _on_channel_ownership_transferred(const QVariant& data);
    void _on_channel_action_error(const QVariant& data);
    void _on_action_result(const QVariant& data);
    void _on_channel_management_state(const QVariant& data);
    void _on_verified_account_search_results(const QVariant& data);
    void _on_channel_link_request(const QVariant& data);
    void _on_channel_link_created(const QVariant& data);
    void _on_channel_link_updated(const QVariant& data);
    void _on_channel_link_action_applied(const QVariant& data);
    void _on_manual_channel_link_request(const QVariant& data);
    void _on_manual_channel_link_updated(const QVariant& data);
    void _on_channel_admin_invitation(const QVariant& data);
    void _on_channel_admin_invitation_resolved(const QVariant& data);
    void _on_channel_invitation(const QVariant& data);
    void _on_channel_invitation_resolved(const QVariant& data);
    void _on_channel_invitation_sent(const QVariant& data);
    void _on_moderation_notice(const QVariant& data);
    // Server preferences and friends (social/ui/preference_friend_events.cpp).
    void _on_client_preferences(const QVariant& data);
    void _on_friend_state(const QVariant& data);
    void _on_friend_request(const QVariant& data);
    void _on_user_search_results(const QVariant& data);

    // ---- Connection lifecycle (window/ui/connection_lifecycle.cpp) ----
    void _auto_reconnect_setting_changed(bool checked);
    // Connection lifecycle helpers (window/ui/connection_lifecycle.cpp).
    void _retry_pending_connect();
    bool _auto_reconnect_enabled() const;

    // ---- Tray, exit and shutdown (window/ui/tray_and_shutdown.cpp) ----
    QIcon _create_icon() const;
    void _setup_system_tray();
    // The forced close's steps in their fixed order; later calls return at once.
    void _shutdown();

    // ---- Desktop settings (window/ui/settings_page.cpp) ----
    QWidget* _build_settings_page();
    void _restore_settings();
    // The Active Speaker Overlay card of the Behavior tab (voice/ui/overlay_settings_card.cpp).
    QWidget* _build_active_speaker_overlay_card();

    // ---- Onboarding and style (window/ui/onboarding.cpp, window/ui/window_style.cpp) ----
    void _apply_styles();

    // ---- Voice transmit and receive (voice/ui/voice_transmit.cpp, voice_receive.cpp), meters
    // (voice/ui/voice_paths.cpp) ----
    void _start_network_transmit_audio();

    // ---- Push-to-talk, floor events and the voice paths: further operations ----
    // voice/ui/ptt.cpp
    void _grant_requested_ptt();
    // Sends the ptt_start a press held back until the previous one was answered.
    void _send_held_ptt_start();
    // The manual PTT key: its press, a press of the key already held (a repeat the
    // toolkit did not mark), its release (acted on after a short grace, see ptt.cpp),
    // the grace's end, and an end that acts at once (focus lost, method changed).
    void _manual_ptt_key_pressed(int key);
    void _manual_ptt_key_repeated();
    void _manual_ptt_key_released();
    void _manual_ptt_key_settled();
    void _drop_manual_ptt_key();
    // A lost connection ends every transmit source as a release.
    void _release_ptt_for_lost_connection();
    // The channel card says who talks now (PttFloor::talker), as the button does.
    void _show_floor_on_card();
    void _play_ptt_start_tone();
    // voice/ui/floor_voice_events.cpp: an override or queue place ends the own over.
    void _end_transmission_for_wait();
    // voice/ui/voice_transmit.cpp (with _stop_network_transmit_audio, _send_network_pcm_data)
    // The capture opened at the press: a grant starts a transmission on it (numbered
    // from 1, what came before dropped), an override ends one and leaves it open.
    void _begin_network_transmission();
    void _end_network_transmission();
    // A chunk went on air: the meter, and on the transmit thread's path the checks the
    // UI thread makes for it (the channel still allows it, recording on or off).
    void _transmit_chunk_sent(int level);
    void _transmit_refused();
    // Publishes _can_transmit_current_channel() to the transmit thread.
    void _sync_transmit_gate();
    void _recover_invalidated_network_input();
    // The transmitter's life (voice/ui/voice_transmit.cpp).
    void _start_voice_transmitter(bool own_thread);
    void _stop_voice_transmitter();
    // The receiver's life, what it is published, its reports (voice/ui/voice_receive.cpp).
    void _start_voice_receiver(bool own_thread);
    void _stop_voice_receiver();
    // Runs work on the transmitter where it lives; nothing once it has gone.
    template <typename Work>
    void _on_transmitter(Work work, bool wait = false);
    ReceiveSettings _receive_settings() const;
    // A stream's end frees the speaker it held.
    void _release_receive_claim(const QString& channel_id);
    void _receiver_played(const QString& channel_id, qsizetype frame_bytes, bool received_audio);
    // voice/ui/voice_devices.cpp: the microphone and speaker the voice paths open.
    std::optional<AudioDevice> _selected_output_device() const;
    // voice/ui/recordings.cpp
    QString _recording_channel_name(const QString& channel_id) const;

    // ---- Audio devices and the audio page (voice/ui/audio_page.cpp, voice/ui/audio_test.cpp) ----
    QWidget* _build_audio_page();
    static QString _audio_device_id(const AudioDevice& device);
    static bool _select_combo_device_id(QComboBox* combo, const QString& device_id);
    static bool _select_combo_text(QComboBox* combo, const QString& description);
    void _on_input_device_changed(int index);
    void _on_output_device_changed(int index);
    std::optional<QAudioFormat> _create_common_audio_format(const AudioDevice& input_device,
                                                            const AudioDevice& output_device) const;
    void _toggle_audio_test();
    void _process_local_audio();
    void _local_audio_source_state_changed(QAudio::State state);
    void _recover_invalidated_local_audio_input();

    // ---- Notifications tab and tone previews (voice/ui/notification_tab.cpp, notification_tones.cpp) ----
    QWidget* _build_notifications_tab();
    // The switches of a client_preferences (nullopt when it carries none): stored and
    // mirrored on the tab; while a save made offline is pending, the local ones are
    // kept and sent instead (the mark clears once they went out).
    void _apply_server_notification_switches(const std::optional<QList<QPair<QString, bool>>>& switches);

    // ---- Recordings (voice/ui/recordings.cpp) ----
    // The Recordings tab (voice/ui/recordings_page.cpp, voice/ui/recordings_table.cpp).
    QWidget* _build_recordings_page();
    // Filters what is loaded at once, and asks for a read of the store off the UI thread
    // when it or its index files changed since the last read.
    void _refresh_recordings_table(bool preserve_selection = false);
    // The search field and the direction filter: what is loaded, without a read.
    void _filter_recordings_table();
    void _recording_selection_changed();
    // Playback, copies and exports (voice/ui/recording_playback.cpp).
    void _set_recording_external_ptt_enabled(bool enabled);
    void _seek_recording_by(qint64 delta_ms);
    void _recording_speed_changed(int index);
    void _recording_seek_moved(int position_ms);
    void _recording_duration_changed(qint64 duration_ms);
    void _recording_position_changed(qint64 position_ms);
    void _recording_media_status_changed(QMediaPlayer::MediaStatus status);
    void _recording_playback_error(QMediaPlayer::Error error, const QString& error_text);
    void _recording_export_result(const QString& detail, bool success);

    // ---- Channel console (channels/ui/dashboard_page.cpp, channel_lists.cpp) ----
    QWidget* _build_dashboard_page();
    void _add_phase1_channel_rows(const QVariantList& records, qsizetype first, qsizetype end,
                                  QVariantList& rows) const;
    void _fill_dashboard_tables(const QVariantList& rows);

    // ---- Channel console: page, table, tabs, card and lists (channels/ui/dashboard_page.cpp,
    //      channel_table.cpp, channel_lists.cpp, channel_actions.cpp) ----
    QVariantList _dashboard_channels_for_active_tab() const;
    DashboardRowsSource _current_dashboard_rows_source() const;
    int _dashboard_selected_row() const;  // -1 without a selected row
    // The channel a refill keeps selected: the joined one, else the selected row's.
    QString _dashboard_channel_to_select() const;
    // The row of the channel, else the first channel row; -1 without one.
    int _dashboard_row_of(const QString& channel_id) const;
    void _dashboard_tab_clicked(const QString& tab_key, bool checked);
    void _add_channel_join_button(int row, const QVariantMap& row_record);
    // Spans, heights and row widgets of the table rows first..end-1 (after a refill).
    void _dress_channel_rows(int first, int end);
    void _dress_channel_sections();
    // Row widgets for the rows in view of a long table (and a margin) that have none yet.
    void _dress_channel_rows_in_view();
    // Draws the pictures of the rows in view once, ahead of the table's first paint.
    void _warm_channel_table_pictures();
    // The Online Users rows the card shows for the record: its members and linked channels.
    void _card_station_inputs(const QVariantMap& record, QStringList& members, QVariantList& linked) const;
    // A table cell's picture for the model (icons and the avatar master pictures).
    QVariant _channel_table_picture(const QVariantMap& row, int column, int role);
    // The saved column layout on a channel tab; the action column is always shown.
    void _restore_channel_header_layout();
    void _store_channel_header_state(const QByteArray& state);
    void _flush_channel_header_state();
    // Shows artwork that was just decoded where a drawn picture stood in for it.
    void _show_decoded_channel_artwork();
    void _show_dashboard_channels_context_menu(const QPoint& pos);
    // RX handlers the console connects (channels/ui/console_rx_selector.cpp).
    void _dashboard_rx_method_changed(int index = -1);
    void _dashboard_rx_popup_selected(const QString& method);
    // The console's copy of the gateway's receive method and VOX meter follows the panel.
    void _sync_dashboard_rx_selector(const QString& method);
    void _rename_dashboard_cos_method(const QString& value);
    void _show_console_vox_level(double level_db, const QString& meter_state, const QString& live_text);

    // ---- Joining and the current channel (channels/ui/channel_joining.cpp) ----
    bool _can_transmit_current_channel() const;
    // join_channel through the client's send path; false when not written.
    bool _send_join_channel(const QString& channel_id);

    // ---- Channel activity border (channels/ui/channel_activity.cpp) ----
    void _sync_channel_activity_border();
    // Received voice reached the speaker: the border shows RX unless this station transmits.
    void _note_channel_rx_voice(const QString& channel_id);

    // ---- Station lists (channels/ui/station_lists.cpp) ----
    // The live-order inputs of the present rows and order (channels/ui/station_lists.cpp).
    void _take_station_fill_layout(StationOrderRows& cache) const;
    QVariantMap _station_profile_for_member(const QString& member) const;
    void _add_station_profile_item(StationListModel* model, const QString& member);
    void _add_linked_channel_item(StationListModel* model, const QVariantMap& linked_channel);
    // The same for many stations: the current channel's activity, taken once.
    StationActivity _station_activity() const;
    // Busy channels (channels/ui/station_lists.cpp): the Online Users rows of `rows` (members
    // in row order) then of the linked channels, built apart and put in place at once,
    // sliced over drain ticks when big; `members` is what they were made from; `done` runs
    // once they are in place.
    // base_rank: each row's place among the members, then the linked channels (empty: rows
    // are the members in their order).
    void _fill_station_rows(const QStringList& rows, const QVariantList& linked, const QStringList& members,
                            std::function<void()> done, QList<int> base_rank = {});
    bool _step_station_fill(StationFill& fill, qsizetype limit);
    // One slice of a station list record (at most `limit` profiles); true when applied.
    bool _step_station_list_job(StationListJob& job, qsizetype limit);
    // The members of a channel's list: the cache, and the rows when it is the current channel.
    void _apply_station_members(QStringList members, const QString& channel_id);
    // A station list or refill still under way is completed now (a direct change must
    // come after it).
    void _finish_station_fill();
    // Moves the present rows into the order a refill with these rows would give; false
    // when they are not the same rows.
    bool _station_rows_order_as(const QStringList& rows, const QVariantList& linked_channels, QList<int>& order);
    // The channel's COUNT cell and its display row's `users`: count over its limit.
    void _update_channel_count_cell(const QString& channel_id, int count);
    // The display name of the account's own identity with that callsign, else empty.
    QString _identity_display_name(const QString& callsign) const;

    // ---- Connected Stations of a linked channel (channels/ui/linked_stations_dialog.cpp,
    //      channels/ui/linked_channel_menu.cpp) ----
    void _show_linked_channel_context_menu(const QModelIndex& index, const QPoint& global_pos);

    // ---- Context menus and station actions (channels/ui/context_menus.cpp, station_actions.cpp) ----
    void _show_station_context_menu(const QString& callsign, const QPoint& global_pos);

    // ---- Profiles, countries and avatars (channels/ui/avatars.cpp) ----
    void _request_profile_photo(const QString& callsign);
    void _profile_photo_written(const QString& callsign, const QString& path, const QImage& picture);
    void _show_written_profile_photos();  // a turn's share of the photos written
    void _profile_photo_download_finished(const QString& callsign, bool downloaded);
    void _arm_profile_photo_retries(int at_least_ms = 0);
    void _queue_profile_photo_checks_flush();
    void _set_profile_photo_path(const QString& callsign, const QString& path, bool write_now);
    void _refresh_visible_avatar_icons(const QString& callsign);

    // ---- Profile page and popup (social/ui/profile_page.cpp) ----
    QWidget* _build_profile_page();
    // A card frame and its layout: title first, then the subtitle when there is one.
    std::pair<QFrame*, QVBoxLayout*> _profile_card(const QString& title, const QString& subtitle);
    void _build_avatar_menu();

    // ---- Own profile photo (social/ui/profile_photo.cpp) ----
    void _restore_avatar();

    // ---- Announcements and notifications (social/ui/notices.cpp) ----
    void _position_notification_bell();
    void _dismiss_announcement();
    void _rebuild_notifications();
    void _open_notification(const QVariantMap& notification, QWidget* dialog);
    void _mark_all_notifications_read(QWidget* dialog);
    void _clear_all_notifications(QWidget* dialog);
    // Answers through send_station_action; the lists change only when it was sent.
    void _resolve_channel_admin_invitation(qint64 invitation_id, bool accepted);
    void _resolve_channel_invitation(qint64 invitation_id, bool accepted);

    // ---- Presence, profile save, photo upload and log-out (social/ui/presence.cpp) ----
    void _save_profile_settings();  // social/ui/profile_save.cpp; the uploads: social/ui/profile_photo.cpp

    // ---- The radio gateway (gateway/ui/gateway_panel.*; the window's side:
    // window/ui/window_gateway.cpp). Other parts call the panel's own operations. ----
    // Creates the panel before the pages are built, and wires it once they are.
    void _create_gateway_panel(const WindowServices& services);
    void _wire_gateway_panel();
    void _close_gateway_panel();  // the destructor's: the panel goes before the devices close

    // Helpers used only inside their own file.
    // window/ui/window_chat.cpp: the chat panel and its host, made before the pages.
    void _create_chat_panel();
    // voice/ui/notification_tones.cpp
    // The folder of the built-in tones, "Alert Tones" under assets/.
    QString _alert_tones_folder() const;
    void _show_notification_tone_preview_message();
    // voice/ui/recordings_table.cpp
    // Lists `entries` (the store's order; null: the rows loaded) under the current
    // filter and playing mark; `keep_selection` keeps the selected recordings selected.
    void _apply_recording_entries(const RecordingList* entries, bool keep_selection);
    void _complete_recording_delete(const QStringList& recording_ids, int attempt);
    void _show_recording_waveform(const RecordingRow& row);
    // social/ui/presence.cpp
    // Steps shared by both log-outs: stops the router and reconnects, disconnects and
    // forgets the session here and in the stores.
    void _begin_logout();
    void _end_logout_run();
    void _forget_session_locally();
    // window/ui/window_shell.cpp
    QWidget* _build_sidebar();
    // channels/ui/channel_joining.cpp
    QString _channel_name_for(const QString& channel_id, const QString& fallback) const;
    // leave_channel through the client's send path; false when not written.
    bool _send_leave_channel(const QString& channel_id);
    // window/ui/tarvex_window.cpp
    // Target of the first connection: connects only when the window is still idle.
    void _first_connection_due();
    // channels/ui/console_rx_selector.cpp
    void _hide_dashboard_rx_popup();
    void _update_dashboard_rx_trigger(const QString& method = QString());
    // window/ui/connection_lifecycle.cpp
    // The joined channel that a rejoin or the channel memory may keep (never the audio test channel).
    QString _joined_channel_for_session() const;
    void _set_connection_inputs_enabled(bool enabled);
    // Starts the client, or keeps the request and retries while the old worker lives.
    void _start_client_connection(const QString& host, int port, const QString& station, bool takeover);
    // window/ui/tray_and_shutdown.cpp
    void _logout_from_tray();
    void _refresh_tray_menu();
    void _show_close_to_tray_notice_once();
    void _show_from_tray();
    bool _tray_is_available() const;
    // voice/ui/notification_tab.cpp
    void _notification_master_volume_changed(int value);
    // voice/ui/recording_playback.cpp
    void _play_recording_path(const QString& path);
    void _release_recording_playback_ptt();
    bool _start_recording_playback_ptt();
    // social/ui/profile_photo.cpp
    void _profile_photo_upload_failed(const QString& text);
    void _profile_photo_upload_succeeded(const QVariantMap& reply);
    // Reads the photo file and starts its upload request (or warns and takes the next).
    void _start_profile_photo_upload(const PendingProfilePhotoUpload& upload);
    // channels/ui/linked_stations_dialog.cpp
    // One linked_channel_stations request of the open dialog; its status tells when it cannot go out.
    void _request_linked_channel_stations();
    // channels/ui/station_actions.cpp
    // The channel editor for a display row: its update payload when accepted, none otherwise.
    std::optional<JsonObject> _run_channel_editor(const QVariantMap& row);
    // channels/ui/channel_lists.cpp
    void _save_dashboard_channels();
    void _save_removed_channels();
    void _sync_server_channel_preferences();
    // channels/ui/context_menus.cpp
    // Saves the local mute set and redraws the station rows.
    void _save_locally_muted_stations();
    void _show_friend_context_menu(const QPoint& pos);
    // voice/ui/overlay_settings_card.cpp
    void _save_overlay_settings();
    // window/ui/settings_page.cpp
    void _sync_windows_startup();
    // social/ui/profile_page.cpp
    void _uppercase_profile_amateur_callsign(const QString& text);

    std::unique_ptr<Prompts> own_prompts_;
    std::unique_ptr<AudioBackend> own_audio_backend_;
    std::unique_ptr<StartupEntry> own_startup_entry_;
    std::unique_ptr<TonePlayer> own_tone_player_;
    std::unique_ptr<MicrophoneUseProbe> own_microphone_probe_;
    bool first_connection_enabled_ = true;
    std::unique_ptr<GatewayHost> gateway_host_;  // what the gateway panel reaches of the window
    std::unique_ptr<ChatHost> chat_host_;        // what the chat panel reaches of the window
};

template <typename Work>
void TarvexWindow::_on_receiver(Work work, bool wait)
{
    VoiceReceiver* receiver = voice_receiver.get();
    if (!receive_thread) {
        work(*receiver);
        return;
    }
    QMetaObject::invokeMethod(
        receiver, [receiver, work]() { work(*receiver); }, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

template <typename Work>
void TarvexWindow::_on_transmitter(Work work, bool wait)
{
    VoiceTransmitter* transmitter = voice_transmitter.get();
    if (!transmitter) {
        return;
    }
    if (!transmit_thread) {
        work(*transmitter);
        return;
    }
    QMetaObject::invokeMethod(
        transmitter, [transmitter, work]() { work(*transmitter); },
        wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

}  // namespace tarvex
