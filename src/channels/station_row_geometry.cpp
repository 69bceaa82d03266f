/*
 * Computes the rectangles of station rows, linked rows, channel pictures and the hover card from
 * the outer rectangle alone, with no state. Both row layouts place fixed cells inward from the
 * left and right edges and leave the name what remains between them. QRect's right() and bottom()
 * are the last pixel inside, so the code adds 1 wherever it needs the edge itself.
 */
#include "channels/station_row_geometry.h"

#include "session/ui_scale.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
// A square of `side` whose vertical centre lies `below` under the row's centre.
QRect cell_at(int left, const QRect& row, int side, int below)
{
    const int centre = row.top() + row.height() / 2 + below;
    return QRect(left, centre - side / 2, side, side);
}
}  // namespace

QRect station_avatar_rect(const QRect& row)
{
    // Two pixels less than the row at most: at scale 1 a row 28 high gives a side of 26.
    const int side = std::min(scaled_px(32), row.height() - 2);
    return cell_at(row.left() + scaled_px(3), row, std::max(0, side), 0);
}

QRect station_presence_badge_rect(const QRect& avatar)
{
    // 11 and 2 on the 32 of a row at scale 1; a 15 wide badge would cover the lower
    // right of the initials.
    const double side = avatar.width();
    // An avatar 32 wide at left 0 gives a diameter of 11 and an overhang of 2, so the badge starts
    // at 32 + 2 - 11 = 23 and covers 23 to 33.
    const int diameter = std::max(1, static_cast<int>(std::lround(side * 11.0 / 32.0)));
    const int beyond = static_cast<int>(std::lround(side * 2.0 / 32.0));
    return QRect(avatar.right() + 1 + beyond - diameter, avatar.bottom() + 1 + beyond - diameter, diameter, diameter);
}

StationRowRects station_row_rects(const QRect& row, int callsign_width)
{
    StationRowRects r;
    const int cell = std::max(0, std::min(scaled_px(30), row.height() - 4));
    const int gap = scaled_px(5);
    r.avatar = station_avatar_rect(row);
    r.callsign =
        QRect(r.avatar.right() + 1 + scaled_px(7), row.top(), std::max(scaled_px(82), callsign_width), row.height());
    const int centre = row.top() + row.height() / 2;
    r.badge = QRect(r.callsign.right() + 1 + scaled_px(5), centre - scaled_px(10), scaled_px(28), scaled_px(20));
    // From here the cells run right to left. At scale 1, a row 400 wide and 40 high from left 0
    // has 30-pixel cells: the speaker at 367, the flag at 332 and the channel role at 297.
    const int speaker_left = row.right() + 1 - scaled_px(3) - cell;
    r.speaker = cell_at(speaker_left, row, cell, scaled_px(2));
    r.flag = cell_at(speaker_left - gap - cell, row, cell, scaled_px(2));
    r.channel_role = cell_at(r.flag.left() - gap - cell, row, cell, scaled_px(2));
    const int name_left = r.badge.right() + 1 + scaled_px(7);
    const int name_right = r.channel_role.left() - scaled_px(6);
    // In that same row, with the usual callsign width, the name runs from 164 to 291, so 127 wide.
    // In a narrow row the difference turns negative, and the width stops at 0.
    r.name = QRect(name_left, row.top(), std::max(0, name_right - name_left), row.height());
    return r;
}

LinkedRowRects linked_row_rects(const QRect& row, bool talking)
{
    LinkedRowRects r;
    const int cell = std::max(0, std::min(scaled_px(30), row.height() - 4));
    const int gap = scaled_px(5);
    const int speaker_left = row.right() + 1 - scaled_px(3) - cell;
    r.speaker = cell_at(speaker_left, row, cell, scaled_px(2));
    r.flag = cell_at(speaker_left - gap - cell, row, cell, scaled_px(2));
    r.chain = cell_at(r.flag.left() - gap - cell, row, cell, scaled_px(2));
    // The detail area keeps its full width however narrow the row is; the name alone shrinks.
    const int detail_width = scaled_px(talking ? 132 : 62);
    const int detail_right = r.chain.left() - gap;
    r.detail = QRect(detail_right - detail_width, row.top(), detail_width, row.height());
    r.avatar = cell_at(row.left() + scaled_px(3), row, cell, 0);
    const int name_left = r.avatar.right() + 1 + scaled_px(7);
    r.name = QRect(name_left, row.top(), std::max(0, r.detail.left() - scaled_px(6) - name_left), row.height());
    return r;
}

QPoint station_hover_card_position(const QRect& viewport_global, const QSize& card, int avatar_global_top,
                                   const QRect& available, int gap)
{
    int x = viewport_global.right() + 1 + gap;
    if (x + card.width() > available.right() + 1) {
        x = viewport_global.left() - gap - card.width();
    }
    // The left side may lack room too. With a viewport from 200 to 499, a gap of 8, a card 300
    // wide and an area from 0 to 799, the right side would end at 808, the left side starts at
    // -108, and the card is held at 0, over the viewport.
    x = std::max(available.left(), std::min(x, available.right() + 1 - card.width()));
    int y = std::min(avatar_global_top, available.bottom() + 1 - card.height());
    // The top limit is applied last, so a card taller than the area keeps its top in view and runs
    // past the bottom.
    y = std::max(available.top(), y);
    return QPoint(x, y);
}

QRect channel_picture_rect(const QRect& cell)
{
    // The margin of 4 is scaled here, while the row layouts above take it off as plain pixels.
    const int side = std::max(0, std::min(scaled_px(30), cell.height() - scaled_px(4)));
    return cell_at(cell.left() + scaled_px(3), cell, side, 0);
}

}  // namespace tarvex
