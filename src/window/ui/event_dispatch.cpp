// The server event dispatcher: every 10 ms on the UI thread it takes the client's events,
// for a few milliseconds at most, and routes each to the subsystem that owns it. The
// connection and session branches are here; the channel branches are in channel_events.cpp.

#include "window/ui/tarvex_window.h"

#include "session/clock.h"
#include "session/record_fields.h"
#include "session/session_keys.h"
#include "voice/ui/active_speaker_overlay.h"
#include "window/connection_rules.h"
#include "window/event_loop_turn.h"
#include "window/quiet_settings_write.h"
#include "window/ui/plain_tooltip.h"
#include "window/ui/prompts.h"
#include "window/window_log.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace tarvex {

namespace {
// Of one 16 ms frame, what a drain tick spends on the slices of a big event and on taking
// events: a server sending events faster than they are handled must not hold the UI
// thread (20,000 chat lines once took it for 20 s). What is left waits for the next tick.
constexpr qint64 EVENT_DRAIN_BUDGET_NS = 6'000'000;
// What the timer's turn of the event loop spent before the tick (a piece of freeing,
// another timer due at the same time) counts against the budget, up to this much: the
// two made one long turn.
constexpr qint64 TURN_SPENT_COUNTED_NS = 5'000'000;
// The first few events of a tick go through whatever the time: one slow event (a busy
// machine, a sanitizer build) must not hold back the small ones queued with it.
constexpr int EVENT_DRAIN_FIRST_EVENTS = 4;
// A view with more rows than this changed in a drain tick is painted after the tick.
constexpr qsizetype LONG_VIEW_ROWS = 100;
// How soon after the tick: a timer, so that other timers, input and the network are
// served between the tick's work and the paint.
constexpr int HELD_PAINT_RELEASE_MS = 1;
// A drain tick starting this soon after a step of a held paint ended shares its turn of
// the event loop (both timers were due at once): it leaves its work to the next tick.
constexpr qint64 HELD_PAINT_TURN_NS = 1'000'000;
}  // namespace

void TarvexWindow::_build_event_router()
{
    auto router = std::make_shared<EventRouter>();
    const auto to = [this, &router](const char* type, void (TarvexWindow::*branch)(const QVariant&)) {
        router->route(QString::fromLatin1(type), [this, branch](const QVariant& data) { (this->*branch)(data); });
    };
    to("connecting", &TarvexWindow::_on_connecting);
    to("connected", &TarvexWindow::_on_connected);
    to("server_error", &TarvexWindow::_on_server_error);
    to("session_replaced", &TarvexWindow::_on_session_replaced);
    to("connection_lost", &TarvexWindow::_on_connection_lost_or_failed);
    to("connection_failed", &TarvexWindow::_on_connection_lost_or_failed);
    to("disconnected", &TarvexWindow::_on_disconnected);
    to("channel_list", &TarvexWindow::_on_channel_list);
    to("channel_joined", &TarvexWindow::_on_channel_joined);
    to("channel_left", &TarvexWindow::_on_channel_left);
    to("channel_counts", &TarvexWindow::_on_channel_counts);
    to("channel_created", &TarvexWindow::_on_channel_created);
    to("channel_updated", &TarvexWindow::_on_channel_updated);
    to("station_list", &TarvexWindow::_on_station_list);
    to("linked_channel_station_list", &TarvexWindow::_on_linked_channel_station_list);
    to("latency", &TarvexWindow::_on_latency);
    to("network_role", &TarvexWindow::_on_network_role);

    to("ptt_ack", &TarvexWindow::_on_ptt_ack);
    to("ptt_queued", &TarvexWindow::_on_ptt_queued);
    to("ptt_overridden", &TarvexWindow::_on_ptt_overridden);
    to("ptt_queue_state", &TarvexWindow::_on_ptt_queue_state);
    to("ptt_denied", &TarvexWindow::_on_ptt_denied);
    to("tx_timeout", &TarvexWindow::_on_tx_timeout);
    to("remote_ptt", &TarvexWindow::_on_remote_ptt);
    to("echo_test_state", &TarvexWindow::_on_echo_test_state);
    to("echo_test_playback_start", &TarvexWindow::_on_echo_test_playback_start);
    to("echo_test_playback_end", &TarvexWindow::_on_echo_test_playback_end);
    to("voice", &TarvexWindow::_on_voice);
    to("chat", &TarvexWindow::_on_chat);
    to("private_chat", &TarvexWindow::_on_private_chat);
    to("chat_reaction", &TarvexWindow::_on_chat_reaction);
    to("system_announcement", &TarvexWindow::_on_system_announcement);
    to("system_announcement_cancelled", &TarvexWindow::_on_system_announcement_cancelled);

    to("channel_admin_updated", &TarvexWindow::_on_channel_admin_updated);
    to("channel_ownership_transferred", &TarvexWindow::_on_channel_ownership_transferred);
    to("channel_action_error", &TarvexWindow::_on_channel_action_error);
    to("action_result", &TarvexWindow::_on_action_result);
    to("channel_management_state", &TarvexWindow::_on_channel_management_state);
    to("verified_account_search_results", &TarvexWindow::_on_verified_account_search_results);
    to("channel_link_request", &TarvexWindow::_on_channel_link_request);
    to("channel_link_created", &TarvexWindow::_on_channel_link_created);
    to("channel_link_updated", &TarvexWindow::_on_channel_link_updated);
    to("channel_link_action_applied", &TarvexWindow::_on_channel_link_action_applied);
    to("manual_channel_link_request", &TarvexWindow::_on_manual_channel_link_request);
    to("manual_channel_link_updated", &TarvexWindow::_on_manual_channel_link_updated);
    to("channel_admin_invitation", &TarvexWindow::_on_channel_admin_invitation);
    to("channel_admin_invitation_resolved", &TarvexWindow::_on_channel_admin_invitation_resolved);
    to("channel_invitation", &TarvexWindow::_on_channel_invitation);
    to("channel_invitation_resolved", &TarvexWindow::_on_channel_invitation_resolved);
    to("channel_invitation_sent", &TarvexWindow::_on_channel_invitation_sent);
    to("moderation_notice", &TarvexWindow::_on_moderation_notice);

    to("client_preferences", &TarvexWindow::_on_client_preferences);
    to("friend_state", &TarvexWindow::_on_friend_state);
    to("friend_request", &TarvexWindow::_on_friend_request);
    to("user_search_results", &TarvexWindow::_on_user_search_results);
    server.event_router = std::move(router);
}

void TarvexWindow::_process_network_events()
{
    if (!server.event_router) {
        _build_event_router();
    }
    // Held for the whole drain: a handler may not end the router under our feet.
    const std::shared_ptr<EventRouter> router = server.event_router;
    _publish_receive_settings();
    const bool outer = !server._draining_events;
    server._draining_events = true;
    // Each tick starts afresh, also one run from inside a handler's prompt.
    const qint64 outer_tick_ends = server._tick_ends_ns;
    server._tick_ends_ns = server.drain_now_ns() + EVENT_DRAIN_BUDGET_NS - std::exchange(server._turn_spent_ns, 0);
    server._yield_drain = false;
    // What is left of a sliced event goes first; only then are later events taken.
    if (_run_event_slices()) {
        int asked = 0;
        router->drain(*events, [this, &asked]() {
            const bool in_budget = ++asked <= EVENT_DRAIN_FIRST_EVENTS || server.tick_time_left();
            return server._event_slices.empty() && !server._yield_drain && in_budget;
        });
        _run_event_slices();
    }
    if (!outer) {
        server._tick_ends_ns = outer_tick_ends;
    }
    if (outer) {
        server._draining_events = false;
        // Chat lines waiting for their bubbles get them in a turn after this tick's.
        if (!social.chat_waiting_lines.isEmpty() && social.chat_bubble_timer) {
            social.chat_bubble_timer->start();
        }
    }
}

bool TarvexWindow::_network_events_pending() const
{
    return !server._event_slices.empty();
}

bool TarvexWindow::_run_event_slices()
{
    // A slice may end the tick early (server._yield_drain) to have the next one to itself.
    while (!server._event_slices.empty() && server.tick_time_left() && !server._yield_drain) {
        // Taken off first: a slice may add slices or finish the others itself.
        std::function<bool()> slice = std::move(server._event_slices.front());
        server._event_slices.pop_front();
        if (!slice()) {
            server._event_slices.push_front(std::move(slice));
        }
    }
    return server._event_slices.empty();
}

void TarvexWindow::_sync_settings()
{
    // QSettings posts a write of its own at the first change: inside a tick that write
    // is left to it, once (a join wrote the whole file five times in its tick), and it
    // waits for a quiet turn (QuietSettingsWrite).
    if (!server._draining_events) {
        settings->sync();
    }
}

void TarvexWindow::_hold_view_paint(QAbstractItemView* view, qsizetype rows)
{
    // A long table or list refilled, patched or reordered is painted whole; done in the
    // same turn of the event loop as the tick, the two made one long pause.
    if (!server._draining_events || rows <= LONG_VIEW_ROWS || !view || !view->viewport()->updatesEnabled()) {
        return;
    }
    view->viewport()->setUpdatesEnabled(false);
    server._held_paint.append(QPointer<QWidget>(view->viewport()));
    if (!server._held_paint_release_queued) {
        server._held_paint_release_queued = true;
        QTimer::singleShot(HELD_PAINT_RELEASE_MS, Qt::PreciseTimer, this, &TarvexWindow::_release_view_paint);
    }
}

bool TarvexWindow::_held_paint_step_just_done()
{
    if (server._held_paint_done_ns >= 0 && server.drain_now_ns() - server._held_paint_done_ns < HELD_PAINT_TURN_NS) {
        server._held_paint_done_ns = -1;
        return true;
    }
    return false;
}

void TarvexWindow::_release_view_paint()
{
    server._held_paint_release_queued = false;
    if (server._held_paint.isEmpty()) {
        server._before_held_paint.clear();
        return;
    }
    if (_held_paint_step_just_done()) {
        // Another timer due in the same turn as the last step: the next step waits.
        server._held_paint_release_queued = true;
        QTimer::singleShot(HELD_PAINT_RELEASE_MS, Qt::PreciseTimer, this, &TarvexWindow::_release_view_paint);
        return;
    }
    if (!server._before_held_paint.empty()) {
        for (const std::function<void()>& job : std::exchange(server._before_held_paint, {})) {
            job();
        }
        server.note_held_paint_step();
        server._held_paint_release_queued = true;
        QTimer::singleShot(HELD_PAINT_RELEASE_MS, Qt::PreciseTimer, this, &TarvexWindow::_release_view_paint);
        return;
    }
    // One view a step (the table and the station list painted together made one long
    // turn), painted here and now so that a drain tick due in the same turn can tell.
    const QPointer<QWidget> viewport = server._held_paint.takeFirst();
    if (viewport) {
        viewport->setUpdatesEnabled(true);
        if (viewport->isVisible()) {
            viewport->repaint();
        }
    }
    server.note_held_paint_step();
    if (!server._held_paint.isEmpty()) {
        server._held_paint_release_queued = true;
        QTimer::singleShot(HELD_PAINT_RELEASE_MS, Qt::PreciseTimer, this, &TarvexWindow::_release_view_paint);
    }
}

void TarvexWindow::_on_event_tick()
{
    // Each step of a held paint, and the tick's own work, in a turn of its own.
    if (_held_paint_step_just_done()) {
        return;
    }
    if (server._held_paint_release_queued) {
        _release_view_paint();
        return;
    }
    server._turn_spent_ns = std::min(loop_turn_cpu_ns(), TURN_SPENT_COUNTED_NS);
    _process_network_events();
    // Nothing left to do: the drain sleeps until an event is queued. What the tick changed
    // for the voice receiver goes out now, as no tick follows to send it.
    const bool idle = events->empty() && server._event_slices.empty() && !server._held_paint_release_queued
                      && server._held_paint.isEmpty();
    if (idle && !server._draining_events) {
        _publish_receive_settings();
        server.event_timer->sleep();
    } else {
        server.event_timer->wake();
    }
}

void TarvexWindow::_wake_event_drain()
{
    if (server.event_timer && server.event_timer->wake()) {
        _on_event_tick();  // the event at once, the 10 ms ticks after it
    }
}

void TarvexWindow::_on_connecting(const QVariant&)
{
    _set_connection_state(QStringLiteral("connecting"), QStringLiteral("Connecting"));
}

void TarvexWindow::_on_connected(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    connection._manual_disconnect_requested = false;
    connection._reconnect_attempt_index = 0;
    server.network_role = text_field(record, QStringLiteral("network_role"), QStringLiteral("user")).toCaseFolded();

    const QString station = text_field(record, QStringLiteral("station"), identity.active_station_callsign)
                                .trimmed()
                                .toUpper();
    for (const QVariantMap& entry : station_identities) {
        if (entry.value(QStringLiteral("callsign")).toString().trimmed().compare(station, Qt::CaseInsensitive) != 0) {
            continue;
        }
        identity.active_station_callsign = station;
        identity.active_station_role =
            text_field(record, QStringLiteral("station_role"), entry.value(QStringLiteral("role")).toString())
                .toCaseFolded();
        identity.active_station_display_name = text_field(record, QStringLiteral("display_name"),
                                                          entry.value(QStringLiteral("display_name")).toString());
        settings->setValue(keys::IDENTITY_ACTIVE_ROLE, identity.active_station_role);
        settings->sync();
        break;
    }

    _refresh_role_dependent_ui();
    _set_connected_ui(true);
    _set_connection_state(QStringLiteral("online"), QStringLiteral("Connected"));
    if (dashboard_ui.transmitter_detail) {
        dashboard_ui.transmitter_detail->setText(QStringLiteral("Hold PTT to transmit"));
    }
    _apply_local_presence();

    // Joins chosen while offline win over an older rejoin target.
    const QSet<QString> chosen = channels.dashboard_pending_channel_joins;
    if (!chosen.isEmpty()) {
        connection._rejoin_channel_after_reconnect.clear();
        connection._reconnect_active_channel_id.clear();
        for (const QString& channel_id : chosen) {
            _send_join_channel(channel_id);
        }
    }
}

void TarvexWindow::_on_server_error(const QVariant& data)
{
    QString text = field_text(data);
    if (text.isEmpty()) {
        text = QStringLiteral("Connection error");
    }
    if (is_unsupported_message_error(text)) {
        qCWarning(window_log).noquote() << "Ignoring unsupported-message error:" << text;
        return;
    }
    _play_runtime_notification(QStringLiteral("error"));
    qCWarning(window_log).noquote() << "Nonfatal server error:" << text;
    // A refused join ends every pending join.
    channels.forget_pending_joins();
    _refresh_channel_join_buttons();
    if (shell_ui.sidebar_server) {
        shell_ui.sidebar_server->setToolTip(plain_tooltip(text));
    }
    if (!client->connected()) {
        _set_connection_state(QStringLiteral("error"), text);
    }
}

void TarvexWindow::_on_session_replaced(const QVariant& data)
{
    // Nothing queued behind it may reach a window that is signing out.
    server.event_router->stop();
    _logout_replaced_session(field_text(data));
}

void TarvexWindow::_on_connection_lost_or_failed(const QVariant& data)
{
    QString text = field_text(data);
    if (text.isEmpty()) {
        text = QStringLiteral("Connection error");
    }
    _play_runtime_notification(QStringLiteral("error"));

    if (text == TAKEOVER_OFFER_TEXT) {
        // The question may stay open a while: the radio must not send dead air meanwhile.
        _release_remote_gateway_ptt();
        connection._manual_disconnect_requested = true;
        _stop_reconnect_timers();
        _set_connected_ui(false);
        _set_connection_state(QStringLiteral("offline"), QStringLiteral("Offline"));
        const QString question = QStringLiteral("%1 is active on another device.\n\n"
                                                "Continuing will disconnect that session. Continue?")
                                     .arg(_current_station_name());
        if (prompts->question(this, QStringLiteral("Station already active"), question, false)) {
            connection._takeover_existing_session_once = true;
            _schedule_single_shot(QStringLiteral("takeover_connection"), RECONNECT_SWITCH_DELAY_MS,
                                  [this]() { _toggle_connection(); });
        }
        return;
    }

    if (!connection._manual_disconnect_requested && _auto_reconnect_enabled()) {
        _capture_channel_session_for_reconnect();
    }
    _set_connected_ui(false);
    _set_connection_state(QStringLiteral("error"), text);
    if (shell_ui.sidebar_server) {
        shell_ui.sidebar_server->setToolTip(plain_tooltip(text));
    }
    _clean_up_after_connection_loss();

    if (is_permanent_login_error(text)) {
        // A refused station name or login would be refused again on every retry.
        connection._manual_disconnect_requested = true;
        _stop_reconnect_timers();
        prompts->warning(this, APP_NAME, text);
    } else if (connection._manual_disconnect_requested) {
        prompts->warning(this, APP_NAME, text);
    } else {
        _start_auto_reconnect_countdown();
    }
}

void TarvexWindow::_on_disconnected(const QVariant&)
{
    if (!connection._manual_disconnect_requested && _auto_reconnect_enabled()) {
        _capture_channel_session_for_reconnect();
    }
    _set_connected_ui(false);
    _clean_up_after_connection_loss();
    // With nothing to reconnect the card must not keep saying "Connected".
    if (connection._manual_disconnect_requested || !_auto_reconnect_enabled()) {
        _set_connection_state(QStringLiteral("offline"), QStringLiteral("Offline"));
        return;
    }
    // A server that closes a live connection sends connection_failed and then this:
    // that one loss has already started its countdown.
    const bool reconnect_pending = connection.reconnect_timer && connection.reconnect_timer->isActive();
    if (!reconnect_pending) {
        _start_auto_reconnect_countdown();
    }
}

void TarvexWindow::_clean_up_after_connection_loss()
{
    channels.connection_lost();
    _update_station_lists(QVariantList());
    ptt.forget_queue_states();
    if (active_speaker_overlay) {
        active_speaker_overlay->clear_state();
    }
    _update_transmitter(QString(), false);
    _stop_network_transmit_audio();
    _stop_network_receive_audio();
    _release_remote_gateway_ptt();
    if (shell_ui.sidebar_latency) {
        shell_ui.sidebar_latency->setText(QStringLiteral("Latency \u2014"));
    }
}

void TarvexWindow::_on_latency(const QVariant& data)
{
    const qint64 milliseconds = required_whole_number(data, "latency");
    if (shell_ui.sidebar_latency) {
        shell_ui.sidebar_latency->setText(QStringLiteral("Latency %1 ms").arg(milliseconds));
    }
    // Every ping answer: kept in memory, so the file is not rewritten while idle.
    QuietSettingsWrite::keep_in_memory(*settings, keys::LAST_LATENCY_UPDATE, clock->wall_time());
}

void TarvexWindow::_mark_latency_stale()
{
    if (!connection.is_connected) {
        return;
    }
    const double last = settings->value(keys::LAST_LATENCY_UPDATE, 0.0).toDouble();
    if (last != 0.0 && clock->wall_time() - last > LATENCY_STALE_SECONDS && shell_ui.sidebar_latency) {
        shell_ui.sidebar_latency->setText(QStringLiteral("Latency checking\u2026"));
    }
}

void TarvexWindow::_on_network_role(const QVariant& data)
{
    QString role = field_text(data);
    if (!data.isValid()) {
        role = QStringLiteral("user");
    }
    server.network_role = role.toCaseFolded();
}

}  // namespace tarvex
