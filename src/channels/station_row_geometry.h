#pragma once
// Where the parts of a painted station row go, and where the hover card opens.
// Pure functions of rectangles, shared by the delegate, its tool tips and the
// hover previews.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarvex {

struct StationRowRects {
    QRect avatar;
    QRect callsign;
    QRect badge;
    QRect name;
    QRect channel_role;
    QRect flag;
    QRect speaker;
};

// The cells of a station row; every number passes through scaled_px. The callsign cell
// widens to `callsign_width` when that is more than its usual room, so a callsign shows whole
// and the display name gives way.
StationRowRects station_row_rects(const QRect& row, int callsign_width = 0);

struct LinkedRowRects {
    QRect avatar;
    QRect name;
    QRect detail;
    QRect chain;
    QRect flag;
    QRect speaker;
};

// The cells of a linked-channel row; the detail area is wider while it talks.
LinkedRowRects linked_row_rects(const QRect& row, bool talking);

// The avatar square of a row (the hover card's hit area).
QRect station_avatar_rect(const QRect& row);

// The presence badge of a station row: a circle whose bottom-right corner lies beyond the
// avatar's bottom-right corner, sized with the avatar so that at every scale it stays
// clear of the box that the avatar's drawn initials keep to.
QRect station_presence_badge_rect(const QRect& avatar);

// The top-left corner of the station hover card: right of the viewport, or left of
// it when it would pass the available area's right edge; then kept inside the area.
QPoint station_hover_card_position(const QRect& viewport_global, const QSize& card, int avatar_global_top,
                                   const QRect& available, int gap);

// The picture square of a channel cell (column 1) of a channel table.
QRect channel_picture_rect(const QRect& cell);

}  // namespace tarvex
