#include "channels/channel_settings.h"

#include "session/constants.h"
#include "session/settings.h"

namespace tarvex {

QString account_channel_key(const QString& prefix, const QString& signed_in_username)
{
    const QString account = signed_in_username.trimmed().toCaseFolded();
    return prefix + (account.isEmpty() ? QStringLiteral("anonymous") : account);
}

QString locally_muted_stations_key(const QString& signed_in_username)
{
    return keys::LOCALLY_MUTED_STATIONS_PREFIX + signed_in_username.trimmed().toUpper();
}

ChannelLists load_channel_lists(QSettings& settings, const QString& signed_in_username)
{
    ChannelLists lists;
    for (const QString& id :
         read_json_text_list_setting(settings, account_channel_key(keys::FAVORITE_CHANNELS_PREFIX, signed_in_username))) {
        lists.favorite.insert(id);
    }
    for (const QString& id :
         read_json_text_list_setting(settings, account_channel_key(keys::REMOVED_CHANNELS_PREFIX, signed_in_username))) {
        if (id != WORLDWIDE_CHANNEL_ID && id != AUDIO_TEST_CHANNEL_ID) {
            lists.removed.insert(id);
        }
    }
    const QString version_key = account_channel_key(keys::DASHBOARD_STATE_VERSION_PREFIX, signed_in_username);
    const QString dashboard_key = account_channel_key(keys::DASHBOARD_CHANNELS_PREFIX, signed_in_username);
    if (settings.value(version_key, 0).toInt() < DASHBOARD_STATE_VERSION) {
        settings.remove(dashboard_key);
        settings.setValue(version_key, DASHBOARD_STATE_VERSION);
        settings.sync();
    } else {
        for (const QString& id : read_json_text_list_setting(settings, dashboard_key)) {
            lists.dashboard.insert(id);
        }
    }
    return lists;
}

QSet<QString> load_locally_muted_stations(const QSettings& settings, const QString& signed_in_username)
{
    QSet<QString> stations;
    for (const QString& callsign : read_json_text_list_setting(settings, locally_muted_stations_key(signed_in_username))) {
        stations.insert(callsign.toUpper());
    }
    return stations;
}

}  // namespace tarvex
