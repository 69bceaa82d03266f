#pragma once
// Settings keys of presence and announcements, and the reads the window makes of them
// at construction.

#include <QSet>
#include <QSettings>
#include <QString>

namespace tarvex::keys {

inline const QString PRESENCE_TRANSMISSION_TYPE = QStringLiteral("presence/transmission_type");
inline const QString PRESENCE_STATUS = QStringLiteral("presence/status");
// The Busy Mode choices of the profile popup: stored and shown only.
inline const QString PRESENCE_OPTION_PREFIX = QStringLiteral("presence/");
inline const QString PRESENCE_BUSY_RECORD = QStringLiteral("presence/busy_record");
inline const QString PRESENCE_BUSY_SILENCE = QStringLiteral("presence/busy_silence");
inline const QString DISMISSED_ANNOUNCEMENTS = QStringLiteral("dismissedAnnouncements");

}  // namespace tarvex::keys

namespace tarvex {

inline const QString DEFAULT_PRESENCE_STATUS = QStringLiteral("Available");

// Stores the device's default transmission type when none is stored yet.
void store_default_transmission_type(QSettings& settings);
QString stored_transmission_type(const QSettings& settings);
QString stored_presence_status(const QSettings& settings);
// A stored status folded to "Busy" (any case of "busy") or "Available" (anything else).
QString presence_status(const QString& stored);
// "Busy" while another program uses the microphone, else the stored status folded.
QString effective_presence_status(const QString& stored, bool external_call_active);
// The operating identity's transmission type: "gateway" for a link, "repeater" for a
// repeater, else the stored personal type normalised (the device default when it is no
// transmission type key).
QString identity_transmission_type(const QString& role, const QString& stored_type);
// A Busy Mode choice ("busy_record" or "busy_silence"); true unless stored false.
bool busy_option(const QSettings& settings, const QString& option_name);
QSet<QString> load_dismissed_announcement_ids(const QSettings& settings);

}  // namespace tarvex
