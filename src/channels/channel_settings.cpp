/*
 * Loads an account's channel lists and muted stations from the settings, writes id lists back as
 * JSON text, and merges the local lists with those in a preferences map. Settings keys are built
 * from a prefix and the normalized username, so reading and writing must use the same key
 * function. Ids live in unordered sets and are sorted on the way out, which makes equal sets give
 * equal text.
 */
#include "channels/channel_settings.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/settings.h"

#include <algorithm>

namespace tarvex {

// " Bob " and "bob" share one key, and a blank name uses "anonymous". Changing this normalization
// would leave lists already stored under keys that are no longer read.
QString account_channel_key(const QString& prefix, const QString& signed_in_username)
{
    const QString account = signed_in_username.trimmed().toCaseFolded();
    return prefix + (account.isEmpty() ? QStringLiteral("anonymous") : account);
}

QString locally_muted_stations_key(const QString& signed_in_username)
{
    // Unlike the channel keys this one is upper case, and a blank name leaves the bare prefix.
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
        // Keeps the two system channels from being loaded as removed, whatever the settings hold.
        if (id != WORLDWIDE_CHANNEL_ID && id != AUDIO_TEST_CHANNEL_ID) {
            lists.removed.insert(id);
        }
    }
    const QString version_key = account_channel_key(keys::DASHBOARD_STATE_VERSION_PREFIX, signed_in_username);
    const QString dashboard_key = account_channel_key(keys::DASHBOARD_CHANNELS_PREFIX, signed_in_username);
    // A missing version counts as 0. An outdated dashboard list is discarded and the new version
    // stored, so this happens once per account; the dashboard comes back empty from this load,
    // while favorites and removed channels are kept.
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
        // Lookups in this set need upper-case callsigns.
        stations.insert(callsign.toUpper());
    }
    return stations;
}

QStringList sorted_channel_ids(const QSet<QString>& ids)
{
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());  // QString's operator< compares UTF-16 code units
    return sorted;
}

// The set {b, a} gives ["a", "b"], and an empty set gives [].
QString channel_ids_json_text(const QSet<QString>& ids)
{
    QByteArray out("[");
    bool first = true;
    for (const QString& id : sorted_channel_ids(ids)) {
        if (!first) {
            out += ", ";
        }
        first = false;
        write_json_string(out, id);
    }
    out += ']';
    return QString::fromUtf8(out);
}

void write_channel_id_list(QSettings& settings, const QString& key, const QSet<QString>& ids)
{
    store_setting(settings, key, channel_ids_json_text(ids));
}

JsonObject channel_preferences_values(const QSet<QString>& dashboard_ids, const QSet<QString>& favorite_ids)
{
    JsonArray dashboard;
    for (const QString& id : sorted_channel_ids(dashboard_ids)) {
        dashboard.append(id);
    }
    JsonArray favorite;
    for (const QString& id : sorted_channel_ids(favorite_ids)) {
        favorite.append(id);
    }
    return JsonObject{{QStringLiteral("dashboard_channel_ids"), dashboard},
                      {QStringLiteral("favorite_channel_ids"), favorite}};
}

namespace {
// Trimming can make two ids equal, and the set then keeps one: " 7 ", "7" and "" give just "7".
QSet<QString> preference_ids(const QVariantMap& preferences, const QString& key)
{
    QSet<QString> ids;
    for (const QString& id : text_list_field(preferences, key)) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty()) {
            ids.insert(trimmed);
        }
    }
    return ids;
}
}  // namespace

ChannelPreferenceMerge merge_channel_preferences(const QVariantMap& preferences, const ChannelLists& local,
                                                 bool first_merge)
{
    ChannelPreferenceMerge merge;
    merge.dashboard = preference_ids(preferences, QStringLiteral("dashboard_channel_ids"));
    merge.favorite = preference_ids(preferences, QStringLiteral("favorite_channel_ids"));
    if (first_merge) {
        // Has to be worked out before the lists are united, since afterwards the local ids would
        // be contained in any case. Preferences {1, 2} with local {2, 3} give {1, 2, 3} and ask to
        // send back, because 3 was missing. On later merges the local lists are ignored, so an id
        // dropped from the preferences does not return.
        merge.send_back = !local.dashboard.isEmpty() && !merge.dashboard.contains(local.dashboard);
        merge.send_back = merge.send_back || (!local.favorite.isEmpty() && !merge.favorite.contains(local.favorite));
        merge.dashboard.unite(local.dashboard);
        merge.favorite.unite(local.favorite);
    }
    return merge;
}

// Missing or non-numeric text gives the fallback, but a number out of range is clamped: with last
// 5, "9" gives 5. The fallback itself is not clamped, and last must not be negative.
int read_sort_column(const QSettings* settings, const QString& key, int fallback, int last)
{
    if (!settings) {
        return fallback;
    }
    bool ok = false;
    const int column = settings->value(key).toString().trimmed().toInt(&ok);
    return ok ? std::clamp(column, 0, last) : fallback;
}

}  // namespace tarvex
