// Presence status, the profile save's local update, the photo upload and log-out.

#include "social/social_log.h"
#include "social/ui/chat_panel.h"
#include "window/ui/tarvex_window.h"

#include "session/constants.h"
#include "session/credential_store.h"
#include "session/identity.h"
#include "session/session_keys.h"
#include "session/web_api.h"
#include "social/presence_platform.h"
#include "social/social_settings.h"
#include "social/ui/profile_popup.h"
#include "window/event_router.h"
#include "window/ui/prompts.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace tarvex {

QString TarvexWindow::_effective_presence_status() const
{
    return effective_presence_status(stored_presence_status(*settings), social._external_call_active);
}

QString TarvexWindow::current_transmission_type() const
{
    return identity_transmission_type(identity.active_station_role, stored_transmission_type(*settings));
}

void TarvexWindow::_set_avatar_status(const QString& status)
{
    settings->setValue(keys::PRESENCE_STATUS, status);
    settings->sync();
    _refresh_avatar_button();
    // The popup stays open after a choice: its header dot shows the new status too.
    if (profile_ui.profile_popup) {
        profile_ui.profile_popup->_refresh_header();
    }
    _apply_local_presence(QString(), _effective_presence_status());
}

void TarvexWindow::_apply_local_presence(const QString& station_type, const QString& status)
{
    const QString type =
        transmission_type_value((station_type.isEmpty() ? current_transmission_type() : station_type).toCaseFolded());
    const QString state = presence_status(status.isEmpty() ? _effective_presence_status() : status).toCaseFolded();

    const QString station = _current_station_name();
    QVariantMap own{{QStringLiteral("display_name"), identity.active_station_display_name},
                    {QStringLiteral("station_role"), identity.active_station_role},
                    {QStringLiteral("station_type"), type},
                    {QStringLiteral("status"), state}};
    if (channels.station_profiles.value(station.toCaseFolded()).isEmpty()) {
        own.insert(QStringLiteral("callsign"), station);
        own.insert(QStringLiteral("base_callsign"), signed_in_username);
    }
    channels.merge_station_profile(station, own);

    _update_station_lists(channels.connected_stations, server.current_channel_id);

    // Offline nothing is sent or kept: the next login sends the presence of that moment.
    if (client && client->connected()) {
        client->send_station_action(QStringLiteral("presence_update"),
                                    JsonObject{{QStringLiteral("station_type"), type}, {QStringLiteral("status"), state}});
    }
}

void TarvexWindow::_poll_external_call_state()
{
    const bool active = social.microphone_probe && social.microphone_probe->in_use();
    if (active == social._external_call_active) {
        return;
    }
    social._external_call_active = active;
    _refresh_avatar_button();
    if (profile_ui.profile_popup) {
        profile_ui.profile_popup->_refresh_header();
    }
    _apply_local_presence(QString(), _effective_presence_status());
}


void TarvexWindow::_begin_logout()
{
    _logout_under_way = true;
    // Nothing queued may run inside the worker wait or the revocation's local loop.
    if (!server.event_router) {
        _build_event_router();
    }
    server.event_router->stop();
    // cross-write: a log-out is a disconnect by hand, which no reconnect answers.
    connection._manual_disconnect_requested = true;
    _stop_reconnect_timers();
    client->disconnect(true);
}

void TarvexWindow::_forget_session_locally()
{
    session_token.clear();
    _delete_secure_session(signed_in_username);
    settings->remove(keys::LEGACY_ACCOUNT_SESSION_TOKEN);
    settings->remove(keys::LEGACY_ACCOUNT_AUTH_TOKEN);
    settings->remove(keys::LEGACY_LOGIN_SESSION_TOKEN);
    settings->sync();
    chat_panel->clear_session();
    logout_requested = true;
    _force_quit = true;
}

void TarvexWindow::_end_logout_run()
{
    // The shutdown runs here rather than in the close event: the window may sit hidden
    // in the tray, where a close would not reach it.
    _shutdown();
    close();
    if (shutdown.quit) {
        shutdown.quit(0);
    } else {
        QCoreApplication::exit(0);
    }
}

void TarvexWindow::_logout_preview()
{
    if (_logout_under_way) {
        return;
    }
    ButtonPrompt question;
    question.title = QStringLiteral("Log out");
    question.text = QStringLiteral("Disconnect from Tarvex and return to the sign-in window?");
    question.buttons = {PromptButton{QStringLiteral("Yes"), QMessageBox::YesRole},
                        PromptButton{QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    question.default_button = 1;
    question.escape_button = 1;
    const std::optional<int> answer = prompts->button_prompt(isVisible() ? this : nullptr, question);
    // The server may have replaced the session while the box was open.
    if (answer != 0 || _logout_under_way) {
        return;
    }
    const QString token = session_token;
    _begin_logout();
    const WebApiReply reply = run_web_api_call(WebApiCall::post_json(
        WEB_API_LOGOUT_PATH, JsonObject{{QStringLiteral("session_token"), token}}, WEB_API_LOGOUT_TIMEOUT_MS));
    if (!reply.succeeded()) {
        // A network failure's cause is logged by the call itself.
        qCWarning(social_log).noquote() << QStringLiteral("The remote session could not be revoked during logout")
                                           + (reply.http_error() ? QStringLiteral(" (HTTP %1)").arg(reply.status) : QString());
    }
    _forget_session_locally();
    _end_logout_run();
}

void TarvexWindow::_logout_replaced_session(const QString& message)
{
    if (_logout_under_way) {
        return;
    }
    _begin_logout();
    _forget_session_locally();
    const QString text = message.isEmpty() ? QStringLiteral("This account signed in on another computer.") : message;
    prompts->information(isVisible() ? this : nullptr, QStringLiteral("Tarvex"), text);
    _end_logout_run();
}

}  // namespace tarvex
