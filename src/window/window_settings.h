#pragma once
// Settings keys of the main window's construction, and the reads and writes it makes
// of them. Keys of the sign-in (account/..., identity/active_role) are in session_keys.h.

#include <QSettings>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex::keys {

inline const QString ACCOUNT_CALLSIGN = QStringLiteral("account/callsign");
inline const QString CONNECTION_DEVICE_ID = QStringLiteral("connection/device_id");
// Followed by the account id (account_settings_id).
inline const QString CHANNEL_ADMIN_NOTICES_PREFIX = QStringLiteral("channelAdminNotices/");
inline const QString IDENTITY_ONBOARDING_SEEN_PREFIX = QStringLiteral("identity/onboarding_seen/");
inline const QString CLOSE_TO_TRAY_NOTICE_SEEN = QStringLiteral("application/close_to_tray_notice_seen");
// The folder a file dialog of each kind chose last (dialog_folders.h).
inline const QString DIALOG_LAST_MUSIC_FOLDER = QStringLiteral("dialogs/last_music_folder");
inline const QString DIALOG_LAST_PICTURES_FOLDER = QStringLiteral("dialogs/last_pictures_folder");
inline const QString DIALOG_LAST_DOCUMENTS_FOLDER = QStringLiteral("dialogs/last_documents_folder");

}  // namespace tarvex::keys

namespace tarvex {

inline constexpr int CHANNEL_ADMIN_NOTICES_KEPT = 20;

// The installation id: the stored id when it reads as a UUID (the stored text is left
// as it is), otherwise a new random id, stored and flushed at once.
QString settle_device_id(QSettings& settings);

// The account's "account_id" as text, or the callsign when the record has none.
QString account_settings_id(const QVariantMap& account, const QString& signed_in_username);

// Writes the account/... keys that the offline start-up reads back, and the profile
// display name when none is stored yet; flushes the store.
void write_account_settings(QSettings& settings, const QVariantMap& account, const QString& signed_in_username);

// The stored channel notices that are records, the last CHANNEL_ADMIN_NOTICES_KEPT.
QVariantList load_channel_admin_notices(const QSettings& settings, const QString& key);
// Writes the notices as a JSON list and flushes the store.
void store_channel_admin_notices(QSettings& settings, const QString& key, const QVariantList& notices);

}  // namespace tarvex
