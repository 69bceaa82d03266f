#pragma once
// Channel console state of the main window: channel lists, station lists and the
// profile cache, the console's dialogs and the channel activity border.

#include "channels/ui/avatar_pictures.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QObject;
class QTimer;

namespace tarvex {

struct ChannelsState {
    QSet<QString> favorite_channel_ids;
    QSet<QString> removed_channel_ids;
    QSet<QString> dashboard_channel_ids;
    QSet<QString> locally_muted_stations;  // upper-case base callsigns
    // Case-folded callsign to StationProfile map; starts with the own station.
    QHash<QString, QVariantMap> station_profiles;
    // "CHANNEL", "FAVORITES", "MY CHANNELS" or "FRIENDS".
    QString dashboard_active_tab = QStringLiteral("CHANNEL");
    QHash<QString, QStringList> station_lists_by_channel;
    QHash<QString, QVariantList> linked_channels_by_channel;
    QHash<QString, QIcon> _mock_avatar_cache;
    QHash<QString, QObject*> _profile_photo_requests;  // callsign to its download in flight
    QHash<QString, int> _profile_photo_retry_counts;
    // Callsigns whose download waits for one of the MAX_PROFILE_PHOTO_DOWNLOADS slots.
    QStringList _profile_photo_waiting;
    // Decoded photos, artwork and drawn avatars; const readers fill it too.
    mutable AvatarPictureCache _avatar_pictures;
    QVariantList _dashboard_visible_channels;  // channel display rows in table order
    QStringList connected_stations;
    QVariantMap linked_stations_dialog_state;  // empty: no Connected Stations dialog open
    QPointer<QDialog> active_user_search_dialog;
    QPointer<QDialog> active_channel_management_dialog;

    // Channel activity border: "IDLE", "RX" or "TX".
    QString _channel_activity_state = QStringLiteral("IDLE");
    QString _channel_activity_target_channel_id;
    double _channel_activity_rx_last_packet = 0.0;
    QTimer* channel_activity_timer = nullptr;  // 33 ms, _tick_channel_activity_border

    // Pictures of the channel table, made once per picture rather than on each refill:
    // round channel icons by channel, picture and size; flag and globe icons by file.
    QHash<QString, QIcon> _channel_icon_cache;
    QHash<QString, QIcon> _location_icon_cache;
    bool _dashboard_page_built = false;
    // Counts join_channel requests, so a JOIN click can tell whether the selection sent one.
    int _join_requests_sent = 0;
};

}  // namespace tarvex
