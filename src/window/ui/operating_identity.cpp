// The operating station identity: the station name of every connection, the role
// gates, and the switch between the personal, link and repeater identities.

#include "window/ui/tarvex_window.h"

#include "gateway/ui/gateway_panel.h"
#include "session/session_keys.h"
#include "social/ui/profile_country_combo.h"
#include "social/ui/profile_popup.h"
#include "window/connection_rules.h"
#include "window/ui/nav_button.h"
#include "window/ui/prompts.h"
#include "window/window_log.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <exception>

namespace tarvex {

namespace {
// Counted in QString code units; _current_station_name cuts the active callsign to this length.
constexpr int kStationNameMaxChars = 32;
const QString kIdentityTitle = QStringLiteral("Operating identity");
}  // namespace

// The name is resolved in three steps: the active identity's callsign, then the callsign in the
// station profile of the signed-in user, then the username itself. The two fallbacks are trimmed
// and upper-cased here, while the active callsign is returned in the case it is held in, which
// _switch_station_identity has already made upper.
QString TarvexWindow::_current_station_name() const
{
    if (!identity.active_station_callsign.isEmpty()) {
        // Callsigns are ASCII, so a cut by code units never splits a character.
        return identity.active_station_callsign.left(kStationNameMaxChars);
    }
    // Profiles are looked up by the case-folded username, so "Alpha" and "ALPHA" reach the same
    // entry. A username without a profile leaves the name empty and falls through to the username.
    const auto own = channels.station_profiles.constFind(signed_in_username.toCaseFolded());
    QString name = own != channels.station_profiles.constEnd() ? own->value(QStringLiteral("callsign")).toString()
                                                                : QString();
    // A profile whose callsign is only spaces counts as having none.
    if (name.trimmed().isEmpty()) {
        name = signed_in_username;
    }
    return name.trimmed().toUpper();
}

// The role is compared exactly, in lower case. That works because _switch_station_identity
// case-folds a role before storing it; a new place that sets the role must do the same.
bool TarvexWindow::_is_gateway_identity() const
{
    return identity.active_station_role == QLatin1String("link")
           || identity.active_station_role == QLatin1String("repeater");
}

// A role that is none of "user", "link" and "repeater" fails both this gate and
// _is_gateway_identity.
bool TarvexWindow::_active_identity_can_manage_resources() const
{
    return identity.active_station_role == QLatin1String("user");
}

// Runs in a fixed order: find the record, refuse during PTT, note the state of the old connection,
// take it down, store the new identity, refresh the window and then reconnect if there was
// something to bring back. The gateway panel is told Leaving while the old callsign is still
// active and Entered once the new one is.
void TarvexWindow::_switch_station_identity(const QString& station_callsign)
{
    const QString wanted = station_callsign.trimmed();
    // Points into station_identities, so it is valid only as long as that list is not changed.
    const QVariantMap* chosen = nullptr;
    for (const QVariantMap& entry : station_identities) {
        // Both sides are trimmed and case is ignored, so a request for " n0call " finds the record
        // "N0CALL". With duplicates the first one wins.
        if (entry.value(QStringLiteral("callsign")).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            chosen = &entry;
            break;
        }
    }
    if (!chosen) {
        prompts->warning(this, kIdentityTitle, QStringLiteral("That identity is no longer available."));
        return;
    }
    // A PTT request that is still being asked for or waited on blocks the switch just as a running
    // transmission does. The test stands before any change of state, so a refusal leaves identity
    // and connection as they were.
    if (ptt.is_transmitting || ptt.ptt_request_active || ptt.ptt_waiting) {
        prompts->warning(this, kIdentityTitle, QStringLiteral("Release PTT before switching identities."));
        return;
    }
    const QVariantMap record = *chosen;  // the list is not touched below, but keep a copy anyway
    const QString callsign = record.value(QStringLiteral("callsign")).toString().trimmed().toUpper();
    // Choosing the identity already in use ends here, without dropping its connection.
    if (callsign.compare(identity.active_station_callsign, Qt::CaseInsensitive) == 0) {
        return;
    }

    // This and attempt_pending must be read before the teardown below, which resets the very state
    // they look at. The window's flag or the client's own answer is enough to count as connected.
    const bool was_connected = connection.is_connected || client->connected();
    // An attempt under way or a pending reconnect is brought back under the new callsign
    // too, so the card never keeps showing an attempt of the identity being left.
    const bool attempt_pending = client->worker_alive() || connection._pending_connect.has_value()
                                 || (connection.reconnect_timer && connection.reconnect_timer->isActive());
    // The session is captured while the channel state and the callsign still belong to the old
    // connection, and only if the current channel is really among the joined ones.
    if (was_connected && channels.dashboard_joined_channel_ids.contains(server.current_channel_id)) {
        _capture_channel_session_for_reconnect();
    }
    gateway_panel->change_identity(GatewayPanel::IdentityStep::Leaving);

    // The disconnect is marked as asked for before the client goes down, and the queued attempt
    // and the timers are dropped with it, so nothing prepared for the old identity is left to run.
    // The flag is cleared further down only when a reconnect follows.
    connection._manual_disconnect_requested = true;
    connection._pending_connect.reset();
    _stop_reconnect_timers();
    client->disconnect(true);
    _set_connected_ui(false);

    identity.active_station_callsign = callsign;
    const QString role = record.value(QStringLiteral("role")).toString().trimmed().toCaseFolded();
    // A missing or blank role becomes "user", so such a record passes
    // _active_identity_can_manage_resources. A stored " Repeater " becomes "repeater", the form
    // the role gates compare with.
    identity.active_station_role = role.isEmpty() ? QStringLiteral("user") : role;
    identity.active_station_display_name = record.value(QStringLiteral("display_name")).toString();
    settings->setValue(keys::IDENTITY_ACTIVE_ROLE, identity.active_station_role);
    settings->sync();

    // The gateway page now shows and saves the new identity's own record.
    gateway_panel->change_identity(GatewayPanel::IdentityStep::Entered);
    _refresh_role_dependent_ui();

    // An identity switched while offline stays offline. Otherwise the flag is cleared first and
    // the connection is toggled after a delay, counting on the disconnect above having left it
    // off.
    if (was_connected || attempt_pending) {
        connection._manual_disconnect_requested = false;
        _schedule_single_shot(QStringLiteral("identity_switch_connection"), RECONNECT_SWITCH_DELAY_MS,
                              [this]() { _toggle_connection(); });
    }
}

// Brings the widgets that depend on the role in line with the identity fields, so those must be
// set before the call. Each part tests that its widgets exist and is skipped when they do not.
void TarvexWindow::_refresh_role_dependent_ui()
{
    if (NavButton* button = shell_ui.gateway_nav_button) {
        const bool gateway_identity = _is_gateway_identity();
        // Someone looking at the gateway page is moved to the dashboard when the new identity has
        // no gateway role.
        if (!gateway_identity && shell_ui.pages && shell_ui.pages->currentIndex() == PAGE_GATEWAY) {
            _select_page(PAGE_DASHBOARD);
        }
        button->setProperty("gatewayUnavailable", !gateway_identity);
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; unpolishing
        // and polishing the button makes the new gatewayUnavailable value show.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    if (!profile_ui.profile_account_controls.isEmpty()) {
        for (QWidget* control : profile_ui.profile_account_controls) {
            control->setEnabled(true);
        }
        _load_active_identity_profile();
    }
    _refresh_avatar_button();
    if (profile_ui.profile_popup) {
        profile_ui.profile_popup->_refresh_header();
    }
    _apply_local_presence(current_transmission_type());
    if (dashboard_ui.dashboard_channels_table) {
        _populate_phase1_dashboard_tables();
    }
}

// Fills the profile form from the record of the active callsign. When no record matches, the map
// stays empty and the identity's fields come from the settings stored under its case-folded
// callsign.
void TarvexWindow::_load_active_identity_profile()
{
    const QString callsign = identity.active_station_callsign;
    const QString folded = callsign.toCaseFolded();
    QVariantMap record;
    for (const QVariantMap& entry : station_identities) {
        if (entry.value(QStringLiteral("callsign")).toString().compare(callsign, Qt::CaseInsensitive) == 0) {
            record = entry;
            break;
        }
    }
    // A field the record has wins even when empty; the stored value only fills a missing one.
    const auto field = [&](const QString& name) {
        if (record.contains(name)) {
            return record.value(name).toString();
        }
        return settings->value(keys::PROFILE_IDENTITY_PREFIX + folded + QLatin1Char('/') + name).toString();
    };
    const auto fill = [](QLineEdit* edit, const QString& text) {
        if (edit) {
            edit->setText(text);
        }
    };
    fill(profile_ui.profile_amateur_callsign, callsign);
    // The account's email is used whenever the key is present, even if empty; the stored one
    // serves only when the key is missing.
    const QString email = signed_in_account.contains(QStringLiteral("email"))
                              ? signed_in_account.value(QStringLiteral("email")).toString()
                              : settings->value(keys::ACCOUNT_EMAIL).toString();
    fill(profile_ui.profile_account_email, email.trimmed().toLower());
    fill(profile_ui.profile_display_name, field(QStringLiteral("display_name")));
    fill(profile_ui.profile_city_state, field(QStringLiteral("city_state")));
    fill(profile_ui.profile_public_email, field(QStringLiteral("public_email")));
    if (ProfileCountryComboBox* country = profile_ui.profile_country) {
        // Without a country of its own the identity shows the account's.
        const QString key = keys::PROFILE_IDENTITY_PREFIX + folded + QStringLiteral("/country");
        // The order is the record's country, the one stored for this identity, then the account's.
        // A country that is present but empty in the record stops the search, and the box is then
        // left without a selection.
        const QString wanted = (record.contains(QStringLiteral("country"))
                                    ? record.value(QStringLiteral("country")).toString()
                                    : settings->value(key, settings->value(keys::ACCOUNT_COUNTRY)).toString())
                                   .trimmed();
        int found = -1;
        for (int i = 0; i < country->count() && !wanted.isEmpty(); ++i) {
            if (country->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
        // An index of -1 clears the selection, so the country of the previous identity does not
        // linger. Only a real match is confirmed.
        country->setCurrentIndex(found);
        if (found >= 0) {
            country->confirm_current_country();
        }
    }
    _restore_avatar();
}

}  // namespace tarvex
