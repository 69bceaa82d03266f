#pragma once
// Ids of the notification centre's entries. Record ids are whole numbers on the wire and
// are always written as whole-number text ("channel-admin:12", never "12.0"), so the
// ids the user clears match the ids the centre builds.

#include <QString>

namespace tarvex {

inline const QString CHANNEL_ADMIN_NOTIFICATION_KIND = QStringLiteral("channel-admin");
inline const QString ANNOUNCEMENT_NOTIFICATION_KIND = QStringLiteral("announcement");

// "<kind>:<id>".
inline QString notification_id(const QString& kind, qint64 id)
{
    return kind + QLatin1Char(':') + QString::number(id);
}

inline QString channel_admin_notification_id(qint64 invitation_id)
{
    return notification_id(CHANNEL_ADMIN_NOTIFICATION_KIND, invitation_id);
}

}  // namespace tarvex
