/*
 * Computes the geometry of the overlay as pure functions: its size, its place on the screens and
 * the position of its rows and columns. Callers pass in the queue, the screens and the scaled
 * metrics, and nothing is kept between calls. Placement first finds a screen through a chain of
 * fallbacks, then works on that screen's available area. The height and the row list are computed
 * separately but use the same helpers and conditions, so a change to one has to be made in the
 * other.
 */
#include "voice/overlay_layout.h"

#include "session/ui_scale.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace tarvex {

// Scales from a fresh set of defaults, so calling it again does not scale a value twice.
OverlayMetrics OverlayMetrics::scaled()
{
    const OverlayMetrics design;
    OverlayMetrics m;
    m.min_width = scaled_px(design.min_width);
    m.default_width = scaled_px(design.default_width);
    m.screen_margin = scaled_px(design.screen_margin);
    m.edge_grab = scaled_px(design.edge_grab);
    m.screen_allowance = scaled_px(design.screen_allowance);
    m.overflow_width = scaled_px(design.overflow_width);
    m.long_label_width = scaled_px(design.long_label_width);
    return m;
}

// The extra line needs an expanded queue with more waiters than fit and enough width for its text.
// When it is left out, the divider from overlay_rows still gives the full count.
bool overlay_shows_overflow(const OverlayQueueView& view, const OverlayMetrics& metrics)
{
    return view.show_queue && view.expanded && view.waiters > OVERLAY_MAX_VISIBLE_WAITERS
           && view.width >= metrics.overflow_width;
}

// A collapsed or hidden queue shows no waiters, and a negative count is treated as zero.
int overlay_shown_waiters(const OverlayQueueView& view)
{
    return view.show_queue && view.expanded ? std::min(std::max(view.waiters, 0), OVERLAY_MAX_VISIBLE_WAITERS) : 0;
}

// Adds up the same parts that overlay_rows lays out. The divider counts even when the queue is
// collapsed, because it stays visible then. The result doesn't fall below one row plus padding, so
// an idle overlay keeps its size.
int overlay_target_height(const OverlayQueueView& view, const OverlayMetrics& metrics)
{
    const int rows = overlay_shown_waiters(view) + (overlay_shows_overflow(view, metrics) ? 1 : 0);
    const int divider = view.show_queue && view.waiters > 0 ? OVERLAY_DIVIDER_HEIGHT : 0;
    const int active = view.active ? OVERLAY_ROW_HEIGHT : 0;
    return std::max(OVERLAY_ROW_HEIGHT + 2 * OVERLAY_PADDING,
                    2 * OVERLAY_PADDING + rows * OVERLAY_ROW_HEIGHT + divider + active);
}

// Falls back to the first screen when none is marked primary, so the result is empty only for an
// empty list.
std::optional<OverlayScreen> overlay_primary_screen(const QList<OverlayScreen>& screens)
{
    for (const OverlayScreen& screen : screens) {
        if (screen.primary) {
            return screen;
        }
    }
    if (screens.isEmpty()) {
        return std::nullopt;
    }
    return screens.first();
}

std::optional<OverlayScreen> overlay_screen_named(const QList<OverlayScreen>& screens, const QString& name)
{
    // Without this check, an unset saved name could match a screen that reports an empty name.
    if (name.isEmpty()) {
        return std::nullopt;
    }
    for (const OverlayScreen& screen : screens) {
        if (screen.name == name) {
            return screen;
        }
    }
    return std::nullopt;
}

// Tests the available area, so a point on a screen but outside that area finds nothing. The first
// match wins.
std::optional<OverlayScreen> overlay_screen_at(const QList<OverlayScreen>& screens, const QPoint& point)
{
    for (const OverlayScreen& screen : screens) {
        if (screen.available.contains(point)) {
            return screen;
        }
    }
    return std::nullopt;
}

QRect overlay_area(const std::optional<OverlayScreen>& screen)
{
    return screen ? screen->available : OVERLAY_NO_SCREEN_AREA;
}

// Bottom-right corner, inset by the margin. In an area of 1920 × 1040 at the origin, a 300 × 100
// overlay with a margin of 20 lands at (1600, 920). The sums use left() + width() because
// QRect::right() is one less.
QPoint overlay_default_position(const QRect& area, int width, int height, const OverlayMetrics& metrics)
{
    return {area.left() + area.width() - width - metrics.screen_margin,
            area.top() + area.height() - height - metrics.screen_margin};
}

// Both dimensions of the overlap must reach their minimum, so a long but very thin strip at the
// screen's edge doesn't count as visible.
bool overlay_position_visible(const QRect& area, const QRect& rect)
{
    const QRect overlap = area.intersected(rect);
    return overlap.width() >= OVERLAY_MIN_VISIBLE_WIDTH && overlap.height() >= OVERLAY_MIN_VISIBLE_HEIGHT;
}

QPoint overlay_first_position(const QList<OverlayScreen>& screens, const QString& saved_screen_name,
                              const std::optional<QPoint>& saved_position, const QSize& size,
                              const OverlayMetrics& metrics)
{
    std::optional<OverlayScreen> screen = overlay_screen_named(screens, saved_screen_name);
    if (!screen) {
        screen = overlay_primary_screen(screens);
    }
    const QRect area = overlay_area(screen);
    // The saved position is tested only against the screen chosen above. If the saved screen is
    // gone, a position that lay on it usually misses the primary area and the default corner is
    // used.
    if (saved_position && overlay_position_visible(area, QRect(*saved_position, size))) {
        return *saved_position;
    }
    return overlay_default_position(area, size.width(), size.height(), metrics);
}

// Shifts the frame into one screen without changing its size. The screen under the frame's centre
// comes first, then the one under its top-left corner, the saved one and the primary one. In an
// area 1920 wide starting at 0, a 300-wide frame at x = 1800 moves to 1620.
QPoint overlay_moved_inside(const QList<OverlayScreen>& screens, const QRect& frame, const QString& saved_screen_name)
{
    std::optional<OverlayScreen> screen = overlay_screen_at(screens, frame.center());
    if (!screen) {
        screen = overlay_screen_at(screens, frame.topLeft());
    }
    if (!screen) {
        screen = overlay_screen_named(screens, saved_screen_name);
    }
    if (!screen) {
        screen = overlay_primary_screen(screens);
    }
    const QRect area = overlay_area(screen);
    // Clamped to the far edge first, then to the near one: the top-left corner wins.
    const int x = std::max(area.left(), std::min(frame.x(), area.left() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(frame.y(), area.top() + area.height() - frame.height()));
    return {x, y};
}

// Raises the stored width to the minimum, then limits it to the primary screen. Only a screen
// marked primary counts here, without the first-screen fallback of overlay_primary_screen; if none
// is marked, no upper limit applies.
int overlay_initial_width(int stored_width, const QList<OverlayScreen>& screens, const OverlayMetrics& metrics)
{
    int width = std::max(stored_width, metrics.min_width);
    for (const OverlayScreen& screen : screens) {
        if (screen.primary) {
            // The inner max keeps the limit from dropping below the minimum width on a very narrow
            // screen.
            width = std::min(width, std::max(metrics.min_width, screen.available.width() - metrics.screen_allowance));
            break;
        }
    }
    return width;
}

int overlay_max_width(const QList<OverlayScreen>& screens, const QPoint& cursor, const OverlayMetrics& metrics)
{
    std::optional<OverlayScreen> screen = overlay_screen_at(screens, cursor);
    if (!screen) {
        screen = overlay_primary_screen(screens);
    }
    if (!screen) {
        return OVERLAY_NO_SCREEN_MAX_WIDTH;
    }
    return std::max(metrics.min_width, screen->available.width() - metrics.screen_allowance);
}

// Works from the geometry at the moment of the press, so dx is the total distance since then and
// not the last step. An edge other than left or right returns that geometry unchanged.
QRect overlay_resized(OverlayEdge edge, const QRect& press_geometry, int dx, int max_width,
                      const OverlayMetrics& metrics)
{
    // std::clamp requires its lower bound not to exceed the upper one, so a small max_width is
    // raised to the minimum.
    const int upper = std::max(metrics.min_width, max_width);
    QRect result = press_geometry;
    if (edge == OverlayEdge::Left) {
        const int width = std::clamp(press_geometry.width() - dx, metrics.min_width, upper);
        // The right edge stays fixed and x follows from the clamped width. With x = 100, width 300
        // and dx = 50, the width becomes 250 and x becomes 150; at a minimum of 280, x would stop
        // at 120 instead of sliding on.
        const int right = press_geometry.x() + press_geometry.width();
        result.setRect(right - width, press_geometry.y(), width, press_geometry.height());
    } else if (edge == OverlayEdge::Right) {
        const int width = std::clamp(press_geometry.width() + dx, metrics.min_width, upper);
        result.setWidth(width);
    }
    return result;
}

// Prefers the entry's own position and falls back to its place in the list when that is missing or
// unusable. An entry that is not a map has no position and takes the fallback too.
int overlay_waiter_number(const QVariant& entry, int place)
{
    const QVariant position = entry.toMap().value(QStringLiteral("position"));
    int number = place;
    if (position.isValid() && !position.isNull()) {
        const QMetaType::Type type = static_cast<QMetaType::Type>(position.typeId());
        const bool numeric = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
                             || type == QMetaType::ULongLong || type == QMetaType::Double;
        if (numeric) {
            const double value = position.toDouble();
            // Rejects infinities, NaN and fractions such as 2.5, and keeps the value within int
            // range for the cast.
            if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e9) {
                number = static_cast<int>(value);
            }
        }
    }
    // Zero and negative positions are shown as 1.
    return std::max(1, number);
}

// Lists the rows from top to bottom: overflow line, waiters, divider, active speaker. Only rows
// that are shown appear, so a collapsed queue leaves just the divider and perhaps the active row.
QList<OverlayRow> overlay_rows(const QVariantList& waiting, bool show_queue, bool expanded, bool active, int width,
                               const OverlayMetrics& metrics)
{
    const OverlayQueueView view{static_cast<int>(waiting.size()), show_queue, expanded, width, active};
    const int row_width = std::max(0, width - 2 * OVERLAY_PADDING);
    QList<OverlayRow> rows;
    int y = OVERLAY_PADDING;
    // Hands out the next strip and moves y down, so it must be called once per row and in visual
    // order.
    const auto next = [&](int height) {
        const QRect rect(OVERLAY_PADDING, y, row_width, height);
        y += height;
        return rect;
    };
    const int count = static_cast<int>(waiting.size());
    if (overlay_shows_overflow(view, metrics)) {
        OverlayRow row;
        row.kind = OverlayRow::Overflow;
        row.rect = next(OVERLAY_ROW_HEIGHT);
        row.text = QStringLiteral("+%1 more waiting").arg(count - OVERLAY_MAX_VISIBLE_WAITERS);
        rows << row;
    }
    // Runs backwards so that the first in the queue ends up lowest, next to the divider.
    // entry_index still refers to the original list, and the fallback number is i + 1.
    for (int i = overlay_shown_waiters(view) - 1; i >= 0; --i) {
        OverlayRow row;
        row.kind = OverlayRow::Waiting;
        row.rect = next(OVERLAY_ROW_HEIGHT);
        row.entry_index = i;
        row.number = overlay_waiter_number(waiting.at(i), i + 1);
        rows << row;
    }
    if (show_queue && count > 0) {
        OverlayRow row;
        row.kind = OverlayRow::Divider;
        row.rect = next(OVERLAY_DIVIDER_HEIGHT);
        // The count covers all waiters, including those not shown as rows.
        row.text = (expanded ? QStringLiteral("\u25BC ") : QStringLiteral("\u25B2 ")) + QString::number(count);
        if (width >= metrics.long_label_width) {
            row.text += QStringLiteral(" waiting");
        }
        rows << row;
    }
    if (active) {
        OverlayRow row;
        row.kind = OverlayRow::Active;
        row.rect = next(OVERLAY_ROW_HEIGHT);
        rows << row;
    }
    return rows;
}

// Splits a row into columns and centres them as a group. The fixed columns are served first, then
// the callsign, and the name gets what remains. If the fixed columns took 100 and the gap 8, a
// 316-wide row has 300 for content; a label of 40 gives a callsign of 54, and a name of 200 is cut
// to 138.
OverlayRowColumns overlay_row_columns(int row_left, int row_width, int label_width, int name_width, bool linked)
{
    OverlayRowColumns c;
    c.link_width = linked ? OVERLAY_LINK_COLUMN : 0;
    const int fixed = OVERLAY_NUMBER_COLUMN + OVERLAY_AVATAR_COLUMN + OVERLAY_FLAG_COLUMN + c.link_width;
    const int content = std::max(0, row_width - 16);
    // The callsign gets at least 54 if there is room, but shrinks down to 0 before it pushes the
    // fixed columns out.
    c.callsign_width = std::max(0, std::min(std::max(54, label_width + 6), content - fixed));
    // A negative name width means that no name is shown, and the column keeps its initial width.
    if (name_width >= 0) {
        const int left = std::max(0, content - fixed - c.callsign_width - OVERLAY_NAME_GAP);
        c.name_width = std::min(left, name_width + 4);
    }
    // The gap counts only when a name has room, otherwise the group would sit off-centre.
    c.group_width = fixed + c.callsign_width + (c.name_width > 0 ? OVERLAY_NAME_GAP + c.name_width : 0);
    c.group_left = row_left + (row_width - c.group_width) / 2;
    c.number_left = c.group_left;
    c.avatar_left = c.number_left + OVERLAY_NUMBER_COLUMN;
    c.flag_left = c.avatar_left + OVERLAY_AVATAR_COLUMN;
    c.link_left = c.flag_left + OVERLAY_FLAG_COLUMN;
    // Without a link its column has zero width, so the callsign starts directly after the flag.
    c.callsign_left = c.link_left + c.link_width;
    c.name_left = c.callsign_left + c.callsign_width + OVERLAY_NAME_GAP;
    return c;
}

}  // namespace tarvex
