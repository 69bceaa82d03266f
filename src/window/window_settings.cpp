/*
 * Reads and writes the window's stored settings: the device id, the account fields and the channel
 * notices. Account fields come through record_text, so a missing one is stored as empty text. Each
 * function that writes ends with sync(), which flushes the change at once instead of leaving it to
 * a later turn of the event loop.
 */
#include "window/window_settings.h"

#include "session/session_keys.h"
#include "session/settings.h"
#include "window/window_construction.h"

#include <QJsonArray>

namespace tarvex {

QString settle_device_id(QSettings& settings)
{
    const QString stored = settings.value(keys::CONNECTION_DEVICE_ID, QString()).toString();
    // A hyphenated or upper-case id is accepted and returned in its 32-digit form, so an
    // installation keeps its id whichever form was stored.
    if (const auto digits = uuid_digits(stored)) {
        return *digits;
    }
    const QString fresh = new_random_id();
    settings.setValue(keys::CONNECTION_DEVICE_ID, fresh);
    settings.sync();
    return fresh;
}

QString account_settings_id(const QVariantMap& account, const QString& signed_in_username)
{
    // A blank id would put every such account under one shared key.
    const QString id = record_text(account, QStringLiteral("account_id")).trimmed();
    return id.isEmpty() ? signed_in_username : id;
}

void write_account_settings(QSettings& settings, const QVariantMap& account, const QString& signed_in_username)
{
    settings.setValue(keys::ACCOUNT_EMAIL, record_text(account, QStringLiteral("email")));
    settings.setValue(keys::ACCOUNT_CALLSIGN, signed_in_username);
    settings.setValue(keys::ACCOUNT_ID, record_text(account, QStringLiteral("account_id")));
    settings.setValue(keys::ACCOUNT_COUNTRY, record_text(account, QStringLiteral("country")));
    settings.setValue(keys::ACCOUNT_LOCATION, record_text(account, QStringLiteral("location")));
    settings.setValue(keys::ACCOUNT_VERIFICATION, record_text(account, QStringLiteral("verification_status")));
    // A name made of blanks counts as unset; any other stored name is kept.
    if (settings.value(keys::PROFILE_DISPLAY_NAME).toString().trimmed().isEmpty()) {
        settings.setValue(keys::PROFILE_DISPLAY_NAME, record_text(account, QStringLiteral("full_name")));
    }
    settings.sync();
}

QVariantList load_channel_admin_notices(const QSettings& settings, const QString& key)
{
    QVariantList notices;
    for (const QJsonValue& entry : read_json_array_setting(settings, key)) {
        if (entry.isObject()) {
            notices << entry.toObject().toVariantMap();
        }
    }
    if (notices.size() > CHANNEL_ADMIN_NOTICES_KEPT) {
        // Keeps the end of the list: of 23 notices, mid(3) drops the first 3. The cap applies on
        // loading; storing writes the list as given.
        notices = notices.mid(notices.size() - CHANNEL_ADMIN_NOTICES_KEPT);
    }
    return notices;
}

void store_channel_admin_notices(QSettings& settings, const QString& key, const QVariantList& notices)
{
    write_json_setting(settings, key, QJsonArray::fromVariantList(notices));
    settings.sync();
}

}  // namespace tarvex
