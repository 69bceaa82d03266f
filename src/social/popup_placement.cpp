/*
 * Works out where the profile popup goes from plain geometry and keeps no state. The result of
 * popup_area serves as the area for the side and position checks, which measure against its
 * exclusive ends.
 */
#include "social/popup_placement.h"

#include <algorithm>

namespace tarvex {

namespace {
// The first coordinates past the area (QRect's right() and bottom() are the last inside).
int right_end(const QRect& area)
{
    return area.x() + area.width();
}
int bottom_end(const QRect& area)
{
    return area.y() + area.height();
}
}  // namespace

QRect popup_area(const QRect* screen_available, const QPoint& anchor, const QSize& popup)
{
    return screen_available ? *screen_available : QRect(anchor, popup);
}

bool profile_panel_opens_left(const QPoint& anchor, int cards_width, const QRect& area)
{
    return anchor.x() + cards_width > right_end(area);
}

QPoint profile_popup_position(const QPoint& anchor, const QPoint& button_bottom_right, const QPoint& button_top_left,
                              const QSize& popup, const QRect& area, int gap)
{
    int x = anchor.x();
    // Ending exactly at the edge still fits: in an area 1920 wide starting at 0, x 1600 with width
    // 320 stays, while 1601 moves.
    if (x + popup.width() > right_end(area)) {
        x = button_bottom_right.x() - popup.width();
    }
    int y = anchor.y() + gap;
    if (y + popup.height() > bottom_end(area)) {
        y = button_top_left.y() - popup.height() - gap;
    }
    // The clamp comes last, so a popup larger than the area still shows its top left corner.
    return {std::max(x, area.left()), std::max(y, area.top())};
}

bool popup_draws_translucent(const QString& platform_name, bool x11_compositor_running)
{
    if (platform_name == QLatin1String("xcb")) {
        return x11_compositor_running;
    }
    return platform_name.startsWith(QLatin1String("wayland")) || platform_name == QLatin1String("cocoa");
}

}  // namespace tarvex
