/*
 * Turns five lists of source records into notification entries, lays them over the history kept so
 * far and counts what still waits for the user. The entries made by built_notifications go into
 * merged_notifications together with the history and the cleared ids, and the unread functions
 * then compare the merged list with the read ids and the ids still current. No state is kept
 * between calls: the caller holds the history and the id sets. The entry id ties the steps
 * together, so the same source record must give the same id on each build.
 */
#include "social/notification_list.h"

#include "session/record_fields.h"
#include "social/notification_ids.h"

#include <QHash>

namespace tarvex {

namespace {
const QString kId = QStringLiteral("notification_id");

// A record id as it appears in an entry's id: whole numbers as whole-number text, other
// values as text, a missing field as an empty part.
QString id_part(const QVariantMap& record, const QString& field)
{
    // A missing field leaves the part empty, so the id is then just the kind and a colon, such as
    // "channel-invite:".
    if (!record.contains(field)) {
        return QString();
    }
    const QVariant value = record.value(field);
    // The dispatcher keys these ids by the parsed number, so " 12" and 12.0 are "12" here too.
    if (const std::optional<qint64> number = field_whole_number(value)) {
        return QString::number(*number);
    }
    return field_text(value);
}

// For a whole number this gives the same text as notification_id() does: kind "announcement" with
// 7 or 7.0 becomes "announcement:7". The two must stay in step, or an id cleared by number would
// no longer match the entry built here.
QString kind_id(const QString& kind, const QVariantMap& record, const QString& field)
{
    return kind + QLatin1Char(':') + id_part(record, field);
}
}  // namespace

QVariantMap notification_record(const QString& id, const QString& kind, const QString& title,
                                const QString& message, const QVariantMap& data)
{
    // The whole source record travels along under "data", so fields that the title and message
    // leave out stay within reach of whoever handles the entry.
    return {{kId, id},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("title"), title},
            {QStringLiteral("message"), message},
            {QStringLiteral("data"), data}};
}

// A record without an id gives an empty string, which the merge uses to drop such history records.
QString notification_record_id(const QVariantMap& notification)
{
    return notification.value(kId).toString();
}

QVariantList built_notifications(const NotificationSources& sources)
{
    QVariantList out;
    for (const QVariant& item : sources.pending_friend_requests) {
        // The id comes from request_id when the record has that field and from the name otherwise,
        // so a request without an id of its own can still be told from those of other people.
        const QVariantMap r = as_record(item);
        // Request ids are text: kept as they are.
        const QString id = QStringLiteral("friend:") + (r.contains(QStringLiteral("request_id"))
                                                             ? text_field(r, QStringLiteral("request_id"))
                                                             : text_field(r, QStringLiteral("name")));
        out << notification_record(
            id, NOTIFICATION_FRIEND_REQUEST, QStringLiteral("New friend request"),
            text_field(r, QStringLiteral("name"), QStringLiteral("Someone")) + QStringLiteral(" added you as a friend."), r);
    }
    for (const QVariant& item : sources.pending_channel_admin_invitations) {
        const QVariantMap r = as_record(item);
        // Both texts go into one arg() call, which fills the places in a single pass. With chained
        // calls, a callsign containing "%2" would itself be filled with the channel name.
        out << notification_record(kind_id(CHANNEL_ADMIN_NOTIFICATION_KIND, r, QStringLiteral("invitation_id")),
                                   NOTIFICATION_CHANNEL_ADMIN_INVITATION, QStringLiteral("Channel admin invitation"),
                                   QStringLiteral("%1 invited you to administer %2.")
                                       .arg(text_field(r, QStringLiteral("owner_callsign"), QStringLiteral("A channel owner")),
                                            text_field(r, QStringLiteral("channel_name"), QStringLiteral("a Tarvex channel"))),
                                   r);
    }
    for (const QVariant& item : sources.pending_channel_invitations) {
        const QVariantMap r = as_record(item);
        out << notification_record(kind_id(QStringLiteral("channel-invite"), r, QStringLiteral("invitation_id")),
                                   NOTIFICATION_CHANNEL_INVITATION, QStringLiteral("Channel invitation"),
                                   QStringLiteral("%1 invited you to add %2 to your channel list.")
                                       .arg(text_field(r, QStringLiteral("invited_by_callsign"), QStringLiteral("A friend")),
                                            text_field(r, QStringLiteral("channel_name"), QStringLiteral("a channel"))),
                                   r);
    }
    for (const QVariant& item : sources.active_announcements) {
        const QVariantMap r = as_record(item);
        out << notification_record(kind_id(ANNOUNCEMENT_NOTIFICATION_KIND, r, QStringLiteral("announcement_id")),
                                   NOTIFICATION_ANNOUNCEMENT,
                                   text_field(r, QStringLiteral("title"), QStringLiteral("Tarvex system notice")),
                                   text_field(r, QStringLiteral("message")), r);
    }
    for (const QVariant& item : sources.channel_admin_notices) {
        const QVariantMap r = as_record(item);
        // The update time is part of the id, so a later update of the same channel counts as a new
        // entry even when the user has read or cleared the earlier one.
        out << notification_record(QStringLiteral("channel:") + text_field(r, QStringLiteral("channel_id")) +
                                       QLatin1Char(':') + text_field(r, QStringLiteral("updated_at")),
                                   NOTIFICATION_CHANNEL_UPDATE,
                                   text_field(r, QStringLiteral("title"), QStringLiteral("Your channel was updated")),
                                   text_field(r, QStringLiteral("message"),
                                              QStringLiteral("A Tarvex administrator updated your channel.")),
                                   r);
    }
    return out;
}

QVariantList merged_notifications(const QVariantList& current, const QVariantList& history,
                                  const QSet<QString>& cleared_ids)
{
    // Current records by id: a repeated id replaces the earlier record in its place.
    QStringList current_order;
    // The hash has no order of its own, so current_order keeps the sequence in which ids first
    // appear. The same pairing of a list and a hash is used for the merged result below.
    QHash<QString, QVariantMap> current_by_id;
    for (const QVariant& item : current) {
        const QVariantMap record = item.toMap();
        const QString id = notification_record_id(record);
        // Cleared ids are dropped from the current records as well as from the history; otherwise
        // a source that still reports the record would bring the entry straight back.
        if (cleared_ids.contains(id)) {
            continue;
        }
        if (!current_by_id.contains(id)) {
            current_order << id;
        }
        current_by_id.insert(id, record);
    }
    QStringList order;
    QHash<QString, QVariantMap> merged;
    // The history goes in first because it fixes the positions. Of a repeated id the first record
    // stays, unlike in the current list, where the last one wins.
    for (const QVariant& item : history) {
        const QVariantMap record = item.toMap();
        const QString id = notification_record_id(record);
        if (id.isEmpty() || cleared_ids.contains(id) || merged.contains(id)) {
            continue;
        }
        order << id;
        merged.insert(id, record);
    }
    // An id already in the history keeps its place and takes the new content; an unknown id goes
    // to the end. History a, b with current b2 (same id as b) and c gives a, b2, c.
    for (const QString& id : current_order) {
        if (!merged.contains(id)) {
            order << id;
        }
        merged.insert(id, current_by_id.value(id));
    }
    // The list is cut at the front, where the longest-held entries are: with 205 ids, mid(5) keeps
    // the last 200. The records cut off stay in the hash but are not copied to the result.
    if (order.size() > NOTIFICATIONS_KEPT) {
        order = order.mid(order.size() - NOTIFICATIONS_KEPT);
    }
    QVariantList out;
    out.reserve(order.size());
    for (const QString& id : order) {
        out << merged.value(id);
    }
    return out;
}

QSet<QString> notification_ids(const QVariantList& notifications)
{
    // A set suits the callers' lookups; repeated ids collapse into one.
    QSet<QString> ids;
    for (const QVariant& item : notifications) {
        ids.insert(notification_record_id(item.toMap()));
    }
    return ids;
}

bool notification_unread(const QVariantMap& notification, const QSet<QString>& read_ids,
                         const QSet<QString>& current_ids)
{
    const QString id = notification_record_id(notification);
    // Both conditions are needed. An id in neither set is an entry whose source has gone, and it
    // does not count although it was never read.
    return current_ids.contains(id) && !read_ids.contains(id);
}

int unread_notification_count(const QVariantList& notifications, const QSet<QString>& read_ids,
                              const QSet<QString>& current_ids)
{
    // Entries are counted, not ids, so a list that repeats an id would count it twice. The result
    // of merged_notifications holds each id once.
    int unread = 0;
    for (const QVariant& item : notifications) {
        unread += notification_unread(item.toMap(), read_ids, current_ids) ? 1 : 0;
    }
    return unread;
}

QString notification_bell_text(int unread)
{
    const QString bell = QStringLiteral("\U0001F514");
    // A count of zero or below shows the bell alone; 3 gives the bell, two blanks and "3".
    return unread > 0 ? bell + QStringLiteral("  ") + QString::number(unread) : bell;
}

}  // namespace tarvex
