#pragma once
// Where the profile popup opens and on which side its panel shows: pure functions of
// the anchor (the global bottom-left corner of the profile button), the button's
// corners, the sizes and the available geometry of the anchor's screen.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace tarvex {

// The area the popup must fit: the screen's available geometry, or with no screen a
// rectangle at the anchor the size of the popup.
QRect popup_area(const QRect* screen_available, const QPoint& anchor, const QSize& popup);

// True when both cards side by side (`cards_width`: both cards, the spacing between
// them and the shell's side margins) would end beyond the area's right edge.
bool profile_panel_opens_left(const QPoint& anchor, int cards_width, const QRect& area);

// Under the button, `gap` px down; left of the button's right edge when it would end beyond
// the right edge, above the button when beyond the bottom; never left of or above the area.
QPoint profile_popup_position(const QPoint& anchor, const QPoint& button_bottom_right, const QPoint& button_top_left,
                              const QSize& popup, const QRect& area, int gap);

// Whether the popup may draw see-through margins and soft shadows: only where a
// compositor blends them (Wayland and macOS always, X11 while a compositing manager
// runs). Elsewhere a see-through window shows black, so it is drawn opaque and masked.
bool popup_draws_translucent(const QString& platform_name, bool x11_compositor_running);

}  // namespace tarvex
