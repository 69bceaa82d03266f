#include "social/social_settings.h"

#include "session/identity.h"
#include "session/settings.h"

namespace tarvex {

void store_default_transmission_type(QSettings& settings)
{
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

QSet<QString> load_dismissed_announcement_ids(const QSettings& settings)
{
    QSet<QString> ids;
    for (const QString& id : read_json_text_list_setting(settings, keys::DISMISSED_ANNOUNCEMENTS)) {
        ids.insert(id);
    }
    return ids;
}

}  // namespace tarvex
