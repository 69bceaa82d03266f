#pragma once
// Who may do what to a channel, the key under which a station is befriended, muted and
// chatted with, the block durations of link requests, and the menus of the channel
// console built from those: plain decisions without widgets.

#include "session/json_writer.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvex {

// The account manages a channel when it owns it or is one of its admin_callsigns
// (trimmed, ignoring case). A display row's owner is its "owner"; a raw record's is
// "owner_callsign", else "owner".
bool manages_display_row(const QVariantMap& row, const QString& account_callsign);
bool manages_channel_record(const QVariantMap& record, const QString& account_callsign);
// The raw record's owner (trimmed) is the account; admins do not count.
bool owns_channel_record(const QVariantMap& record, const QString& account_callsign);
// "owner", "admin" or "" for the account on a raw channel record.
QString account_channel_role(const QVariantMap& record, const QString& account_callsign);

// Upper case: the profile's base_callsign, else the callsign, then a final "-L" or
// "-R" stripped, so a link identity is befriended and muted as its personal station.
QString station_action_key(const QVariantMap& profile, const QString& callsign);

struct BlockDuration {
    QString text;
    QString policy_type;
    std::optional<int> duration_seconds;  // none: until revoked
};
// In the order offered; the first is preselected.
const QList<BlockDuration>& block_durations();

// update_channel: the payload's keys in the editor's order, then channel_id.
JsonObject channel_update_values(const JsonObject& payload, const QString& channel_id);

// One menu entry; an empty text is a separator.
struct MenuEntry {
    MenuEntry() = default;
    MenuEntry(const QString& entry_text, bool entry_enabled = true, const QString& entry_tooltip = QString())
        : text(entry_text), enabled(entry_enabled), tooltip(entry_tooltip)
    {
    }
    QString text;
    bool enabled = true;
    QString tooltip;
};

struct ChannelMenuInputs {
    QString tab;  // a dashboard tab key
    bool favorite = false;
    bool manages = false;
    bool has_friends = false;
    bool personal = true;
};
QList<MenuEntry> channel_menu_entries(const ChannelMenuInputs& in);

QList<MenuEntry> friend_menu_entries(bool has_owned_channel);

struct StationMenuInputs {
    bool is_friend = false;
    bool request_pending = false;
    bool locally_muted = false;
    bool personal = true;
    QString own_role;     // on the current channel
    QString target_role;  // from the target's profile
    QString current_channel_id;
    bool moderator = false;
    bool target_transmit_muted = false;
};
QList<MenuEntry> station_menu_entries(const StationMenuInputs& in);

struct LinkedMenuInputs {
    bool personal = true;
    QString own_role;  // on the current channel
    bool manages_linked = false;
    bool scheduled = false;
    bool incoming_muted = false;
};
// True when the identity is personal and the own role is owner or admin.
bool manages_current_channel(const LinkedMenuInputs& in);
QList<MenuEntry> linked_menu_entries(const LinkedMenuInputs& in);

}  // namespace tarvex
