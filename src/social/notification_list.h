#pragma once
// The notification centre's entries as pure functions over records: the five kinds
// built from their sources, the merge that keeps seen entries in place until cleared,
// and the bell's unread count and text.

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex {

inline constexpr int NOTIFICATIONS_KEPT = 200;

inline const QString NOTIFICATION_FRIEND_REQUEST = QStringLiteral("friend_request");
inline const QString NOTIFICATION_CHANNEL_ADMIN_INVITATION = QStringLiteral("channel_admin_invitation");
inline const QString NOTIFICATION_CHANNEL_INVITATION = QStringLiteral("channel_invitation");
inline const QString NOTIFICATION_ANNOUNCEMENT = QStringLiteral("announcement");
inline const QString NOTIFICATION_CHANNEL_UPDATE = QStringLiteral("channel_update");

// The window's five sources of entries.
struct NotificationSources {
    QVariantList pending_friend_requests;
    QVariantList pending_channel_admin_invitations;
    QVariantList pending_channel_invitations;
    QVariantList active_announcements;
    QVariantList channel_admin_notices;
};

// A NotificationRecord {notification_id, kind, title, message, data}.
QVariantMap notification_record(const QString& id, const QString& kind, const QString& title,
                                const QString& message, const QVariantMap& data);
QString notification_record_id(const QVariantMap& notification);

// Step 1: the records of the five sources, kind by kind in this order.
QVariantList built_notifications(const NotificationSources& sources);
// Steps 2 to 5: the current records over the retained history, cleared ids left out,
// seen ids in their place with the latest content, new ids last; the last
// NOTIFICATIONS_KEPT.
QVariantList merged_notifications(const QVariantList& current, const QVariantList& history,
                                  const QSet<QString>& cleared_ids);

// The ids of a list of records.
QSet<QString> notification_ids(const QVariantList& notifications);
// Whether an entry is unread: not seen yet and its source still current. An entry whose
// source has gone (an accepted friend request, an ended announcement) stays listed until
// cleared, but no longer waits for the user.
bool notification_unread(const QVariantMap& notification, const QSet<QString>& read_ids,
                         const QSet<QString>& current_ids);
int unread_notification_count(const QVariantList& notifications, const QSet<QString>& read_ids,
                              const QSet<QString>& current_ids);
// "🔔" alone, or "🔔", two blanks and the count.
QString notification_bell_text(int unread);

}  // namespace tarvex
