// The channel console's operations on its own records, called by the dispatcher and
// the notification centre.
#include "channels/ui/channels_state.h"

#include "session/record_fields.h"

namespace tarvex {

namespace {
// The list without the records whose invitation_id is `id`.
QVariantList without_invitation_id(const QVariantList& list, qint64 id)
{
    // Drops each match, not just the first, and keeps the rest in order. A record with no
    // invitation_id counts as 0.
    QVariantList kept;
    for (const QVariant& item : list) {
        if (field_whole_number(as_record(item).value(QStringLiteral("invitation_id"), 0)) != id) {
            kept << item;
        }
    }
    return kept;
}
}  // namespace

// Replaces all three lists whole, so a request added by add_friend_request stays only if the new
// state also holds it.
void ChannelsState::apply_friend_state(const FriendState& state)
{
    approved_friends = state.friends;
    pending_friend_requests = state.pending;
    sent_friend_requests = state.outgoing;
}

void ChannelsState::add_friend_request(const QVariant& request)
{
    pending_friend_requests = with_friend_request(pending_friend_requests, request);
}

// Dropping first keeps one record per id and moves a renewed invitation to the end: ids 4, 7, 9
// become 4, 9, 7 when 7 arrives again. The drop compares the id inside each map, so `invitation`
// must carry the same invitation_id as the argument.
void ChannelsState::put_channel_admin_invitation(qint64 invitation_id, const QVariantMap& invitation)
{
    drop_channel_admin_invitation(invitation_id);
    pending_channel_admin_invitations << invitation;
}

void ChannelsState::drop_channel_admin_invitation(qint64 invitation_id)
{
    pending_channel_admin_invitations = without_invitation_id(pending_channel_admin_invitations, invitation_id);
}

void ChannelsState::merge_station_profile(const QString& station, const QVariantMap& fields)
{
    // operator[] makes an empty profile when there is none. The folded key lets spellings that
    // differ only in case share one.
    QVariantMap& profile = station_profiles[station.toCaseFolded()];
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        profile.insert(it.key(), it.value());
    }
}

void ChannelsState::put_channel_invitation(qint64 invitation_id, const QVariantMap& invitation)
{
    drop_channel_invitation(invitation_id);
    pending_channel_invitations << invitation;
}

void ChannelsState::drop_channel_invitation(qint64 invitation_id)
{
    pending_channel_invitations = without_invitation_id(pending_channel_invitations, invitation_id);
}

}  // namespace tarvex
