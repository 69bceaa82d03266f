/*
 * Turns the loosely typed maps of server messages into typed values with defaults, and builds new
 * plain records from them. The record views convert a field each time it is asked for and cache
 * nothing, while the free functions take the raw message value, pass it through as_record or
 * record_items and leave their input unchanged. Counts are read leniently for display but strictly
 * in apply_channel_counts, where one bad number rejects the event. Callsigns are compared and
 * keyed trimmed and case-folded, yet stored in profiles and in the login result trimmed and
 * upper-cased.
 */
#include "session/server_records.h"

#include "session/constants.h"
#include "session/identity.h"
#include "session/record_fields.h"

namespace tarvex {

namespace {

// apply_channel_counts writes these two keys and ChannelRecord reads them back, so both sides
// share one spelling.
const QString kConnectedCount = QStringLiteral("connected_count");
const QString kConnectionLimit = QStringLiteral("connection_limit");

// Two blank callsigns compare equal here, which is why is_owned_by and has_admin turn a blank one
// away before they compare.
bool same_callsign(const QString& a, const QString& b)
{
    return a.trimmed().toCaseFolded() == b.trimmed().toCaseFolded();
}

// The folded copy serves the comparison alone: " None " gives an empty text, while "Nonesuch"
// comes back exactly as it was read.
QString place_text(const QVariantMap& record, const QString& key)
{
    const QString value = text_field(record, key);
    const QString folded = value.trimmed().toCaseFolded();
    if (folded == QLatin1String("none") || folded == QLatin1String("null")) {
        return QString();
    }
    return value;
}

}  // namespace

// Shared by ChannelRecord::connection_limit and apply_channel_counts, so a channel without a limit
// gets the same number by either route.
int default_connection_limit(const QString& channel_id)
{
    return channel_id == WORLDWIDE_CHANNEL_ID ? 100 : 50;
}

// ChannelRecord

std::optional<qint64> ChannelRecord::channel_number() const
{
    if (!record_.contains(QStringLiteral("channel_number"))) {
        return std::nullopt;
    }
    return field_whole_number(record_.value(QStringLiteral("channel_number")));
}

QString ChannelRecord::channel_number_text() const
{
    const auto number = channel_number();
    if (!number) {
        return QStringLiteral("\u2014");
    }
    // Six is a minimum width, not a cut: 42 becomes 000042 and 1234567 keeps its seven digits.
    return QStringLiteral("%1").arg(*number, 6, 10, QLatin1Char('0'));
}

QString ChannelRecord::name() const
{
    return text(QStringLiteral("name"), channel_id());
}

QString ChannelRecord::owner_callsign() const
{
    // Presence decides, not content: once "owner_callsign" is in the record, "owner" is no longer
    // looked at.
    if (contains(QStringLiteral("owner_callsign"))) {
        return text(QStringLiteral("owner_callsign"));
    }
    return text(QStringLiteral("owner"), APP_NAME);
}

bool ChannelRecord::is_owned_by(const QString& callsign) const
{
    // With neither owner field present, owner_callsign() would answer APP_NAME, and a station
    // using that text as its callsign would count as the owner. Such a record therefore has no
    // owner here.
    if (callsign.trimmed().isEmpty()
        || (!contains(QStringLiteral("owner_callsign")) && !contains(QStringLiteral("owner")))) {
        return false;
    }
    return same_callsign(owner_callsign(), callsign);
}

bool ChannelRecord::has_admin(const QString& callsign) const
{
    if (callsign.trimmed().isEmpty()) {
        return false;
    }
    for (const QString& admin : admin_callsigns()) {
        if (same_callsign(admin, callsign)) {
            return true;
        }
    }
    return false;
}

QString ChannelRecord::short_description() const
{
    return text(QStringLiteral("short_description"), QStringLiteral("Amateur radio channel."));
}

QString ChannelRecord::primary_language() const
{
    return text(QStringLiteral("primary_language"), QStringLiteral("English"));
}

QString ChannelRecord::display_location() const
{
    return text(QStringLiteral("display_location"), QStringLiteral("Worldwide"));
}

QString ChannelRecord::location_scope() const
{
    return text(QStringLiteral("location_scope"), QStringLiteral("worldwide"));
}

QString ChannelRecord::city() const
{
    return place_text(record_, QStringLiteral("city"));
}

QString ChannelRecord::region() const
{
    return place_text(record_, QStringLiteral("region"));
}

QString ChannelRecord::country() const
{
    return place_text(record_, QStringLiteral("country"));
}

QString ChannelRecord::plan_code() const
{
    return text(QStringLiteral("plan_code"), QStringLiteral("Current plan"));
}

QString ChannelRecord::subscription_status() const
{
    return text(QStringLiteral("subscription_status"), QStringLiteral("Current"));
}

qint64 ChannelRecord::connected_count(qint64 listed_members) const
{
    // The caller's count of listed members is the fallback: with 7 listed and no usable count in
    // the record, 7 is shown.
    return lenient_whole_number_field(record_, kConnectedCount, listed_members);
}

qint64 ChannelRecord::connection_limit() const
{
    return lenient_whole_number_field(record_, kConnectionLimit, default_connection_limit(channel_id()));
}

QVariantList read_channel_list(const QVariant& channels)
{
    QVariantList out;
    for (const QVariant& item : record_items(channels)) {
        // The view is used just to test the id; the item itself is appended as it came, so its
        // other fields survive. Channels with the same id are all kept.
        if (!ChannelRecord(item).channel_id().isEmpty()) {
            out.append(item);
        }
    }
    return out;
}

// Works on a new list, so returning early discards the channels already updated and the caller's
// list stays whole. Entries of "counts" for channels not in the list are ignored, because the loop
// runs over the known channels.
std::optional<QVariantList> apply_channel_counts(const QVariantList& channels, const QVariant& counts)
{
    const QVariantMap entries = as_record(counts);
    QVariantList out;
    out.reserve(channels.size());
    for (const QVariant& item : channels) {
        QVariantMap channel = as_record(item);
        const QString id = ChannelRecord(channel).channel_id();
        const auto it = entries.constFind(id);
        // Absent and malformed entries part ways here: a malformed one keeps the channel's earlier
        // counts, an absent one goes on with an empty map and so resets them.
        if (it != entries.constEnd() && !is_record(it.value())) {
            out.append(channel);
            continue;
        }
        const QVariantMap entry = it == entries.constEnd() ? QVariantMap() : as_record(it.value());
        // For an ordinary channel missing from "counts", the empty entry yields 0 connected and a
        // limit of 50; for the worldwide channel the limit is 100.
        const auto connected = whole_number_field(entry, QStringLiteral("connected"), 0);
        const auto limit = whole_number_field(entry, QStringLiteral("limit"), default_connection_limit(id));
        if (!connected || !limit) {
            return std::nullopt;
        }
        // The channel map is a copy of the list item, and insert replaces any count it already
        // held.
        channel.insert(kConnectedCount, *connected);
        channel.insert(kConnectionLimit, *limit);
        out.append(channel);
    }
    return out;
}

// Station profiles

QString station_profile_key(const QString& callsign)
{
    return callsign.trimmed().toCaseFolded();
}

// Expects the key as the server sent it and derives both the callsign and the cache key from it.
// Every field is inserted even when the source lacks it, so readers of the cache need no presence
// checks.
QVariantMap read_station_profile(const QString& key, const QVariantMap& fields, const StationProfileSource& source)
{
    const QString key_callsign = key.trimmed().toUpper();
    QString callsign = key_callsign;
    if (source.kind == StationProfileSource::Kind::LinkedChannelStationList && fields.contains(QStringLiteral("callsign"))) {
        callsign = text_field(fields, QStringLiteral("callsign")).trimmed().toUpper();
    }
    // The base falls back to the key, not to the callsign chosen above: in a linked list, key
    // "abc" with callsign "abc/p" and no base gives callsign "ABC/P" and base "ABC".
    const QString base = fields.contains(QStringLiteral("base_callsign"))
        ? text_field(fields, QStringLiteral("base_callsign")).trimmed().toUpper()
        : key_callsign;

    QString display_name = text_field(fields, QStringLiteral("display_name")).trimmed();
    // Trimming came first, so a name of spaces also takes the fallback. The function is tested
    // before use because calling an empty std::function throws.
    if (display_name.isEmpty() && source.kind == StationProfileSource::Kind::StationList
        && source.fallback_display_name) {
        display_name = source.fallback_display_name(station_profile_key(key)).trimmed();
    }

    QVariantMap profile;
    profile.insert(QStringLiteral("callsign"), callsign);
    profile.insert(QStringLiteral("base_callsign"), base);
    // The cut follows the trim, so leading spaces do not use up the limit; a fallback name is cut
    // in the same way.
    profile.insert(QStringLiteral("display_name"), first_characters(display_name, STATION_DISPLAY_NAME_LIMIT));
    profile.insert(QStringLiteral("public_email"),
                   first_characters(text_field(fields, QStringLiteral("public_email")).trimmed(),
                                    STATION_PUBLIC_EMAIL_LIMIT));
    profile.insert(QStringLiteral("station_type"),
                   text_field(fields, QStringLiteral("station_type"), QStringLiteral("internet")).toCaseFolded());
    profile.insert(QStringLiteral("status"),
                   text_field(fields, QStringLiteral("status"), QStringLiteral("available")).toCaseFolded());
    profile.insert(QStringLiteral("country"), text_field(fields, QStringLiteral("country")).trimmed());
    profile.insert(QStringLiteral("location"),
                   first_characters(text_field(fields, QStringLiteral("location")).trimmed(), STATION_LOCATION_LIMIT));
    // Unlike the station type and status, this role is not case-folded here.
    profile.insert(QStringLiteral("network_role"), text_field(fields, QStringLiteral("network_role"), QStringLiteral("user")));
    profile.insert(QStringLiteral("channel_role"), normalize_channel_role(field_text(fields.value(QStringLiteral("channel_role")))));
    profile.insert(QStringLiteral("transmit_muted"), flag_field(fields, QStringLiteral("transmit_muted")));
    return profile;
}

QVariantMap read_station_profiles(const QVariant& profiles, const StationProfileSource& source)
{
    QVariantMap out;
    const QVariantMap entries = as_record(profiles);
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // Keys that differ in case or outer spaces share one cache key, and the later one in map
        // order wins: "ABC" sorts before "abc", so the entry under "abc" is the one kept.
        const QString key = station_profile_key(it.key());
        if (key.isEmpty() || !is_record(it.value())) {
            continue;
        }
        out.insert(key, read_station_profile(it.key(), as_record(it.value()), source));
    }
    return out;
}

StationListPayload read_station_list(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    StationListPayload payload;
    payload.channel_id = text_field(record, kChannelId);
    payload.stations = text_list_field(record, QStringLiteral("stations"));
    payload.profiles = as_record(record.value(QStringLiteral("profiles")));
    payload.linked_channels = record_list_field(record, QStringLiteral("linked_channels"));
    // An empty list is still an answer and replaces the previous order; reading the field without
    // this test would make a missing list look the same.
    if (is_list(record.value(QStringLiteral("activity_order")))) {
        payload.activity_order = text_list_field(record, QStringLiteral("activity_order"));
    }
    return payload;
}

LinkedChannelStationListPayload read_linked_channel_station_list(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    LinkedChannelStationListPayload payload;
    payload.channel_id = text_field(record, kChannelId);
    payload.stations = text_list_field(record, QStringLiteral("stations"));
    payload.profiles = as_record(record.value(QStringLiteral("profiles")));
    return payload;
}

QString LinkedChannelRecord::name() const
{
    return text(QStringLiteral("name"), QStringLiteral("Linked Channel"));
}

// Floor queue

std::optional<qint64> PttQueueEntry::position() const
{
    // The entry at index 0 gets position 1 when the server sends none.
    return whole_number_field(record_, QStringLiteral("position"), index_ + 1);
}

std::optional<qint64> PttQueueEntry::shown_position() const
{
    const auto value = position();
    if (!value) {
        return std::nullopt;
    }
    // A position of 0 or below is shown as 1, while position() still returns the number sent.
    return std::max<qint64>(1, *value);
}

QString PttQueueState::active_display_name() const
{
    const auto profile = active_profile();
    return profile ? text_field(*profile, QStringLiteral("display_name")) : QString();
}

QString PttQueueState::active_country() const
{
    const auto profile = active_profile();
    return profile ? text_field(*profile, QStringLiteral("country")) : QString();
}

QList<PttQueueEntry> PttQueueState::waiting_entries() const
{
    QList<PttQueueEntry> out;
    // Items that are not records are dropped before numbering, so a record, a text and another
    // record get the default positions 1 and 2.
    const QVariantList items = waiting();
    for (int i = 0; i < items.size(); ++i) {
        out.append(PttQueueEntry(items.at(i), i));
    }
    return out;
}

bool PttQueueState::has_activity() const
{
    return !active_station().trimmed().isEmpty() || !waiting().isEmpty();
}

QVariantMap read_ptt_queue_state(const QVariant& message, const QString& current_channel_id)
{
    const QVariantMap source = as_record(message);
    QVariantMap state;
    state.insert(kChannelId, text_field(source, kChannelId, current_channel_id));
    // These keys are inserted even when the message lacks them, whereas "active_profile" below is
    // left out unless it is a record.
    for (const char* key : {"message_id", "active_station", "active_source_channel_id", "active_source_channel_name"}) {
        const QString name = QString::fromLatin1(key);
        state.insert(name, text_field(source, name));
    }
    if (const auto profile = record_field(source, QStringLiteral("active_profile"))) {
        state.insert(QStringLiteral("active_profile"), *profile);
    }
    state.insert(QStringLiteral("waiting"), record_list_field(source, QStringLiteral("waiting")));
    return state;
}

LoginConfirmation read_login_confirmation(const QVariant& login_ok, const QString& operating_callsign,
                                          const QVariantList& station_identities)
{
    const QVariantMap record = as_record(login_ok);
    LoginConfirmation result;
    result.network_role = text_field(record, QStringLiteral("network_role"), QStringLiteral("user")).toCaseFolded();
    // Settled before the loop because the identities are matched against it; without a station in
    // the reply, the callsign used to sign in stands.
    result.station = text_field(record, QStringLiteral("station"), operating_callsign).trimmed().toUpper();
    for (const QVariant& item : station_identities) {
        if (!is_record(item)) {
            continue;
        }
        const QVariantMap identity = as_record(item);
        if (!same_callsign(text_field(identity, QStringLiteral("callsign")), result.station)) {
            continue;
        }
        QString identity_role = text_field(identity, QStringLiteral("role"));
        // A blank role is replaced before it serves as the default below. With no "station_role"
        // in the reply, an identity role of "Admin" gives "admin" and a blank one gives "user".
        if (identity_role.trimmed().isEmpty()) {
            identity_role = QStringLiteral("user");
        }
        result.identity_confirmed = true;
        result.station_role = text_field(record, QStringLiteral("station_role"), identity_role).toCaseFolded();
        result.display_name = text_field(record, QStringLiteral("display_name"),
                                         text_field(identity, QStringLiteral("display_name")));
        // The first matching identity wins. Without a match, identity_confirmed stays false and
        // the role and display name stay empty.
        break;
    }
    return result;
}

}  // namespace tarvex
