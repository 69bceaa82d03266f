#pragma once
// Item-data roles of station, linked-channel and channel rows, shared by the lists,
// their painting delegate and the hover previews.

#include <Qt>

namespace tarvex {

inline constexpr int STATION_CALLSIGN_ROLE = Qt::UserRole + 1;
inline constexpr int STATION_NAME_ROLE = Qt::UserRole + 2;
inline constexpr int STATION_TYPE_ROLE = Qt::UserRole + 3;
inline constexpr int STATION_TYPE_ICON_ROLE = Qt::UserRole + 4;
inline constexpr int STATION_TYPE_TOOLTIP_ROLE = Qt::UserRole + 5;
inline constexpr int STATION_STATUS_ROLE = Qt::UserRole + 6;
inline constexpr int STATION_COUNTRY_CODE_ROLE = Qt::UserRole + 7;
inline constexpr int STATION_COUNTRY_NAME_ROLE = Qt::UserRole + 8;
inline constexpr int STATION_AVATAR_MASTER_ROLE = Qt::UserRole + 9;
inline constexpr int STATION_TRANSMIT_MUTED_ROLE = Qt::UserRole + 10;
inline constexpr int STATION_LOCATION_ROLE = Qt::UserRole + 11;
inline constexpr int STATION_PUBLIC_EMAIL_ROLE = Qt::UserRole + 12;
inline constexpr int STATION_BASE_CALLSIGN_ROLE = Qt::UserRole + 13;
inline constexpr int STATION_CHANNEL_ROLE = Qt::UserRole + 14;
inline constexpr int CHANNEL_AVATAR_MASTER_ROLE = Qt::UserRole + 20;
inline constexpr int LINKED_CHANNEL_ROLE = Qt::UserRole + 40;
inline constexpr int LINKED_CHANNEL_DATA_ROLE = Qt::UserRole + 41;

// The whole DashboardRow of a channel table row (this table's own role).
inline constexpr int DASHBOARD_ROW_ROLE = Qt::UserRole + 60;

}  // namespace tarvex
