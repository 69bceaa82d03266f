#pragma once
// Readers of the channel, station and floor records carried by server messages.
// A record stays the plain key-value data the server sent and is passed on whole;
// these views are the one place where each field's conversion and default live.
// Builders that the message handlers run (channel lists, occupancy, station
// profiles, queue states) return new plain records.

#include "session/record_fields.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tarvex {

// The connection limit of a channel whose record or counts give none.
int default_connection_limit(const QString& channel_id);

class ChannelRecord : public RecordView {
public:
    using RecordView::RecordView;

    QString channel_id() const { return text(QStringLiteral("channel_id")); }
    // nullopt when absent or not a whole number: shown as a dash.
    std::optional<qint64> channel_number() const;
    // Six digits with leading zeros, or "—".
    QString channel_number_text() const;
    QString name() const;
    QString owner_callsign() const;
    QStringList admin_callsigns() const { return text_list_field(record_, QStringLiteral("admin_callsigns")); }
    // Both compare trimmed and ignoring case.
    bool is_owned_by(const QString& callsign) const;
    bool has_admin(const QString& callsign) const;
    QString short_description() const;
    QString welcome_message() const { return text(QStringLiteral("welcome_message")); }
    QString primary_language() const;
    QString display_location() const;
    QString location_scope() const;
    // The texts "none" and "null" (any case) count as empty.
    QString city() const;
    QString region() const;
    QString country() const;
    QString country_code() const { return text(QStringLiteral("country_code")); }
    QString avatar_data() const { return text(QStringLiteral("avatar_data")); }
    QString avatar_full_data() const { return text(QStringLiteral("avatar_full_data")); }
    bool official() const { return flag(QStringLiteral("official")); }
    bool ptt_override_enabled() const { return flag(QStringLiteral("ptt_override_enabled")); }
    bool ptt_override_owner() const { return flag(QStringLiteral("ptt_override_owner")); }
    bool ptt_override_admins() const { return flag(QStringLiteral("ptt_override_admins")); }
    bool ptt_override_users() const { return flag(QStringLiteral("ptt_override_users")); }
    QVariantList scheduled_links() const { return record_list_field(record_, QStringLiteral("scheduled_links")); }
    QString plan_code() const;
    QString subscription_status() const;
    // Shown counts: a missing or unreadable value takes its default.
    qint64 connected_count(qint64 listed_members = 0) const;
    qint64 connection_limit() const;
};

// The record items of a channel list with a non-empty channel id, in order.
QVariantList read_channel_list(const QVariant& channels);

// channel_counts: for each known channel, the channel record with connected_count
// and connection_limit set from its entry of "counts". A channel missing from
// "counts" gets 0 connected and the default limit; an entry that is not a record
// leaves its channel unchanged. nullopt when a count is not a whole number: the
// event's handling then ends with nothing changed.
std::optional<QVariantList> apply_channel_counts(const QVariantList& channels, const QVariant& counts);

// A StationProfile as the station profile cache keeps it: every field present and
// normalised (trimmed, cut, case-folded or upper-cased as the cache expects).
struct StationProfileSource {
    enum class Kind {
        // station_list: the key is the callsign; an empty display name falls back.
        StationList,
        // linked_channel_station_list: the profile's own callsign wins; no fallback.
        LinkedChannelStationList,
    };
    Kind kind = Kind::StationList;
    // Display name for an empty one (the cached record's, else the own identity's);
    // called with the cache key. Only used for station_list.
    std::function<QString(const QString& key)> fallback_display_name;
};

inline constexpr int STATION_DISPLAY_NAME_LIMIT = 35;
inline constexpr int STATION_PUBLIC_EMAIL_LIMIT = 254;
inline constexpr int STATION_LOCATION_LIMIT = 80;

// The cache key of a callsign: trimmed and case-folded.
QString station_profile_key(const QString& callsign);
QVariantMap read_station_profile(const QString& key, const QVariantMap& fields, const StationProfileSource& source);
// Every entry of a "profiles" object whose value is a record and whose key is not
// blank, keyed by station_profile_key.
QVariantMap read_station_profiles(const QVariant& profiles, const StationProfileSource& source);

// The station_list payload.
struct StationListPayload {
    QString channel_id;
    QStringList stations;
    QVariantMap profiles;          // as sent: read with read_station_profiles
    QVariantList linked_channels;  // record items only
    // nullopt when not a list: the channel's previous order stays.
    std::optional<QStringList> activity_order;
};
StationListPayload read_station_list(const QVariant& data);

struct LinkedChannelStationListPayload {
    QString channel_id;
    QStringList stations;
    QVariantMap profiles;
};
LinkedChannelStationListPayload read_linked_channel_station_list(const QVariant& data);

class LinkedChannelRecord : public RecordView {
public:
    using RecordView::RecordView;

    QString channel_id() const { return text(QStringLiteral("channel_id")); }
    QString link_id() const { return text(QStringLiteral("link_id")); }
    bool is_scheduled_link() const { return !link_id().isEmpty(); }
    QString name() const;
    bool incoming_muted() const { return flag(QStringLiteral("incoming_muted")); }
    bool speaker_active() const { return flag(QStringLiteral("speaker_active")); }
    QString active_station() const { return text(QStringLiteral("active_station")); }
    QString active_display_name() const { return text(QStringLiteral("active_display_name")); }
    qint64 connected() const { return lenient_whole_number_field(record_, QStringLiteral("connected"), 0); }
    qint64 capacity() const { return lenient_whole_number_field(record_, QStringLiteral("capacity"), 0); }
    QString country_code() const { return text(QStringLiteral("country_code")); }
    QString location_scope() const { return text(QStringLiteral("location_scope")); }
    QString avatar_data() const { return text(QStringLiteral("avatar_data")); }
    QString avatar_full_data() const { return text(QStringLiteral("avatar_full_data")); }
    bool official() const { return flag(QStringLiteral("official")); }
};

class PttQueueEntry : public RecordView {
public:
    // `index` is the entry's 0-based place in the waiting list.
    PttQueueEntry(const QVariant& value, int index) : RecordView(value), index_(index) {}

    QString station() const { return text(QStringLiteral("station")); }
    QString display_name() const { return text(QStringLiteral("display_name")); }
    QString country() const { return text(QStringLiteral("country")); }
    // Defaults to the 1-based place; nullopt when not a whole number.
    std::optional<qint64> position() const;
    // The position as shown: at least 1.
    std::optional<qint64> shown_position() const;
    QString source_channel_id() const { return text(QStringLiteral("source_channel_id")); }
    QString source_channel_name() const { return text(QStringLiteral("source_channel_name")); }

private:
    int index_ = 0;
};

class PttQueueState : public RecordView {
public:
    using RecordView::RecordView;

    QString channel_id() const { return text(QStringLiteral("channel_id")); }
    QString active_station() const { return text(QStringLiteral("active_station")); }
    QString active_source_channel_id() const { return text(QStringLiteral("active_source_channel_id")); }
    QString active_source_channel_name() const { return text(QStringLiteral("active_source_channel_name")); }
    std::optional<QVariantMap> active_profile() const { return record_field(record_, QStringLiteral("active_profile")); }
    QString active_display_name() const;
    QString active_country() const;
    QVariantList waiting() const { return record_list_field(record_, QStringLiteral("waiting")); }
    QList<PttQueueEntry> waiting_entries() const;
    // Someone holds the floor or waits for it.
    bool has_activity() const;
};

// The queue state as the ptt_queue_state event carries it: channel_id (default the
// current channel), message_id, active_station, active_source_channel_id and
// active_source_channel_name as text, active_profile only when a record, and the
// record items of "waiting".
QVariantMap read_ptt_queue_state(const QVariant& message, const QString& current_channel_id);

// What the first login_ok confirms.
struct LoginConfirmation {
    QString station;       // trimmed, upper-cased
    QString network_role;  // case-folded, default "user"
    // Set when the station is one of the account's identities; only then do
    // station_role and display_name apply.
    bool identity_confirmed = false;
    QString station_role;  // case-folded; default the identity's role, else "user"
    QString display_name;  // default the identity's display name
};
LoginConfirmation read_login_confirmation(const QVariant& login_ok, const QString& operating_callsign,
                                          const QVariantList& station_identities);

}  // namespace tarvex
