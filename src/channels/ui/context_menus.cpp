// The right-click menus of the channel table (channel and friend rows) and of the
// Online Users list (station rows). Every box and action works on values copied when
// the menu was built: the 10 ms drain goes on while a menu or box is open and may
// refill the lists under it.

#include "channels/channel_rights.h"
#include "channels/channel_settings.h"
#include "channels/dashboard_rows.h"
#include "channels/ui/menu_builder.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QListView>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>

namespace tarvex {

namespace {
// Shown by both places that send add_channel_admin, the friend menu and the station menu, when the
// result says the action was not sent.
const QString ADMIN_INVITE_OFFLINE = QStringLiteral("Connect to Tarvex before sending an admin invitation.");

// "<callsign> · <display name>", without blanks or dots at either end.
QString friend_label(const QString& callsign, const QString& display_name)
{
    // The two parts are joined first and trimmed afterwards, so a missing half leaves no stray
    // separator. Callsign "AB1C" with an empty display name gives "AB1C · "; the second loop then
    // chops the blank, the dot and the blank, and "AB1C" is left. Dots and blanks between two
    // non-empty parts stay.
    QString label = callsign + QStringLiteral(" \u00B7 ") + display_name;
    const auto trimmed_char = [](QChar c) { return c.isSpace() || c == QChar(0x00B7); };
    // The emptiness test has to come first in both loops: with both parts empty the label is
    // consumed to nothing, and front() or back() on an empty string is not allowed.
    while (!label.isEmpty() && trimmed_char(label.front())) {
        label.remove(0, 1);
    }
    while (!label.isEmpty() && trimmed_char(label.back())) {
        label.chop(1);
    }
    return label;
}

// Compares names without regard to case or outer blanks, so " ab1c" equals "AB1C". Two blank names
// count as equal too, so _station_context_menu turns down an empty target before it compares.
bool same_name(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Looks through records by their kName field with same_name, and stops at the first match. An
// empty list gives false. The station menu uses it to tell friends and pending requests apart from
// strangers.
bool names_contain(const QVariantList& records, const QString& name)
{
    for (const QVariant& item : records) {
        if (same_name(text_field(item.toMap(), kName), name)) {
            return true;
        }
    }
    return false;
}

// Takes the result of a menu builder as it is, including the null that means "no menu here".
// exec() runs its own event loop and comes back when the menu closes; deleteLater() then leaves
// the object alive until control is back in the event loop, so a handler still unwinding does not
// lose its menu.
void exec_and_drop(QMenu* menu, const QPoint& global_pos)
{
    if (!menu) {
        return;
    }
    menu->exec(global_pos);
    menu->deleteLater();
}
}  // namespace

// Finds the row under pos, copies what the actions will need out of it, and returns the finished
// menu without showing it. pos is in the table's viewport coordinates, as indexAt() expects. Null
// means there is no table, no row under the pointer, or a row without a channel id.
QMenu* TarvexWindow::_dashboard_channels_context_menu(const QPoint& pos, QWidget* parent)
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    const QModelIndex index = table ? table->indexAt(pos) : QModelIndex();
    // The model's row number is used as an index into _dashboard_visible_channels, a separate
    // list. The size check covers a moment when the two differ in length, since at() must not be
    // called past the end.
    if (!index.isValid() || index.row() >= channels._dashboard_visible_channels.size()) {
        return nullptr;
    }
    const QVariantMap row = channels._dashboard_visible_channels.at(index.row()).toMap();
    const QString id = text_field(row, kChannelId).trimmed();
    if (id.isEmpty()) {
        return nullptr;
    }
    const QString name = text_field(row, kName);
    const QString tab = channels.dashboard_active_tab;
    ChannelMenuInputs in;
    in.tab = tab;
    in.favorite = channels.favorite_channel_ids.contains(id);
    in.manages = manages_display_row(row, signed_in_username);
    in.has_friends = !channels.approved_friends.isEmpty();
    in.personal = _active_identity_can_manage_resources();
    // The labels shown are the friends the choice stands for.
    QStringList labels;
    // Filled in step with labels: the box returns a position in labels, and the handler uses the
    // same position here to find the callsign to send.
    QStringList callsigns;
    for (const QVariant& item : channels.approved_friends) {
        const QVariantMap record = item.toMap();
        const QString callsign = text_field(record, kName).trimmed().toUpper();
        // A record without a callsign is left out of both lists. Skipping it in one alone would
        // shift the positions, and the invitation would go to the neighbour of the friend picked.
        if (!callsign.isEmpty()) {
            labels << friend_label(callsign, text_field(record, QStringLiteral("display_name")).trimmed());
            callsigns << callsign;
        }
    }

    // Actions are filed under their menu texts. Both favorites texts get one whatever the row's
    // state, because the choice of entries is left to channel_menu_entries, which works from the
    // inputs gathered above. A text changed here has to be changed there as well.
    MenuActions actions;
    actions.insert(QStringLiteral("Add to Dashboard"), [this, id, name]() {
        // The channel is restored by id and the tab switched before the row is selected, because
        // the selection looks for it by name and needs those two steps behind it.
        _restore_channel_to_list(id);
        _set_dashboard_tab(TAB_CHANNEL);
        _select_dashboard_channel_by_name(name);
        statusBar()->showMessage((name.isEmpty() ? QStringLiteral("Channel") : name) + QStringLiteral(" added to Dashboard."),
                                 5000);
    });
    const auto toggle_favorite = [this, id]() { _toggle_dashboard_favorite(id); };
    actions.insert(QStringLiteral("Add to Favorites"), toggle_favorite);
    actions.insert(QStringLiteral("Remove from Favorites"), toggle_favorite);
    actions.insert(QStringLiteral("Remove from List"), [this, id]() { _remove_channel_from_lists(id); });
    actions.insert(QStringLiteral("Invite Friends to Channel..."), [this, id, name, labels, callsigns]() {
        const std::optional<int> chosen =
            prompts->list_choice(this, QStringLiteral("Invite Friend to Channel"),
                                 QStringLiteral("Choose a friend to invite to %1:").arg(name), labels, 0);
        // No value means the box was dismissed. The range test also covers an empty friend list,
        // where no position would be valid for at().
        if (!chosen || *chosen < 0 || *chosen >= callsigns.size()) {
            return;
        }
        const QString callsign = callsigns.at(*chosen);
        // The channel goes out by id; its name serves the prompt alone. The status line claims an
        // invitation only if the result says it was sent.
        if (client->send_station_action(QStringLiteral("invite_friend_to_channel"),
                                        JsonObject{{kChannelId, id}, {QStringLiteral("callsign"), callsign}})
                .sent()) {
            statusBar()->showMessage(QStringLiteral("Invitation sent to %1.").arg(callsign), 5000);
        }
    });
    actions.insert(QStringLiteral("Link My Channel..."), [this, row]() { _request_manual_link_to_channel(row); });
    actions.insert(QStringLiteral("Manage Channel"), [this, name]() { _edit_dashboard_owned_channel(name); });
    return build_menu(parent, channel_menu_entries(in), actions, this);
}

void TarvexWindow::_show_dashboard_channels_context_menu(const QPoint& pos)
{
    // The friends tab shows its rows in the same table, and this slot serves the table on every
    // tab. The branch has to come before the channel builder, which reads rows by their channel
    // id.
    if (channels.dashboard_active_tab == TAB_FRIENDS) {
        _show_friend_context_menu(pos);
        return;
    }
    QTableView* table = dashboard_ui.dashboard_channels_table;
    // The position refers to the viewport, not to the table with its header, so it must be mapped
    // through the viewport; mapping it through the table would place the menu too high by the
    // header's height. Without a table the builder returns null and the position goes unused.
    exec_and_drop(_dashboard_channels_context_menu(pos, this), table ? table->viewport()->mapToGlobal(pos) : pos);
}

// Builds the menu of a friend row, whose kName field holds the callsign. Inviting the friend as
// administrator needs a channel of one's own, so the signed-in user's channels are collected first
// and their number decides whether that entry can be offered.
QMenu* TarvexWindow::_friend_context_menu(const QPoint& pos, QWidget* parent)
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    const QModelIndex index = table ? table->indexAt(pos) : QModelIndex();
    if (!index.isValid() || index.row() >= channels._dashboard_visible_channels.size()) {
        return nullptr;
    }
    const QVariantMap row = channels._dashboard_visible_channels.at(index.row()).toMap();
    const QString callsign = text_field(row, kName).trimmed().toUpper();
    // A row that carries a friend_request_id stands for a request, not for an existing friend, so
    // neither action of this menu applies to it.
    if (callsign.isEmpty() || row.contains(QStringLiteral("friend_request_id"))) {
        return nullptr;
    }
    // Three lists kept in step by position: labels are shown in the box, ids go to the server, and
    // names are used in the confirmation question.
    QStringList labels;
    QStringList ids;
    QStringList names;
    // as_const keeps the loop from detaching the shared list, which would copy it just to read it.
    for (const QVariant& item : std::as_const(server.available_channels)) {
        const QVariantMap record = item.toMap();
        const QString channel_id = text_field(record, kChannelId).trimmed();
        if (channel_id.isEmpty() || !owns_channel_record(record, signed_in_username)) {
            continue;
        }
        const QString channel_name = text_field(record, kName);
        // Both values go into one arg() call, so they are filled in a single pass and a "%2"
        // inside a channel name is not taken for a placeholder. A nameless channel with number 12
        // reads "Channel · ID: 12".
        labels << QStringLiteral("%1 \u00B7 ID: %2")
                      .arg(channel_name.isEmpty() ? QStringLiteral("Channel") : channel_name,
                           field_text(record.value(QStringLiteral("channel_number"))));
        ids << channel_id;
        names << channel_name;
    }

    MenuActions actions;
    // Runs in three steps: choose a channel, confirm, send. The send comes last, so backing out of
    // either box leaves the server untouched.
    actions.insert(QStringLiteral("Invite as Administrator of My Channel"), [this, callsign, labels, ids, names]() {
        const std::optional<int> chosen =
            prompts->list_choice(this, QStringLiteral("Invite Channel Administrator"),
                                 QStringLiteral("Choose which channel %1 may administer:").arg(callsign), labels, 0);
        if (!chosen || *chosen < 0 || *chosen >= ids.size()) {
            return;
        }
        const QString channel_name = names.at(*chosen).isEmpty() ? QStringLiteral("this channel") : names.at(*chosen);
        if (!prompts->question(this, QStringLiteral("Confirm Administrator Invitation"),
                               QStringLiteral("Invite %1 to become an administrator of %2?\n\nThey must accept "
                                              "before receiving administrator access.")
                                   .arg(callsign, channel_name),
                               false)) {
            return;
        }
        if (!client->send_station_action(QStringLiteral("add_channel_admin"),
                                         JsonObject{{kChannelId, ids.at(*chosen)}, {QStringLiteral("callsign"), callsign}})
                 .sent()) {
            prompts->warning(this, APP_NAME, ADMIN_INVITE_OFFLINE);
        }
    });
    // Sends the request and leaves approved_friends as it is, so the friend stays in the local
    // list until something else updates it.
    actions.insert(QStringLiteral("Delete Friend"), [this, callsign]() {
        if (!prompts->question(this, QStringLiteral("Delete Friend"),
                               QStringLiteral("Delete %1 from your friends?\n\nYou will need to send a new friend "
                                              "request to add them again.")
                                   .arg(callsign),
                               false)) {
            return;
        }
        if (!client->send_station_action(QStringLiteral("friend_remove"), JsonObject{{QStringLiteral("callsign"), callsign}})
                 .sent()) {
            prompts->warning(this, QStringLiteral("Delete Friend"), QStringLiteral("Connect to Tarvex before deleting a friend."));
        }
    });
    return build_menu(parent, friend_menu_entries(!ids.isEmpty()), actions, this);
}

void TarvexWindow::_show_friend_context_menu(const QPoint& pos)
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    exec_and_drop(_friend_context_menu(pos, this), table ? table->viewport()->mapToGlobal(pos) : pos);
}

// Works from a callsign instead of a table position, so a refilled list cannot make it point at
// another station. Returns null for a blank callsign and for the user's own station.
QMenu* TarvexWindow::_station_context_menu(const QString& callsign, QWidget* parent)
{
    const QString target = callsign.trimmed().toUpper();
    if (target.isEmpty() || same_name(target, _current_station_name())) {
        return nullptr;
    }
    // A station without a stored profile gives an empty map here. The code below goes on with it:
    // the role and the mute flag are then read from missing fields.
    const QVariantMap profile = channels.station_profiles.value(station_profile_key(target));
    // Two names for the same station are in use from here on. Friendship, private chat and the
    // local mute go by key; administrator requests and moderation send target, the callsign as
    // listed. Keep them apart when adding an action.
    const QString key = station_action_key(profile, target);
    const QString channel_id = server.current_channel_id;
    // Stays empty when the current channel is not among the available ones; the user's own role is
    // then worked out from an empty record.
    QVariantMap current_channel;
    for (const QVariant& item : std::as_const(server.available_channels)) {
        if (text_field(item.toMap(), kChannelId).trimmed() == channel_id) {
            current_channel = item.toMap();
            break;
        }
    }
    StationMenuInputs in;
    in.is_friend = names_contain(channels.approved_friends, key);
    in.request_pending = names_contain(channels.sent_friend_requests, key);
    in.locally_muted = channels.locally_muted_stations.contains(key);
    in.personal = _active_identity_can_manage_resources();
    in.own_role = account_channel_role(current_channel, signed_in_username);
    in.target_role = normalize_channel_role(profile.value(QStringLiteral("channel_role")));
    in.current_channel_id = channel_id;
    in.moderator = server.network_role == QLatin1String("moderator");
    in.target_transmit_muted = flag_field(profile, QStringLiteral("transmit_muted"));
    const bool muted = in.target_transmit_muted;

    MenuActions actions;
    actions.insert(QStringLiteral("Send Private Chat"), [this, key]() { _start_friend_chat(key); });
    actions.insert(QStringLiteral("Add Friend"), [this, key]() {
        if (!client->send_station_action(QStringLiteral("friend_request"), JsonObject{{QStringLiteral("callsign"), key}})
                 .sent()) {
            return;
        }
        // Shown as sent until the server's friend state replaces the lists.
        QVariantList kept;
        // Entries for the same station are dropped before the new one is appended, so asking twice
        // leaves one entry. With AB1C and K2D pending, a request to K2D again gives AB1C, K2D. The
        // next menu built for the station finds the entry through names_contain and reports the
        // request as pending.
        for (const QVariant& item : channels.sent_friend_requests) {
            if (!same_name(text_field(item.toMap(), kName), key)) {
                kept << item;
            }
        }
        kept << QVariantMap{{kName, key}};
        channels.sent_friend_requests = kept;
    });
    // One handler serves both mute texts. It asks the set again at the click, so it flips the
    // state of that moment and not the one the menu was built with. The set must be changed before
    // the two calls below, which store it and apply it.
    const auto toggle_mute = [this, key]() {
        if (channels.locally_muted_stations.contains(key)) {
            channels.locally_muted_stations.remove(key);
        } else {
            channels.locally_muted_stations.insert(key);
        }
        _save_locally_muted_stations();
        _publish_receive_settings();  // heard or silenced at once, also mid-transmission
    };
    actions.insert(QStringLiteral("Mute audio from this user"), toggle_mute);
    actions.insert(QStringLiteral("Unmute audio from this user"), toggle_mute);
    // channel_id was copied when the menu was built, so the request concerns the channel that was
    // current then, even if the user has changed channel while the question stood open.
    actions.insert(QStringLiteral("Request to Be My Channel Administrator"), [this, target, channel_id]() {
        if (!prompts->question(this, QStringLiteral("Request Channel Administrator"),
                               QStringLiteral("Ask %1 to become an administrator for this channel?").arg(target), false)) {
            return;
        }
        if (!client->send_station_action(QStringLiteral("add_channel_admin"),
                                         JsonObject{{kChannelId, channel_id}, {QStringLiteral("callsign"), target}})
                 .sent()) {
            prompts->warning(this, APP_NAME, ADMIN_INVITE_OFFLINE);
        }
    });
    // A factory: called now with an action name, it returns the handler that runs at the click.
    // The inner lambda copies what it needs, since this function and its locals are gone by the
    // time an entry is chosen.
    const auto channel_moderation = [this, target, channel_id](const QString& action) {
        return [this, target, channel_id, action]() {
            client->send_station_action(QStringLiteral("channel_moderate_station"),
                                        JsonObject{{kChannelId, channel_id},
                                                   {QStringLiteral("callsign"), target},
                                                   {QStringLiteral("action"), action}});
        };
    };
    // The counterpart without a channel: it sends a different server action and no channel id.
    const auto network_moderation = [this, target](const QString& action) {
        return [this, target, action]() {
            client->send_station_action(QStringLiteral("moderate_station"),
                                        JsonObject{{QStringLiteral("callsign"), target}, {QStringLiteral("action"), action}});
        };
    };
    // Taken from the same flag that was handed to the menu inputs, so text and action agree. For a
    // station with transmit_muted set, both the mute and the unmute text carry "unmute", and the
    // reverse for one without it.
    const QString mute_action = muted ? QStringLiteral("unmute") : QStringLiteral("mute");
    actions.insert(QStringLiteral("Mute TX in This Channel"), channel_moderation(mute_action));
    actions.insert(QStringLiteral("Unmute TX in This Channel"), channel_moderation(mute_action));
    actions.insert(QStringLiteral("Remove from This Channel"), channel_moderation(QStringLiteral("bump")));
    actions.insert(QStringLiteral("Mute transmission access"), network_moderation(mute_action));
    actions.insert(QStringLiteral("Restore transmission access"), network_moderation(mute_action));
    const auto remove = network_moderation(QStringLiteral("remove"));
    // Wraps the ready handler in a question, unlike the channel entry "Remove from This Channel"
    // above, which sends "bump" without asking.
    actions.insert(QStringLiteral("Remove from channel"), [this, target, remove]() {
        if (prompts->question(this, QStringLiteral("Remove station"),
                              QStringLiteral("Remove %1 from the current channel?").arg(target), false)) {
            remove();
        }
    });
    return build_menu(parent, station_menu_entries(in), actions, this);
}

// The caller has already mapped the position to the screen, so unlike the two table menus nothing
// is converted here.
void TarvexWindow::_show_station_context_menu(const QString& callsign, const QPoint& global_pos)
{
    exec_and_drop(_station_context_menu(callsign, this), global_pos);
}

// Stores the muted stations under a key that depends on the signed-in user, so accounts sharing a
// computer keep separate lists. sync() writes them out at once instead of waiting for a later
// moment.
void TarvexWindow::_save_locally_muted_stations()
{
    write_channel_id_list(*settings, locally_muted_stations_key(signed_in_username), channels.locally_muted_stations);
    settings->sync();
    // Passes the present stations and channel back unchanged; the call is there to refresh the
    // rows after the change in the muted set.
    _update_station_lists(channels.connected_stations, server.current_channel_id);
}

}  // namespace tarvex
