#pragma once
// Readers of the friend, search, announcement, preference and channel invitation
// records carried by server messages. Views keep the record whole; builders return
// new plain records.

#include "session/record_fields.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace tarvex {

class FriendRecord : public RecordView {
public:
    using RecordView::RecordView;

    enum class Presence { Available, Busy, Offline };

    QString name() const { return text(QStringLiteral("name")); }
    // Friends are keyed by the trimmed, case-folded name.
    QString key() const { return name().trimmed().toCaseFolded(); }
    QString request_id() const { return text(QStringLiteral("request_id")); }
    QString display_name() const { return text(QStringLiteral("display_name")); }
    QString full_name() const { return text(QStringLiteral("full_name")); }
    QString location() const { return text(QStringLiteral("location")); }
    QString country() const { return text(QStringLiteral("country")); }
    // Case-folded, default "offline".
    QString status() const;
    Presence presence() const;
};

// friend_state: copies of the record items of "friends", "pending" and "outgoing".
// Friends and pending requests need a non-blank name; a later item with the same
// key replaces the earlier one in the earlier one's place. Friends carry their
// status case-folded. A pending item whose name is also a friend's is dropped.
struct FriendState {
    QVariantList friends;
    QVariantList pending;
    QVariantList outgoing;
};
FriendState read_friend_state(const QVariant& message);

// friend_request: the pending list without the entry the new request replaces,
// followed by the new request. A request with a request_id replaces the entry
// with the same id; one without an id replaces the entry of the same name. A
// request that is not a record or has no name leaves the list unchanged.
QVariantList with_friend_request(const QVariantList& pending, const QVariant& request);

class UserSearchResult : public RecordView {
public:
    using RecordView::RecordView;

    // Trimmed, upper case.
    QString callsign() const { return text(QStringLiteral("callsign")).trimmed().toUpper(); }
    QString display_name() const { return text(QStringLiteral("display_name")); }
    QString location() const { return text(QStringLiteral("location")); }
    QString country() const { return text(QStringLiteral("country")); }
    // The trimmed location followed by ", " and the trimmed country, unless it already
    // holds the country (ignoring case).
    QString shown_location() const;
    QString status() const { return text(QStringLiteral("status"), QStringLiteral("offline")); }
    // "friends", "sent", "received" or "none".
    QString friendship() const { return text(QStringLiteral("friendship"), QStringLiteral("none")); }
};

struct UserSearchResults {
    QString query;
    QVariantList results;  // record items; empty when "results" is not a list
    QString error;         // shown instead of results when not empty
};
UserSearchResults read_user_search_results(const QVariant& message);
// Search replies apply only to the query still being asked: compared trimmed, ignoring case.
bool search_query_matches(const QString& reply_query, const QString& current_query);

class VerifiedAccountResult : public RecordView {
public:
    using RecordView::RecordView;

    // "name", else "callsign".
    QString name() const;
    QString display_name() const { return text(QStringLiteral("display_name")); }
    QString location() const { return text(QStringLiteral("location")); }
    QString status() const { return text(QStringLiteral("status"), QStringLiteral("Inactive")); }
};

struct VerifiedAccountSearchResults {
    QString query;
    QVariantList results;
};
VerifiedAccountSearchResults read_verified_account_search_results(const QVariant& message);

class AnnouncementRecord : public RecordView {
public:
    using RecordView::RecordView;

    // Default 0; nullopt when not a whole number.
    std::optional<qint64> announcement_id() const;
    QString title() const;         // "Tarvex system notice" when absent
    QString banner_title() const;  // "Tarvex notice" when absent
    QString message() const { return text(QStringLiteral("message")); }
    // The first 240 characters of the message, and "…" when it is longer.
    QString banner_preview() const;
    QString severity() const { return text(QStringLiteral("severity"), QStringLiteral("information")); }
    // 0 critical, 1 warning, 2 maintenance, 3 information, 4 anything else.
    int severity_rank() const;
    bool is_critical() const { return severity_rank() == 0; }
    QString starts_at() const { return text(QStringLiteral("starts_at")); }
    QString ends_at() const { return text(QStringLiteral("ends_at"), QStringLiteral("Not specified")); }
};

inline constexpr int ANNOUNCEMENT_PREVIEW_LIMIT = 240;

// By severity, then by the text of starts_at; equal keys keep their order.
QVariantList sorted_announcements(const QVariantList& announcements);
// The list with the record in place of the one with its id, or added. nullopt when
// the record's id is not a whole number.
std::optional<QVariantList> with_announcement(const QVariantList& announcements, const QVariant& record);
// The list without the announcements whose id is `announcement_id`.
QVariantList without_announcement(const QVariantList& announcements, qint64 announcement_id);

class NotificationSettings : public RecordView {
public:
    using RecordView::RecordView;

    // The server's switch names, in order; the server's "chat" is the local "desktop_chat".
    static const QStringList& server_keys();
    static QString local_key(const QString& server_key);
    // An absent switch is on, except "end_received", which is off.
    bool enabled(const QString& server_key) const;
    // (local key, on) for each of the five switches, in server_keys() order.
    QList<QPair<QString, bool>> local_switches() const;
};

class ClientPreferences : public RecordView {
public:
    using RecordView::RecordView;

    // Only when "notification_settings" is a record.
    std::optional<NotificationSettings> notification_settings() const;
};

class ChannelInvitationRecord : public RecordView {
public:
    using RecordView::RecordView;

    // Default 0; nullopt when not a whole number.
    std::optional<qint64> invitation_id() const;
    QString channel_name() const { return text(QStringLiteral("channel_name")); }
    QString invited_by_callsign() const { return text(QStringLiteral("invited_by_callsign"), QStringLiteral("A friend")); }
    QString status() const { return text(QStringLiteral("status")); }
    // A resolved invitation that added the channel to the channel list.
    bool accepted() const;
    // channel_invitation_sent: the invited friend.
    QString callsign() const { return text(QStringLiteral("callsign"), QStringLiteral("friend")); }
};

}  // namespace tarvex
