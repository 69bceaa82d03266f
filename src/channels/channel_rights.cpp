/*
 * Decides from plain records and flags what an account may do with a channel, and which menu lines
 * follow from that. The ownership and administrator tests rest on one shared name comparison and
 * yield a role as text; the menu builders test the same role words in their inputs rather than
 * looking at records. Each builder appends entries in the order shown, with dividers placed
 * together with the group they introduce. Nothing is kept between calls apart from constant
 * tables.
 */
#include "channels/channel_rights.h"

#include "channels/dashboard_rows.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/server_records.h"

namespace tarvex {

namespace {
// Two blank names do not match. Otherwise a blank account callsign would own every record that
// names no owner.
bool same_name(const QString& a, const QString& b)
{
    const QString left = a.trimmed();
    return !left.isEmpty() && left.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool is_admin_of(const QVariantMap& record, const QString& account)
{
    for (const QString& admin : ChannelRecord(record).admin_callsigns()) {
        if (same_name(admin, account)) {
            return true;
        }
    }
    return false;
}

MenuEntry separator()
{
    return {};
}
}  // namespace

bool manages_display_row(const QVariantMap& row, const QString& account_callsign)
{
    return same_name(text_field(row, QStringLiteral("owner")), account_callsign) || is_admin_of(row, account_callsign);
}

bool owns_channel_record(const QVariantMap& record, const QString& account_callsign)
{
    // The presence of the key decides, not its content: a record with a blank owner_callsign has
    // no owner here, even if its "owner" names the account.
    const QString owner = record.contains(QStringLiteral("owner_callsign"))
                              ? text_field(record, QStringLiteral("owner_callsign"))
                              : text_field(record, QStringLiteral("owner"));
    return same_name(owner, account_callsign);
}

bool manages_channel_record(const QVariantMap& record, const QString& account_callsign)
{
    return owns_channel_record(record, account_callsign) || is_admin_of(record, account_callsign);
}

QString account_channel_role(const QVariantMap& record, const QString& account_callsign)
{
    // Ownership is tested first, so an owner who is also listed among the administrators gets
    // "owner".
    if (owns_channel_record(record, account_callsign)) {
        return QStringLiteral("owner");
    }
    return is_admin_of(record, account_callsign) ? QStringLiteral("admin") : QString();
}

QString station_action_key(const QVariantMap& profile, const QString& callsign)
{
    // A blank base_callsign counts as absent, so the callsign steps in. Friend and mute lookups
    // have to go through this same key to find each other's entries.
    const QString base = text_field(profile, QStringLiteral("base_callsign")).trimmed();
    return station_identity_parts(base.isEmpty() ? callsign : base).first;
}

// Durations are in seconds: 7 days are 7 × 86400 = 604800. The last entry has no duration and a
// policy type of its own, so a caller must test the optional before reading it.
const QList<BlockDuration>& block_durations()
{
    static const QList<BlockDuration> durations = {
        {QStringLiteral("1 hour"), QStringLiteral("temp_block"), 3600},
        {QStringLiteral("24 hours"), QStringLiteral("temp_block"), 86400},
        {QStringLiteral("7 days"), QStringLiteral("temp_block"), 604800},
        {QStringLiteral("30 days"), QStringLiteral("temp_block"), 2592000},
        {QStringLiteral("Until I unblock it"), QStringLiteral("block_until_revoked"), std::nullopt},
    };
    return durations;
}

// The outer loop walks the fixed order, so the payload's own order does not matter. Keys the
// payload lacks are left out rather than sent empty, and keys missing from the list are dropped: a
// payload of city, name and x gives name, city, channel_id. A new editor field therefore has to be
// added to the list to be sent.
JsonObject channel_update_values(const JsonObject& payload, const QString& channel_id)
{
    static const char* const order[] = {
        "name",          "short_description",    "welcome_message",     "location_scope",
        "city",          "region",               "country",             "country_code",
        "primary_language", "avatar_data",       "avatar_full_data",    "remove_avatar",
        "ptt_override_enabled", "ptt_override_owner", "ptt_override_admins", "ptt_override_users",
    };
    JsonObject values;
    for (const char* key : order) {
        const QString name = QString::fromLatin1(key);
        for (const auto& [field, value] : payload.fields()) {
            if (field == name) {
                values.set(name, value);
                break;
            }
        }
    }
    // Set after the loop so that it ends the object. The list above does not hold this key, so a
    // channel_id in the payload is ignored in favour of the argument.
    values.set(QStringLiteral("channel_id"), channel_id);
    return values;
}

// For a managed personal channel on the My Channels tab, not a favorite and with friends, this
// gives: Add to Dashboard, divider, Add to Favorites, Invite Friends, divider, Link My Channel,
// Manage Channel. Removing from the list and inviting exclude each other, as they need opposite
// values of manages.
QList<MenuEntry> channel_menu_entries(const ChannelMenuInputs& in)
{
    QList<MenuEntry> entries;
    if (in.tab == TAB_MY_CHANNELS) {
        entries << MenuEntry{QStringLiteral("Add to Dashboard")} << separator();
    }
    entries << MenuEntry{in.favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites")};
    if (!in.manages) {
        entries << MenuEntry{QStringLiteral("Remove from List")};
    }
    if (in.manages && in.has_friends) {
        entries << MenuEntry{QStringLiteral("Invite Friends to Channel...")};
    }
    entries << separator() << MenuEntry{QStringLiteral("Link My Channel...")};
    if (in.personal && in.tab == TAB_MY_CHANNELS && in.manages) {
        entries << MenuEntry{QStringLiteral("Manage Channel")};
    }
    return entries;
}

QList<MenuEntry> friend_menu_entries(bool has_owned_channel)
{
    // Without an owned channel the invitation stays in the menu but disabled, so the menu keeps
    // its shape.
    return {MenuEntry{QStringLiteral("Invite as Administrator of My Channel"), has_owned_channel},
            MenuEntry{QStringLiteral("Delete Friend")}};
}

QList<MenuEntry> station_menu_entries(const StationMenuInputs& in)
{
    QList<MenuEntry> entries;
    entries << MenuEntry{QStringLiteral("Send Private Chat"), in.is_friend,
                         in.is_friend ? QString() : QStringLiteral("Add this user as a friend before starting private chat")};
    // Friendship outranks a pending request when both flags are set. The first two texts merely
    // report a state, hence disabled; the last is an action.
    if (in.is_friend) {
        entries << MenuEntry{QStringLiteral("Friends"), false};
    } else if (in.request_pending) {
        entries << MenuEntry{QStringLiteral("Friend Request Sent"), false};
    } else {
        entries << MenuEntry{QStringLiteral("Add Friend")};
    }
    entries << MenuEntry{in.locally_muted ? QStringLiteral("Unmute audio from this user")
                                          : QStringLiteral("Mute audio from this user")};
    const bool owner = in.own_role == QLatin1String("owner");
    const bool admin = in.own_role == QLatin1String("admin");
    const bool target_staff = !in.target_role.isEmpty();
    const QString channel = in.current_channel_id;
    // Needs an owner, a target without a role and a current channel that is neither empty nor one
    // of the two system channels.
    if (in.personal && owner && !target_staff && !channel.isEmpty() && channel != WORLDWIDE_CHANNEL_ID
        && channel != AUDIO_TEST_CHANNEL_ID) {
        entries << separator() << MenuEntry{QStringLiteral("Request to Be My Channel Administrator")};
    }
    // An owner may act on administrators and on stations without a role, but not on another owner.
    // An administrator may act just on stations without a role, so not on a fellow administrator.
    if (in.personal && ((owner && in.target_role != QLatin1String("owner")) || (admin && !target_staff))) {
        entries << separator()
                << MenuEntry{in.target_transmit_muted ? QStringLiteral("Unmute TX in This Channel")
                                                      : QStringLiteral("Mute TX in This Channel")}
                << MenuEntry{QStringLiteral("Remove from This Channel")};
    }
    // Independent of the role on the channel, so a moderator who is also the owner can get both
    // groups. MenuEntry carries no id; the differing texts are what tells the two groups apart.
    if (in.personal && in.moderator) {
        entries << separator()
                << MenuEntry{in.target_transmit_muted ? QStringLiteral("Restore transmission access")
                                                      : QStringLiteral("Mute transmission access")}
                << MenuEntry{QStringLiteral("Remove from channel")};
    }
    return entries;
}

bool manages_current_channel(const LinkedMenuInputs& in)
{
    return in.personal && (in.own_role == QLatin1String("owner") || in.own_role == QLatin1String("admin"));
}

QList<MenuEntry> linked_menu_entries(const LinkedMenuInputs& in)
{
    QList<MenuEntry> entries{MenuEntry{QStringLiteral("View Channel")}, MenuEntry{QStringLiteral("View Connected Stations")}};
    const bool current = manages_current_channel(in);
    const bool linked = in.personal && in.manages_linked;
    if (current) {
        entries << separator()
                << MenuEntry{in.incoming_muted ? QStringLiteral("Unmute Incoming Link")
                                               : QStringLiteral("Mute Incoming Link")};
    }
    if (current || linked) {
        // When the current channel is managed, the divider was already added with the mute entry;
        // a second one here would split the group.
        if (!current) {
            entries << separator();
        }
        // The schedule decides first, then whether the linked channel is managed. An account
        // managing both ends of an unscheduled link thus reads "Unlink My Channel".
        entries << MenuEntry{in.scheduled ? QStringLiteral("Unlink for This Net")
                             : linked     ? QStringLiteral("Unlink My Channel")
                                          : QStringLiteral("Unlink This Channel")};
    }
    if (in.scheduled && current) {
        // A personal owner also counts as managing the current channel, so a scheduled link takes
        // this branch and the blocking entry below is reached just for unscheduled links.
        entries << separator() << MenuEntry{QStringLiteral("Edit Scheduled Link")}
                << MenuEntry{QStringLiteral("Disable Schedule")};
    } else if (in.personal && in.own_role == QLatin1String("owner")) {
        entries << separator() << MenuEntry{QStringLiteral("Block Link Requests...")};
    }
    return entries;
}

}  // namespace tarvex
