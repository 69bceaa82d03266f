// Connection lifecycle: connecting and disconnecting, the sidebar's connection card,
// automatic reconnection and the per-identity rejoin target.

#include "social/ui/chat_panel.h"
#include "window/ui/tarvex_window.h"

#include "session/clock.h"
#include "session/identity.h"
#include "session/settings.h"
#include "window/connection_rules.h"
#include "window/ui/prompts.h"
#include "window/window_log.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>

namespace tarvex {

namespace {
// How often a refused attempt is tried again while the previous worker is ending.
constexpr int kConnectRetryMs = 100;

// Accepts null because the retry timer does not exist until an attempt is first refused.
void stop_timer(QTimer* timer)
{
    if (timer) {
        timer->stop();
    }
}
}  // namespace

// Reads the checkbox itself, not the stored setting; a window without the checkbox counts as off.
bool TarvexWindow::_auto_reconnect_enabled() const
{
    return settings_ui.auto_reconnect_checkbox && settings_ui.auto_reconnect_checkbox->isChecked();
}

// Leaves connect_retry_timer alone. A waiting attempt is called off through _pending_connect or
// the manual flag, both of which _retry_pending_connect checks when that timer fires.
void TarvexWindow::_stop_reconnect_timers()
{
    stop_timer(connection.reconnect_timer);
    stop_timer(connection.reconnect_countdown_timer);
}

void TarvexWindow::_set_connection_inputs_enabled(bool enabled)
{
    for (QWidget* widget : {static_cast<QWidget*>(settings_ui.server_input),
                            static_cast<QWidget*>(settings_ui.port_input),
                            static_cast<QWidget*>(settings_ui.channel_combo)}) {
        if (widget) {
            widget->setEnabled(enabled);
        }
    }
}

// Disconnects when connected, otherwise checks the inputs and connects. The checks come before any
// change of state, so a refused port, host or station name leaves a running reconnect countdown as
// it was.
void TarvexWindow::_toggle_connection()
{
    if (connection.is_connected) {
        // Set before the disconnect, so that neither the countdown nor a waiting retry can start a
        // new attempt once the user has asked to be offline.
        connection._manual_disconnect_requested = true;
        connection._rejoin_channel_after_reconnect.clear();
        connection._pending_connect.reset();
        _stop_reconnect_timers();
        client->disconnect();
        return;
    }
    const QString host = settings_ui.server_input ? settings_ui.server_input->text().trimmed() : QString();
    const std::optional<qint64> port =
        port_number(settings_ui.port_input ? settings_ui.port_input->text() : QString());
    // The socket layer takes a 16-bit port, which would wrap a larger number silently.
    if (!port || !port_in_range(*port)) {
        prompts->warning(this, APP_NAME, QStringLiteral("Enter a valid numeric port."));
        return;
    }
    if (host.isEmpty()) {
        prompts->warning(this, APP_NAME, QStringLiteral("Enter the server IP or hostname."));
        return;
    }
    const QString station = _current_station_name();
    if (!validate_station_name(station)) {
        prompts->warning(this, APP_NAME, STATION_NAME_RULE_TEXT);
        return;
    }
    connection._manual_disconnect_requested = false;
    connection._reconnect_attempt_index = 0;
    _stop_reconnect_timers();
    _save_settings();
    _set_connection_state(QStringLiteral("connecting"), QStringLiteral("Connecting"));
    _set_connection_inputs_enabled(false);
    // The takeover wish holds for one attempt: it is read and cleared here. If that attempt is
    // refused for now, PendingConnect carries the value on to the retries.
    const bool takeover = connection._takeover_existing_session_once;
    connection._takeover_existing_session_once = false;
    _start_client_connection(host, static_cast<int>(*port), station, takeover);
}

// The newest request wins: an older waiting one is dropped first, and a refusal stores this one in
// its place, so no more than one attempt waits at a time.
void TarvexWindow::_start_client_connection(const QString& host, int port, const QString& station, bool takeover)
{
    connection._pending_connect.reset();
    if (client->connect(host, port, station, session_token, takeover)) {
        stop_timer(connection.connect_retry_timer);
        return;
    }
    // The previous worker is still ending (for instance inside its ticket wait); the
    // attempt starts as soon as it is gone, so the card never shows an attempt that
    // does not exist.
    qCInfo(window_log) << "Connection attempt waits for the previous connection to end";
    connection._pending_connect = ConnectionState::PendingConnect{host, port, station, takeover};
    // Made once and reused. It is single-shot, and each further refusal starts it again: a worker
    // that needs 350 ms to end is met by tries at about 100, 200 and 300 ms, and the one at about
    // 400 ms gets through.
    if (!connection.connect_retry_timer) {
        connection.connect_retry_timer = new QTimer(this);
        connection.connect_retry_timer->setObjectName(QStringLiteral("connect_retry_timer"));
        connection.connect_retry_timer->setSingleShot(true);
        connection.connect_retry_timer->setInterval(kConnectRetryMs);
        connect(connection.connect_retry_timer, &QTimer::timeout, this, &TarvexWindow::_retry_pending_connect);
    }
    connection.connect_retry_timer->start();
}

void TarvexWindow::_retry_pending_connect()
{
    if (!connection._pending_connect) {
        return;
    }
    // Copied out before the reset, which destroys the stored request. The retry uses the host,
    // port and station of the original attempt and does not read the inputs again.
    const ConnectionState::PendingConnect request = *connection._pending_connect;
    connection._pending_connect.reset();
    // The user may have disconnected, or a connection may have come up, while the request waited;
    // it is then dropped for good.
    if (connection._manual_disconnect_requested || connection.is_connected || client->connected()) {
        return;
    }
    _start_client_connection(request.host, request.port, request.station, request.takeover);
}

void TarvexWindow::_start_auto_reconnect_countdown()
{
    if (connection._manual_disconnect_requested || connection.is_connected || client->connected()
        || !_auto_reconnect_enabled() || !connection.reconnect_timer) {
        return;
    }
    // The delay is taken before the index moves on. The index stops at the size of the table, one
    // past its last entry: with four delays it would go 0, 1, 2, 3, 4 and stay at 4, so
    // reconnect_delay_ms has to accept that value.
    const int delay_ms = reconnect_delay_ms(connection._reconnect_attempt_index);
    // Past the last step the index only needs to stay there.
    connection._reconnect_attempt_index =
        std::min(connection._reconnect_attempt_index + 1, static_cast<int>(AUTO_RECONNECT_DELAYS_MS.size()));
    // Kept in seconds on the clock that _update_reconnect_countdown reads: a delay of 2500 ms puts
    // the deadline 2.5 ahead. It must be set before that call below, which shows the first number
    // without waiting for a tick.
    connection.reconnect_deadline_monotonic = clock->monotonic() + delay_ms / 1000.0;
    connection.reconnect_timer->stop();
    connection.reconnect_timer->setInterval(delay_ms);
    connection.reconnect_timer->start();
    _update_reconnect_countdown();
    if (!connection.reconnect_countdown_timer->isActive()) {
        connection.reconnect_countdown_timer->start();
    }
}

// Only shows the time left, worked out from the deadline on each call, so a late tick does not
// make the count drift. It starts no attempt.
void TarvexWindow::_update_reconnect_countdown()
{
    if (connection.is_connected || client->connected()) {
        stop_timer(connection.reconnect_countdown_timer);
        return;
    }
    const int seconds = countdown_seconds(connection.reconnect_deadline_monotonic, clock->monotonic());
    _set_connection_state(QStringLiteral("reconnecting"), QStringLiteral("Reconnecting in %1s").arg(seconds));
}

// Reads the inputs afresh, so an edit made during the countdown counts. The checks are those of
// _toggle_connection, but without its prompts.
void TarvexWindow::_attempt_auto_reconnect()
{
    stop_timer(connection.reconnect_countdown_timer);
    if (connection.is_connected || client->connected()) {
        return;
    }
    const QString host = settings_ui.server_input ? settings_ui.server_input->text().trimmed() : QString();
    const std::optional<qint64> port =
        port_number(settings_ui.port_input ? settings_ui.port_input->text() : QString());
    const QString station = _current_station_name();
    if (host.isEmpty() || !port || !port_in_range(*port) || !validate_station_name(station)) {
        return;
    }
    _set_connection_state(QStringLiteral("connecting"), QStringLiteral("Reconnecting"));
    _set_connection_inputs_enabled(false);
    // An automatic attempt does not take over another session, and it leaves the one-time takeover
    // flag untouched for _toggle_connection.
    _start_client_connection(host, static_cast<int>(*port), station, false);
}

void TarvexWindow::_set_connected_ui(bool connected)
{
    // Stored before the refreshes below, so that they run against the new state.
    connection.is_connected = connected;
    _sync_transmit_gate();
    _refresh_avatar_button();
    if (connected) {
        _stop_reconnect_timers();
    }
    if (settings_ui.server_input) {
        settings_ui.server_input->setEnabled(!connected);
    }
    if (settings_ui.port_input) {
        settings_ui.port_input->setEnabled(!connected);
    }
    // Enabled in both states, unlike host and port: a connection attempt locks all three inputs,
    // and the channel choice has to come back once it is connected.
    if (settings_ui.channel_combo) {
        settings_ui.channel_combo->setEnabled(true);
    }
    chat_panel->update_input_state();
    if (!connected) {
        channels.connection_ended();
        _release_ptt_for_lost_connection();
    }
    _refresh_channel_join_buttons();
    _refresh_ptt_button_style();
}

// Stores the state in lower case, with an empty one taken as offline, and does so even when the
// card or its label is missing.
void TarvexWindow::_set_connection_state(const QString& state, const QString& text)
{
    QString normalized = state.trimmed().toLower();
    if (normalized.isEmpty()) {
        normalized = QStringLiteral("offline");
    }
    connection.connection_state = normalized;
    const bool online = normalized == QLatin1String("online");
    if (QFrame* card = shell_ui.sidebar_status_card) {
        // The card knows two looks only: connecting and reconnecting are drawn as offline.
        card->setProperty("connectionState", online ? QStringLiteral("online") : QStringLiteral("offline"));
        // Qt does not apply a style sheet again when a dynamic property changes; unpolish and
        // polish make it match the rules against the new value.
        card->style()->unpolish(card);
        card->style()->polish(card);
    }
    QLabel* label = shell_ui.sidebar_server;
    if (!label) {
        return;
    }
    const QString profile = server_profile_or_default(connection.server_profile).label;
    // The text may come from the server.
    label->setTextFormat(Qt::PlainText);
    if (online) {
        label->setText(profile + QStringLiteral(" - Connected"));
        label->setToolTip(QString());
    } else if (normalized == QLatin1String("reconnecting")) {
        label->setText(profile + QStringLiteral(" - ") + (text.isEmpty() ? QStringLiteral("Reconnecting") : text));
    } else {
        label->setText(profile + QStringLiteral(" - ") + (text.isEmpty() ? QStringLiteral("Offline") : text));
    }
}

void TarvexWindow::_apply_server_profile(const QString& profile_key, bool reconnect)
{
    const QString key = is_server_profile_key(profile_key) ? profile_key : DEFAULT_SERVER_PROFILE;
    // A live worker counts too: an attempt still under way is not connected yet, but it has to be
    // ended before the profile changes.
    const bool connected_now = connection.is_connected || client->connected() || client->worker_alive();
    // Compared before server_profile is overwritten below. Choosing the profile already in use
    // refills the inputs and saves the key, but does not break the connection.
    const bool switching = reconnect && connected_now && key != connection.server_profile;
    if (switching) {
        connection._manual_disconnect_requested = true;
        _stop_reconnect_timers();
        client->disconnect(true);
        // Clears is_connected now. The delayed _toggle_connection would otherwise take the window
        // for connected and disconnect instead of connecting to the new server; it also lifts the
        // manual flag set above.
        _set_connected_ui(false);
    }
    const ServerProfile profile = server_profile_or_default(key);
    connection.server_profile = key;
    if (settings_ui.server_input) {
        settings_ui.server_input->setText(profile.host);
    }
    if (settings_ui.port_input) {
        settings_ui.port_input->setText(QString::number(profile.port));
    }
    if (QAbstractButton* button = settings_ui.server_profile_buttons.value(key)) {
        button->setChecked(true);
    }
    if (!connection.is_connected && shell_ui.sidebar_server) {
        shell_ui.sidebar_server->setText(profile.label);
    }
    settings->setValue(keys::SERVER_PROFILE, key);
    settings->sync();
    if (switching) {
        _schedule_single_shot(QStringLiteral("profile_switch_connection"), RECONNECT_SWITCH_DELAY_MS,
                              [this]() { _toggle_connection(); });
    }
}

// The station name is part of the key, so stations with different session names keep separate
// rejoin targets, and the name must be current when a value is read or written.
QString TarvexWindow::_channel_session_settings_key(const QString& name) const
{
    return keys::CONNECTION_SESSION_PREFIX + channel_session_station(_current_station_name()) + QLatin1Char('/')
           + name;
}

// The joined channels are a QSet, which has no order: with several joined, any of them may be
// returned. The audio test channel is passed over, so it does not become a rejoin target.
QString TarvexWindow::_joined_channel_for_session() const
{
    for (const QString& id : channels.dashboard_joined_channel_ids) {
        if (!id.trimmed().isEmpty() && id != AUDIO_TEST_CHANNEL_ID) {
            return id;
        }
    }
    return {};
}

// Saves the current channel if it is joined, else one of the joined ones. With none joined the
// session values are overwritten with an empty text, so a channel that was left is not rejoined
// later.
void TarvexWindow::_persist_channel_session_state()
{
    const QSet<QString>& joined = channels.dashboard_joined_channel_ids;
    QString channel;
    if (joined.contains(server.current_channel_id)) {
        channel = server.current_channel_id;
    } else if (!joined.isEmpty()) {
        channel = *joined.constBegin();
    }
    if (channel == AUDIO_TEST_CHANNEL_ID) {
        channel.clear();
    }
    store_setting(*settings, _channel_session_settings_key(keys::SESSION_JOINED_CHANNEL_ID), channel);
    store_setting(*settings, _channel_session_settings_key(keys::SESSION_ACTIVE_CHANNEL_ID), channel);
    // The last joined channel keeps its old value when there is nothing to save; _on_channel_left
    // removes it when that very channel is left.
    if (!channel.isEmpty()) {
        store_setting(*settings, keys::PRESENCE_LAST_JOINED_CHANNEL_ID, channel);
    }
    _sync_settings();
}

// Has to run while the joined channels are still known: with none, it returns and keeps whatever
// target was set before. _apply_channel_list uses the target up when the next list arrives.
void TarvexWindow::_capture_channel_session_for_reconnect()
{
    if (!_auto_reconnect_enabled()) {
        return;
    }
    const QString channel = _joined_channel_for_session();
    if (channel.isEmpty()) {
        return;
    }
    connection._rejoin_channel_after_reconnect = channel;
    connection._reconnect_active_channel_id = channel;
    _persist_channel_session_state();
}

// The fallback of _apply_channel_list when no target is held in memory, as after a restart of the
// program. Empty means there is nothing to rejoin.
QString TarvexWindow::_persisted_rejoin_channel_id() const
{
    const QString channel =
        settings->value(_channel_session_settings_key(keys::SESSION_JOINED_CHANNEL_ID)).toString().trimmed();
    return channel == AUDIO_TEST_CHANNEL_ID ? QString() : channel;
}

// Switching on saves the present channel at once, without waiting for the next join or leave.
// Switching off drops the targets in memory and the countdown; the saved session values stay, and
// _apply_channel_list reads them only while the option is on.
void TarvexWindow::_auto_reconnect_setting_changed(bool checked)
{
    settings->setValue(keys::AUTO_RECONNECT, checked);
    if (checked) {
        _persist_channel_session_state();
    } else {
        connection._rejoin_channel_after_reconnect.clear();
        connection._reconnect_active_channel_id.clear();
        _stop_reconnect_timers();
    }
    settings->sync();
}

}  // namespace tarvex
