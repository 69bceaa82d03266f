#pragma once
// Settings keys of the channel lists and station muting, each followed by the signed-in
// account, and the loads the window makes of them at construction.

#include "session/json_writer.h"

#include <QSet>
#include <QSettings>
#include <QString>

namespace tarvex::keys {

inline const QString FAVORITE_CHANNELS_PREFIX = QStringLiteral("channels/favorites/");
inline const QString REMOVED_CHANNELS_PREFIX = QStringLiteral("channels/removed/");
inline const QString DASHBOARD_CHANNELS_PREFIX = QStringLiteral("channels/dashboard/");
inline const QString DASHBOARD_STATE_VERSION_PREFIX = QStringLiteral("channels/dashboard_state_version/");
inline const QString LOCALLY_MUTED_STATIONS_PREFIX = QStringLiteral("network/locally_muted_stations/");
// The stored photo of a station: the prefix and the case-folded callsign name its file path.
inline const QString PROFILE_AVATAR_PATH_PREFIX = QStringLiteral("profile/avatar/");
// Followed by the case-folded callsign: epoch seconds of the last photo download attempt.
inline const QString PROFILE_AVATAR_CHECKED_PREFIX = QStringLiteral("profile/avatar_checked/");
// The console's layout, the same for every account.
inline const QString DASHBOARD_SPLITTER_STATE = QStringLiteral("dashboard/splitter_state");
inline const QString DASHBOARD_RIGHT_SPLITTER_STATE = QStringLiteral("dashboard/right_splitter_state");
inline const QString DASHBOARD_CHANNEL_HEADER_STATE = QStringLiteral("dashboard/channel_header_state_v2");
// Sort memory of the user search (columns 0 to 2) and the channel browser (0 to 5).
inline const QString SEARCH_USERS_SORT_COLUMN = QStringLiteral("ui/search_users/sort_column");
inline const QString SEARCH_USERS_SORT_DESCENDING = QStringLiteral("ui/search_users/sort_descending");
inline const QString SEARCH_CHANNELS_SORT_COLUMN = QStringLiteral("ui/search_channels/sort_column_v2");
inline const QString SEARCH_CHANNELS_SORT_DESCENDING = QStringLiteral("ui/search_channels/sort_descending_v2");

}  // namespace tarvex::keys

namespace tarvex {

// The dashboard list version this program writes; older stores get a one-time reset.
inline constexpr int DASHBOARD_STATE_VERSION = 1;

// `prefix` followed by the callsign trimmed and case-folded, or "anonymous".
QString account_channel_key(const QString& prefix, const QString& signed_in_username);
// The muted-stations key: its callsign is upper case, unlike the channel lists.
QString locally_muted_stations_key(const QString& signed_in_username);
// A stored sort column: clamped to 0..last; absent or not a whole number gives `fallback`.
int read_sort_column(const QSettings* settings, const QString& key, int fallback, int last);

struct ChannelLists {
    QSet<QString> favorite;
    QSet<QString> removed;  // never holds a system channel
    QSet<QString> dashboard;
};

// Loads the three lists. The first load of an account (no state version yet) drops
// the stored dashboard list once and stores the current version.
ChannelLists load_channel_lists(QSettings& settings, const QString& signed_in_username);

QSet<QString> load_locally_muted_stations(const QSettings& settings, const QString& signed_in_username);

// The ids sorted by character codes.
QStringList sorted_channel_ids(const QSet<QString>& ids);
// The stored form of a list: a JSON array of the sorted ids, a blank after each comma.
QString channel_ids_json_text(const QSet<QString>& ids);
void write_channel_id_list(QSettings& settings, const QString& key, const QSet<QString>& ids);

// The fields of update_client_preferences carrying the two synchronised lists.
JsonObject channel_preferences_values(const QSet<QString>& dashboard_ids, const QSet<QString>& favorite_ids);

// The outcome of merging the server's client_preferences into the local lists.
struct ChannelPreferenceMerge {
    QSet<QString> dashboard;
    QSet<QString> favorite;
    // The first merge found local ids the server lacked: the merged lists go back.
    bool send_back = false;
};
// `first_merge`: the first client_preferences of the window; only it keeps local ids.
ChannelPreferenceMerge merge_channel_preferences(const QVariantMap& preferences, const ChannelLists& local,
                                                 bool first_merge);

}  // namespace tarvex
