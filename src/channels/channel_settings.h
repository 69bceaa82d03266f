#pragma once
// Settings keys of the channel lists and station muting, each followed by the signed-in
// account, and the loads the window makes of them at construction.

#include <QSet>
#include <QSettings>
#include <QString>

namespace tarvex::keys {

inline const QString FAVORITE_CHANNELS_PREFIX = QStringLiteral("channels/favorites/");
inline const QString REMOVED_CHANNELS_PREFIX = QStringLiteral("channels/removed/");
inline const QString DASHBOARD_CHANNELS_PREFIX = QStringLiteral("channels/dashboard/");
inline const QString DASHBOARD_STATE_VERSION_PREFIX = QStringLiteral("channels/dashboard_state_version/");
inline const QString LOCALLY_MUTED_STATIONS_PREFIX = QStringLiteral("network/locally_muted_stations/");

}  // namespace tarvex::keys

namespace tarvex {

// The dashboard list version this program writes; older stores get a one-time reset.
inline constexpr int DASHBOARD_STATE_VERSION = 1;

// `prefix` followed by the callsign trimmed and case-folded, or "anonymous".
QString account_channel_key(const QString& prefix, const QString& signed_in_username);
// The muted-stations key: its callsign is upper case, unlike the channel lists.
QString locally_muted_stations_key(const QString& signed_in_username);

struct ChannelLists {
    QSet<QString> favorite;
    QSet<QString> removed;  // never holds a system channel
    QSet<QString> dashboard;
};

// Loads the three lists. The first load of an account (no state version yet) drops
// the stored dashboard list once and stores the current version.
ChannelLists load_channel_lists(QSettings& settings, const QString& signed_in_username);

QSet<QString> load_locally_muted_stations(const QSettings& settings, const QString& signed_in_username);

}  // namespace tarvex
