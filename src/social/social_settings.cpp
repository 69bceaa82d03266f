/*
 * Reads the presence and announcement settings and turns stored text into the values in use. The
 * stored_ functions return the raw text or a default; the functions without a settings argument
 * then fold that text, so odd stored values need no handling earlier.
 */
#include "social/social_settings.h"

#include "session/identity.h"
#include "session/settings.h"

namespace tarvex {

void store_default_transmission_type(QSettings& settings)
{
    // An existing value is left alone, so the user's choice outlives later starts.
    if (!settings.contains(keys::PRESENCE_TRANSMISSION_TYPE)) {
        settings.setValue(keys::PRESENCE_TRANSMISSION_TYPE, device_default_transmission_type());
    }
}

QString stored_transmission_type(const QSettings& settings)
{
    return settings.value(keys::PRESENCE_TRANSMISSION_TYPE, device_default_transmission_type()).toString();
}

QString stored_presence_status(const QSettings& settings)
{
    return settings.value(keys::PRESENCE_STATUS, DEFAULT_PRESENCE_STATUS).toString();
}

QString presence_status(const QString& stored)
{
    return stored.toCaseFolded() == QLatin1String("busy") ? QStringLiteral("Busy") : QStringLiteral("Available");
}

QString effective_presence_status(const QString& stored, bool external_call_active)
{
    // The call overrides the status without storing anything, so the user's own choice returns
    // when it ends.
    return external_call_active ? QStringLiteral("Busy") : presence_status(stored);
}

QString identity_transmission_type(const QString& role, const QString& stored_type)
{
    // The role decides first; for these two the stored personal type is ignored.
    if (role == QLatin1String("link")) {
        return QStringLiteral("gateway");
    }
    if (role == QLatin1String("repeater")) {
        return QStringLiteral("repeater");
    }
    return transmission_type_value(stored_type);
}

bool busy_option(const QSettings& settings, const QString& option_name)
{
    return settings.value(keys::PRESENCE_OPTION_PREFIX + option_name, true).toBool();
}

QSet<QString> load_dismissed_announcement_ids(const QSettings& settings)
{
    QSet<QString> ids;
    for (const QString& id : read_json_text_list_setting(settings, keys::DISMISSED_ANNOUNCEMENTS)) {
        ids.insert(id);
    }
    return ids;
}

}  // namespace tarvex
