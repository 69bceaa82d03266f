// The window operations behind the console's row buttons and menus: the manual link
// request, the friend request answer, the channel editor's guards and save, the
// permissions box and the private chat with a friend.

#include "channels/channel_rights.h"
#include "channels/channel_update.h"
#include "channels/ui/channel_editor_dialog.h"
#include "session/constants.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "window/ui/prompts.h"
#include "social/ui/chat_panel.h"
#include "window/ui/tarvex_window.h"

namespace tarvex {

namespace {
// Handlers that sit between a click in the window and an action for the server or a panel. They
// first check what is known locally, such as the active identity, channel rights or the friends
// list, and return early with a message or silently when a check fails. The ones that change
// something then gather input through prompts or the channel editor and pass a JSON action to the
// client. Channel rows are looked up afresh on each call, so the handlers keep no state between
// clicks.
const QString LINK_TITLE = QStringLiteral("Link My Channel");

// Guards both ends of a manual link, the target and the user's own candidates. The compare is
// exact and case-sensitive, so callers trim the id first.
bool is_system_channel(const QString& id)
{
    return id == WORLDWIDE_CHANNEL_ID || id == AUDIO_TEST_CHANNEL_ID;
}
}  // namespace

void TarvexWindow::_request_manual_link_to_channel(const QVariantMap& target)
{
    if (!_active_identity_can_manage_resources()) {
        prompts->information(this, APP_NAME, QStringLiteral("Switch to your personal identity to request a channel link."));
        return;
    }
    const QString target_id = text_field(target, kChannelId).trimmed();
    if (is_system_channel(target_id)) {
        prompts->information(this, LINK_TITLE, QStringLiteral("System channels cannot be manually linked."));
        return;
    }
    // Parallel lists: position i in one belongs to position i in the other, which is how a picked
    // name leads back to an id.
    QStringList names;
    QStringList ids;
    for (const QVariant& item : _phase1_channels()) {
        const QVariantMap row = item.toMap();
        const QString id = text_field(row, kChannelId).trimmed();
        // A candidate needs an id, must differ from the target so a channel is not linked to
        // itself, and must be a channel the signed-in user manages.
        if (id.isEmpty() || id == target_id || is_system_channel(id) || !manages_display_row(row, signed_in_username)) {
            continue;
        }
        const QString name = text_field(row, kName);
        // A nameless channel still gets an entry, as skipping it would shift each later name away
        // from its id.
        names << (name.isEmpty() ? QStringLiteral("Channel") : name);
        ids << id;
    }
    if (ids.isEmpty()) {
        prompts->information(this, LINK_TITLE, QStringLiteral("You do not have another eligible channel to initiate this link."));
        return;
    }
    const std::optional<int> chosen = prompts->list_choice(this, LINK_TITLE, QStringLiteral("Choose your channel:"), names, 0);
    // A cancelled list gives no value, and an index outside the list is treated the same way,
    // before it is used to read the lists.
    if (!chosen || *chosen < 0 || *chosen >= ids.size()) {
        return;
    }
    // An index, so two channels of one name resolve to the first one listed.
    const int first = static_cast<int>(names.indexOf(names.at(*chosen)));
    const QString target_name = text_field(target, kName);
    if (!prompts->question(this, QStringLiteral("Send Link Request"),
                           QStringLiteral("Request a manual link from %1 to %2?")
                               .arg(names.at(first), target_name.isEmpty() ? QStringLiteral("this channel") : target_name),
                           false)) {
        return;
    }
    client->send_station_action(QStringLiteral("request_manual_channel_link"),
                                JsonObject{{"source_channel_id", ids.at(first)}, {"target_channel_id", target_id}});
}

void TarvexWindow::_resolve_friend_request(const QString& request_id, bool accept)
{
    // Only a failed send is reported; a successful one shows nothing here.
    if (!client->send_station_action(QStringLiteral("friend_response"),
                                     JsonObject{{"request_id", request_id}, {"accepted", accept}})
             .sent()) {
        prompts->warning(this, QStringLiteral("Friend request"), QStringLiteral("Connect to update this request."));
    }
}

// Returns nullopt when the dialog is not accepted, so callers can tell a cancel from a payload.
// The payload is read while the dialog, a local object, still exists.
std::optional<JsonObject> TarvexWindow::_run_channel_editor(const QVariantMap& row)
{
    CreateChannelDialog dialog(signed_in_username, this, row);
    if (prompts->exec_dialog(&dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.payload();
}

void TarvexWindow::_edit_dashboard_owned_channel(const QString& channel_name)
{
    if (!_active_identity_can_manage_resources()) {
        prompts->information(this, APP_NAME, QStringLiteral("Switch to your personal identity to manage channels."));
        return;
    }
    QVariantMap row;
    for (const QVariant& item : _phase1_channels()) {
        // The match is on the exact name, and the first row wins when two channels share it.
        if (text_field(item.toMap(), kName) == channel_name) {
            row = item.toMap();
            break;
        }
    }
    if (row.isEmpty()) {
        return;
    }
    // Checked before the editor opens, so nobody fills in a form they have no right to save.
    if (!manages_display_row(row, signed_in_username)) {
        prompts->warning(this, APP_NAME, QStringLiteral("Channel owner or admin permission is required."));
        return;
    }
    const QString id = text_field(row, kChannelId).trimmed();
    // Back on the Dashboard whatever the user then does in the editor.
    if (!id.isEmpty()) {
        _restore_channel_to_list(id);
    }
    const std::optional<JsonObject> payload = _run_channel_editor(row);
    if (!payload) {
        return;
    }
    const SendResult result = client->send_station_action(QStringLiteral("update_channel"),
                                                          channel_update_values(*payload, id));
    // Handled apart from the other failures because reconnecting would not help with a picture
    // that is too large.
    if (result.status == SendResult::Status::TooLarge) {
        prompts->warning(this, APP_NAME, CHANNEL_PICTURE_TOO_LARGE_TEXT);
    } else if (!result.sent()) {
        prompts->warning(this, APP_NAME, QStringLiteral("Connect to Tarvex before saving changes."));
    }
}

// The text is fixed and not derived from the rights checks, so a change to what a role may do has
// to be made here as well.
void TarvexWindow::_show_channel_role_permissions()
{
    prompts->information(this, QStringLiteral("Channel Permissions"),
                         QStringLiteral("Owner\n"
                                        "\u2022 Edit the channel and manage administrators\n"
                                        "\u2022 Transfer ownership\n"
                                        "\u2022 Mute, unmute, or remove stations\n"
                                        "\u2022 Clear held PTT and review moderation history\n"
                                        "\n"
                                        "Administrators\n"
                                        "\u2022 Moderate regular users\n"
                                        "\u2022 Clear held PTT and review moderation history\n"
                                        "\u2022 Cannot manage the owner or other administrators"));
}

void TarvexWindow::_start_friend_chat(const QString& friend_name)
{
    const QString station = friend_name.trimmed().toUpper();
    // A blank name skips the lookup and ends in the silent return below. A station with no cached
    // profile passes an empty map, leaving the typed name as the other input.
    const QString callsign =
        station.isEmpty() ? QString()
                          : station_action_key(channels.station_profiles.value(station_profile_key(station)), station);
    if (callsign.isEmpty()) {
        return;
    }
    bool is_friend = false;
    for (const QVariant& item : channels.approved_friends) {
        // Friends are compared with the resolved callsign, not the name passed in, ignoring case
        // and outer spaces: " n0demo " in the list matches N0DEMO.
        if (text_field(item.toMap(), kName).trimmed().compare(callsign, Qt::CaseInsensitive) == 0) {
            is_friend = true;
            break;
        }
    }
    if (!is_friend) {
        prompts->information(this, QStringLiteral("Private Chat"),
                             QStringLiteral("Private chat is available only between accepted friends."));
        return;
    }
    chat_panel->open_private_conversation(callsign);
}

}  // namespace tarvex
