#pragma once
// Settings keys of presence and announcements, and the reads the window makes of them
// at construction.

#include <QSet>
#include <QSettings>
#include <QString>

namespace tarvex::keys {

inline const QString PRESENCE_TRANSMISSION_TYPE = QStringLiteral("presence/transmission_type");
inline const QString PRESENCE_STATUS = QStringLiteral("presence/status");
inline const QString DISMISSED_ANNOUNCEMENTS = QStringLiteral("dismissedAnnouncements");

}  // namespace tarvex::keys

namespace tarvex {

inline const QString DEFAULT_PRESENCE_STATUS = QStringLiteral("Available");

// Stores the device's default transmission type when none is stored yet.
void store_default_transmission_type(QSettings& settings);
QString stored_transmission_type(const QSettings& settings);
QString stored_presence_status(const QSettings& settings);
QSet<QString> load_dismissed_announcement_ids(const QSettings& settings);

}  // namespace tarvex
