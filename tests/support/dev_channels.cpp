/*
 * Keeps the channels in memory and decides who is in each, who may talk and who hears it. Joining,
 * leaving and talk requests change this state and return a DevOutcome: messages addressed to
 * stations, a flag for changed member counts and, for the echo channel, packets to play back.
 * Nothing is sent from here; the caller delivers the outcome. A station must join before it can
 * talk, and its voice passes only between a granted start and the stop. Ordinary channels have one
 * holder and a waiting queue, while the echo channel records each station separately.
 */
#include "support/dev_channels.h"

#include "session/constants.h"
#include "support/dev_accounts.h"

#include <algorithm>

namespace tarvex::test {

namespace {

// One packet is counted per Opus frame. With 30 seconds and 20 ms frames, for example, this would
// be 30 * 1000 / 20 = 1500 packets.
constexpr int ECHO_PACKETS_MAX = ECHO_TEST_MAX_SECONDS * 1000 / OPUS_FRAME_MS;

}  // namespace

// Joins the steps of one operation, keeping their messages in order. A playback already held here
// is replaced only when the other outcome carries one, so an empty outcome cannot erase it.
void DevOutcome::append(const DevOutcome& other)
{
    deliveries.append(other.deliveries);
    counts_changed = counts_changed || other.counts_changed;
    if (!other.echo_station.isEmpty()) {
        echo_station = other.echo_station;
        echo_packets = other.echo_packets;
    }
}

DevChannels::DevChannels()
{
    // Fields not set here keep the defaults of DevChannel, so the built-in channels start without
    // members or extra details.
    auto add = [this](const QString& id, int number, const QString& name, const QString& type,
                      const QString& description, int limit, const QString& welcome = QString()) {
        DevChannel channel;
        channel.channel_id = id;
        channel.channel_number = number;
        channel.name = name;
        channel.type = type;
        channel.short_description = description;
        channel.connection_limit = limit;
        channel.welcome_message = welcome;
        channel.owner_callsign = APP_NAME;
        channels_.append(channel);
    };
    add(WORLDWIDE_CHANNEL_ID, WORLDWIDE_CHANNEL_NUMBER, QStringLiteral("Worldwide Channel"), QStringLiteral("public"),
        QStringLiteral("The public channel of every station."), 100,
        QStringLiteral("Welcome to the local Tarvex development server."));
    add(AUDIO_TEST_CHANNEL_ID, AUDIO_TEST_CHANNEL_NUMBER, QStringLiteral("Audio Test"), QStringLiteral("system_echo"),
        QStringLiteral("Talk and hear yourself played back."), 50);
    add(QStringLiteral("chn_dx_window"), 100102, QStringLiteral("DX Window"), QStringLiteral("community"),
        QStringLiteral("Long-distance contacts."), 50);
    add(QStringLiteral("chn_ragchew"), 100103, QStringLiteral("Ragchew Lounge"), QStringLiteral("community"),
        QStringLiteral("Unhurried conversation."), 50);
    add(QStringLiteral("chn_net_control"), 100104, QStringLiteral("Net Control"), QStringLiteral("community"),
        QStringLiteral("Scheduled nets and check-ins."), 25);
}

// Ownership is tested first, so an owner who is also listed as an admin counts as owner. An empty
// string means no role.
QString DevChannel::role_of(const QString& account_callsign) const
{
    if (owner_callsign.compare(account_callsign, Qt::CaseInsensitive) == 0) {
        return QStringLiteral("owner");
    }
    return admin_callsigns.contains(account_callsign, Qt::CaseInsensitive) ? QStringLiteral("admin") : QString();
}

bool DevChannels::add_channel(const QJsonObject& record)
{
    DevChannel channel;
    channel.channel_id = record.value(QLatin1String("channel_id")).toString().trimmed();
    channel.name = record.value(QLatin1String("name")).toString().trimmed();
    // The id is the key of every lookup, so a blank or already used one is refused, and nothing
    // has been changed at this point.
    if (channel.channel_id.isEmpty() || channel.name.isEmpty() || find(channel.channel_id)) {
        return false;
    }
    int highest = 0;
    for (const DevChannel& other : channels_) {
        highest = std::max(highest, other.channel_number);
    }
    // A record without a usable number gets the next one after the highest in use: if that is
    // 100104, the new channel becomes 100105.
    channel.channel_number = record.value(QLatin1String("channel_number")).toInt(highest + 1);
    // The type in the given record is ignored, which also makes record() report the channel as not
    // official.
    channel.type = QStringLiteral("community");
    channel.short_description = record.value(QLatin1String("short_description")).toString();
    channel.welcome_message = record.value(QLatin1String("welcome_message")).toString();
    channel.connection_limit = record.value(QLatin1String("connection_limit")).toInt(50);
    channel.owner_callsign = record.value(QLatin1String("owner_callsign")).toString().trimmed().toUpper();
    for (const QJsonValue& admin : record.value(QLatin1String("admin_callsigns")).toArray()) {
        channel.admin_callsigns.append(admin.toString().trimmed().toUpper());
    }
    // These keys have fields of their own or are computed. They must stay out of the details,
    // because record() lets details replace its values: a stored "connected_count" would hide the
    // live number.
    static const QStringList core{"channel_id", "channel_number", "name", "type", "short_description",
                                  "welcome_message", "connection_limit", "owner_callsign", "admin_callsigns",
                                  "connected_count", "official"};
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (!core.contains(it.key())) {
            channel.details.insert(it.key(), it.value());
        }
    }
    // The list may reallocate here, so a channel pointer obtained earlier must not be used after
    // this call.
    channels_.append(channel);
    return true;
}

// Ids are compared exactly. The pointer refers into the list itself and is null for an unknown id.
const DevChannel* DevChannels::find(const QString& channel_id) const
{
    for (const DevChannel& channel : channels_) {
        if (channel.channel_id == channel_id) {
            return &channel;
        }
    }
    return nullptr;
}

DevChannel* DevChannels::find_mutable(const QString& channel_id)
{
    // The cast is valid because this method is not const, so the channel it points to may be
    // changed.
    return const_cast<DevChannel*>(find(channel_id));
}

// At most one channel can match, because join takes a station out of its previous channel before
// adding it. The result is empty when the station is nowhere.
QString DevChannels::channel_of(const QString& station) const
{
    for (const DevChannel& channel : channels_) {
        if (channel.members.contains(station)) {
            return channel.channel_id;
        }
    }
    return QString();
}

QJsonObject DevChannels::record(const DevChannel& channel) const
{
    QJsonObject record{{"channel_id", channel.channel_id},
                       {"channel_number", channel.channel_number},
                       {"name", channel.name},
                       {"type", channel.type},
                       {"owner_callsign", channel.owner_callsign},
                       {"admin_callsigns", QJsonArray::fromStringList(channel.admin_callsigns)},
                       {"short_description", channel.short_description},
                       {"welcome_message", channel.welcome_message},
                       {"primary_language", "English"},
                       {"display_location", "Worldwide"},
                       {"location_scope", "worldwide"},
                       {"official", channel.type != QLatin1String("community")},
                       {"connected_count", static_cast<int>(channel.members.size())},
                       {"connection_limit", channel.connection_limit}};
    // Inserting replaces a key already present, so a stored "display_location" or
    // "primary_language" takes the place of the default above.
    for (auto it = channel.details.begin(); it != channel.details.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    return record;
}

QJsonObject DevChannels::channel_list_message() const
{
    QJsonArray list;
    for (const DevChannel& channel : channels_) {
        list.append(record(channel));
    }
    return typed("channel_list", {{"channels", list}, {"current_channel_id", WORLDWIDE_CHANNEL_ID}});
}

QJsonObject DevChannels::channel_counts_message() const
{
    QJsonObject counts;
    for (const DevChannel& channel : channels_) {
        counts.insert(channel.channel_id, QJsonObject{{"connected", static_cast<int>(channel.members.size())},
                                                      {"limit", channel.connection_limit}});
    }
    return typed("channel_counts", {{"counts", counts}});
}

// Most recent talker first, since grant puts each new holder at the front. Members who have not
// yet talked are absent.
QJsonArray DevChannels::activity_order(const DevChannel& channel) const
{
    QJsonArray order;
    for (const QString& station : channel.activity) {
        order.append(QStringLiteral("station:") + station);
    }
    return order;
}

QJsonObject DevChannels::station_list_message(const DevChannel& channel) const
{
    QJsonObject profiles;
    for (const QString& station : channel.members) {
        // The profile lookup is optional; without one, stations still appear, each with an empty
        // profile.
        profiles.insert(station, profile_of_ ? profile_of_(station) : QJsonObject{});
    }
    return typed("station_list", {{"channel_id", channel.channel_id},
                                  {"stations", QJsonArray::fromStringList(channel.members)},
                                  {"profiles", profiles},
                                  {"linked_channels", QJsonArray{}},
                                  {"activity_order", activity_order(channel)}});
}

QJsonObject DevChannels::queue_state_message(const DevChannel& channel) const
{
    auto profile = [this](const QString& station) {
        return profile_of_ ? profile_of_(station) : QJsonObject{};
    };
    QJsonArray waiting;
    for (qsizetype i = 0; i < channel.waiting.size(); ++i) {
        const QString& station = channel.waiting.at(i);
        const QJsonObject fields = profile(station);
        // The position counts from 1 and leaves out the holder, so the first in the queue is at 1.
        // A name or country missing from the profile is left out of the entry, as Qt drops
        // undefined values.
        waiting.append(QJsonObject{{"station", station},
                                   {"display_name", fields.value(QLatin1String("display_name"))},
                                   {"country", fields.value(QLatin1String("country"))},
                                   {"position", static_cast<int>(i + 1)},
                                   {"source_channel_id", ""},
                                   {"source_channel_name", ""}});
    }
    // Stays null while nobody holds the floor, which tells a free floor from a holder with an
    // empty profile.
    QJsonValue active_profile = QJsonValue::Null;
    if (!channel.holder.isEmpty()) {
        const QJsonObject fields = profile(channel.holder);
        active_profile = QJsonObject{{"display_name", fields.value(QLatin1String("display_name"))},
                                     {"country", fields.value(QLatin1String("country"))}};
    }
    // The random id is made once per call. Callers build the message once and pass it to
    // to_members, so all receivers see the same id.
    return typed("ptt_queue_state", {{"channel_id", channel.channel_id},
                                     {"message_id", random_secret(16)},
                                     {"active_station", channel.holder},
                                     {"active_source_channel_id", ""},
                                     {"active_source_channel_name", ""},
                                     {"active_profile", active_profile},
                                     {"waiting", waiting}});
}

QJsonObject DevChannels::ptt_state_message(const DevChannel& channel, const QString& station, bool active) const
{
    const QJsonObject fields = profile_of_ ? profile_of_(station) : QJsonObject{};
    return typed("ptt_state", {{"station", station},
                               {"display_name", fields.value(QLatin1String("display_name"))},
                               {"active", active},
                               {"channel_id", channel.channel_id},
                               {"source_channel_id", ""},
                               {"via_channel_link", false},
                               {"activity_order", activity_order(channel)}});
}

// The station that caused the message is included for as long as it is still a member, so changing
// the member list before or after this call decides whether it is told.
void DevChannels::to_members(DevOutcome& outcome, const DevChannel& channel, const QJsonObject& message) const
{
    for (const QString& member : channel.members) {
        outcome.to(member, message);
    }
}

// The error pointer must not be null: it is written on failure without a check and left untouched
// on success.
DevOutcome DevChannels::join(const QString& station, const QString& channel_id, QString* error)
{
    DevOutcome outcome;
    DevChannel* channel = find_mutable(channel_id);
    if (!channel) {
        *error = QStringLiteral("Channel not found");
        return outcome;
    }
    // Joining the current channel again skips the capacity check and the move, but still repeats
    // the replies below, so the client gets the full state even when the channel is full.
    if (!channel->members.contains(station)) {
        // Checked before the old channel is left, so a station refused here keeps its place there.
        if (channel->members.size() >= channel->connection_limit) {
            *error = QStringLiteral("Channel is full");
            return outcome;
        }
        const QString previous = channel_of(station);
        if (!previous.isEmpty()) {
            // The leave messages come first in the outcome, so the client sees channel_left for
            // the old channel before channel_joined for the new one.
            outcome.append(leave(station, previous));
        }
        // Has to come before the record and the station list are built, as both count the
        // newcomer.
        channel->members.append(station);
        outcome.counts_changed = true;
    }
    outcome.to(station, typed("channel_joined", {{"channel", record(*channel)}}));
    if (channel->is_echo()) {
        // Each join turns playback on, even if the station had switched it off earlier.
        echo_enabled_.insert(station);
        outcome.to(station, typed("echo_test_state", {{"enabled", true}, {"max_seconds", ECHO_TEST_MAX_SECONDS}}));
    }
    to_members(outcome, *channel, station_list_message(*channel));
    if (!channel->is_echo()) {
        // Only the newcomer needs this: joining does not alter the queue, so the other members
        // already know it.
        outcome.to(station, queue_state_message(*channel));
    }
    return outcome;
}

void DevChannels::remove_member(DevOutcome& outcome, DevChannel& channel, const QString& station)
{
    // Done while the station is still a member, so it also hears that its own transmission ended,
    // and the floor passes on to the next in the queue.
    release_floor(outcome, channel, station);
    // Leaving ends an echo transmission without its playback.
    outcome.echo_station.clear();
    outcome.echo_packets.clear();
    channel.members.removeAll(station);
    channel.activity.removeAll(station);
    if (channel.is_echo()) {
        echo_recordings_.remove(station);
        echo_enabled_.remove(station);
    }
    // Sent after the removal, so it goes to the remaining members and no longer names the station.
    to_members(outcome, channel, station_list_message(channel));
    outcome.counts_changed = true;
}

DevOutcome DevChannels::leave(const QString& station, const QString& channel_id)
{
    DevOutcome outcome;
    DevChannel* channel = find_mutable(channel_id);
    if (channel && channel->members.contains(station)) {
        remove_member(outcome, *channel, station);
        if (channel->is_echo()) {
            // Addressed directly, because the station has already been taken off the member list.
            outcome.to(station, typed("echo_test_state", {{"enabled", false}, {"max_seconds", ECHO_TEST_MAX_SECONDS}}));
        }
    }
    // Answered even when the station was not there: the client's view becomes true.
    outcome.to(station, typed("channel_left", {{"channel_id", channel_id}}));
    return outcome;
}

// Removes the station from whatever channel it is in, without the channel_left reply that leave
// gives. For a station in no channel the lookup gets an empty id, finds nothing and the outcome
// stays empty.
DevOutcome DevChannels::drop(const QString& station)
{
    DevOutcome outcome;
    if (DevChannel* channel = find_mutable(channel_of(station))) {
        remove_member(outcome, *channel, station);
    }
    return outcome;
}

// Callers make sure that the floor is free and the station is not in the queue, and they send the
// queue state afterwards.
void DevChannels::grant(DevOutcome& outcome, DevChannel& channel, const QString& station)
{
    channel.holder = station;
    // Removing before prepending keeps each station once: with B, A in the list, a grant to A
    // gives A, B. It precedes the ptt_state message, which carries this order.
    channel.activity.removeAll(station);
    channel.activity.prepend(station);
    outcome.to(station, typed("ptt_ack", {{"state", "transmitting"}}));
    to_members(outcome, channel, ptt_state_message(channel, station, true));
}

// Handles a holder who stops and a waiting station that gives up its place; for any other station
// nothing is sent. With A holding and B, C waiting, A's release announces A as inactive, grants B
// the floor and then sends a queue state with B active and C waiting.
void DevChannels::release_floor(DevOutcome& outcome, DevChannel& channel, const QString& station)
{
    if (channel.is_echo()) {
        const auto recording = echo_recordings_.find(station);
        if (recording != echo_recordings_.end()) {
            outcome.echo_station = station;
            // The packets are copied out before the erase, which makes the iterator invalid.
            outcome.echo_packets = recording.value();
            echo_recordings_.erase(recording);
        }
        return;
    }
    if (channel.holder == station) {
        channel.holder.clear();
        to_members(outcome, channel, ptt_state_message(channel, station, false));
        if (!channel.waiting.isEmpty()) {
            grant(outcome, channel, channel.waiting.takeFirst());
        }
        // Sent after the grant so that it shows the new holder and the shortened queue in one
        // step.
        to_members(outcome, channel, queue_state_message(channel));
    } else if (channel.waiting.removeAll(station) > 0) {
        to_members(outcome, channel, queue_state_message(channel));
    }
}

DevOutcome DevChannels::ptt_start(const QString& station, const QString& channel_id)
{
    DevOutcome outcome;
    DevChannel* channel = find_mutable(channel_id);
    if (!channel || !channel->members.contains(station)) {
        outcome.to(station, typed("ptt_denied", {{"reason", "Join the channel before you transmit."},
                                                 {"station", station}}));
        return outcome;
    }
    if (channel->is_echo()) {
        // Every member has a floor of their own here; a new press starts a new recording.
        echo_recordings_.insert(station, {});
        outcome.to(station, typed("ptt_ack", {{"state", "transmitting"}}));
        return outcome;
    }
    // A free floor implies an empty queue, since release_floor hands over at once, so nobody
    // waiting is passed over here.
    if (channel->holder.isEmpty()) {
        grant(outcome, *channel, station);
        to_members(outcome, *channel, queue_state_message(*channel));
    } else if (channel->holder == station) {
        // A repeated press by the holder is only acknowledged; nothing changed for the others.
        outcome.to(station, typed("ptt_ack", {{"state", "transmitting"}}));
    } else {
        // Pressing again while waiting keeps the place already held. If B waits and C presses, C
        // is queued at position 2.
        if (!channel->waiting.contains(station)) {
            channel->waiting.append(station);
        }
        // The station named is the one holding the floor: the client shows "WAITING FOR" it.
        outcome.to(station, typed("ptt_queued", {{"station", channel->holder},
                                                 {"position", static_cast<int>(channel->waiting.indexOf(station) + 1)}}));
        to_members(outcome, *channel, queue_state_message(*channel));
    }
    return outcome;
}

DevOutcome DevChannels::ptt_stop(const QString& station, const QString& channel_id)
{
    DevOutcome outcome;
    DevChannel* channel = find_mutable(channel_id);
    if (channel && channel->members.contains(station)) {
        release_floor(outcome, *channel, station);
        // With playback off, the recording is still used up but not returned. In an ordinary
        // channel this clears fields that are empty anyway.
        if (!echo_enabled(station)) {
            outcome.echo_packets.clear();
            outcome.echo_station.clear();
        }
    }
    return outcome;
}

// An empty list means that the packet goes to nobody, though in the echo channel it may have been
// recorded.
QStringList DevChannels::voice_targets(const QString& station, const QString& channel_id, const QJsonObject& packet)
{
    DevChannel* channel = find_mutable(channel_id);
    if (!channel || !channel->members.contains(station)) {
        return {};
    }
    if (channel->is_echo()) {
        const auto recording = echo_recordings_.find(station);
        // Without a ptt_start there is no recording and the packet is dropped. Once the limit is
        // reached, later packets are dropped and the beginning is kept.
        if (recording != echo_recordings_.end() && recording->size() < ECHO_PACKETS_MAX) {
            recording->append(packet);
        }
        return {};
    }
    // Packets from a station still waiting, or sent after its release, go no further.
    if (channel->holder != station) {
        return {};
    }
    QStringList targets = channel->members;
    targets.removeAll(station);
    return targets;
}

QStringList DevChannels::chat_targets(const QString& station, const QString& channel_id) const
{
    const DevChannel* channel = find(channel_id);
    if (!channel || !channel->members.contains(station)) {
        return {};
    }
    // Unlike voice, chat also goes back to its sender, and it needs no floor.
    return channel->members;
}

// ptt_stop reads this setting, so a change made during a recording decides whether that recording
// is played.
void DevChannels::set_echo_enabled(const QString& station, bool enabled)
{
    if (enabled) {
        echo_enabled_.insert(station);
    } else {
        echo_enabled_.remove(station);
    }
}

// The list looks up every member's profile anew, so this brings a changed profile to the whole
// channel, the station included. Outside a channel it produces nothing.
DevOutcome DevChannels::refresh_station_list(const QString& station)
{
    DevOutcome outcome;
    if (const DevChannel* channel = find(channel_of(station))) {
        to_members(outcome, *channel, station_list_message(*channel));
    }
    return outcome;
}

}  // namespace tarvex::test
