#pragma once
// Geometry of the active speaker overlay, free of widgets: its height for a queue, where
// it goes on a list of screens, how an edge drag resizes it, and which rows it paints
// with each row's columns.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <optional>

namespace tarvex {

// Plain pixels: these never pass through the UI scale.
inline constexpr int OVERLAY_ROW_HEIGHT = 27;
inline constexpr int OVERLAY_DIVIDER_HEIGHT = 18;
inline constexpr int OVERLAY_PADDING = 5;
inline constexpr int OVERLAY_MAX_VISIBLE_WAITERS = 5;
// A saved position is kept when at least this much of the overlay lies on its screen.
inline constexpr int OVERLAY_MIN_VISIBLE_WIDTH = 80;
inline constexpr int OVERLAY_MIN_VISIBLE_HEIGHT = 40;
// Stand-ins when the system reports no screen.
inline constexpr int OVERLAY_NO_SCREEN_MAX_WIDTH = 4096;
inline const QRect OVERLAY_NO_SCREEN_AREA(0, 0, 1280, 720);

// The sizes that follow the UI scale; the defaults are the design values.
struct OverlayMetrics {
    int min_width = 260;
    int default_width = 420;
    int screen_margin = 18;
    int edge_grab = 7;
    int screen_allowance = 36;
    int overflow_width = 330;    // the "+N more waiting" row needs this much
    int long_label_width = 390;  // the divider says "waiting" from this width on

    // Every size through scaled_px.
    static OverlayMetrics scaled();
};

struct OverlayScreen {
    QString name;
    QRect available;
    bool primary = false;
};

// What decides the overlay's rows.
struct OverlayQueueView {
    int waiters = 0;
    bool show_queue = true;
    bool expanded = true;
    int width = 0;
    bool active = false;
};

bool overlay_shows_overflow(const OverlayQueueView& view, const OverlayMetrics& metrics);
int overlay_shown_waiters(const OverlayQueueView& view);
int overlay_target_height(const OverlayQueueView& view, const OverlayMetrics& metrics);

// The primary screen, else the first; none for an empty list.
std::optional<OverlayScreen> overlay_primary_screen(const QList<OverlayScreen>& screens);
std::optional<OverlayScreen> overlay_screen_named(const QList<OverlayScreen>& screens, const QString& name);
// The screen whose available area holds the point.
std::optional<OverlayScreen> overlay_screen_at(const QList<OverlayScreen>& screens, const QPoint& point);
// A screen's available area; the stand-in without one.
QRect overlay_area(const std::optional<OverlayScreen>& screen);

// Bottom-right on the area, the margin away from both edges.
QPoint overlay_default_position(const QRect& area, int width, int height, const OverlayMetrics& metrics);
// True when the rectangle overlaps the area by at least 80 x 40 px.
bool overlay_position_visible(const QRect& area, const QRect& rect);
// The first placement of a run: the saved position on the saved screen (else the
// primary one) when enough of it shows, else that screen's default position (also
// when nothing was ever saved).
QPoint overlay_first_position(const QList<OverlayScreen>& screens, const QString& saved_screen_name,
                              const std::optional<QPoint>& saved_position, const QSize& size, const OverlayMetrics& metrics);
// The top-left corner that keeps the frame inside the screen under its centre (else
// under its top-left corner, else the saved screen, else the primary one).
QPoint overlay_moved_inside(const QList<OverlayScreen>& screens, const QRect& frame,
                            const QString& saved_screen_name);
// The saved width raised to the minimum and, with a primary screen, lowered to fit it.
int overlay_initial_width(int stored_width, const QList<OverlayScreen>& screens, const OverlayMetrics& metrics);

enum class OverlayEdge { None, Left, Right };
// The widest the overlay may grow with the cursor at `cursor`.
int overlay_max_width(const QList<OverlayScreen>& screens, const QPoint& cursor, const OverlayMetrics& metrics);
// The geometry after an edge drag of dx from the press geometry; the other edge stays.
QRect overlay_resized(OverlayEdge edge, const QRect& press_geometry, int dx, int max_width,
                      const OverlayMetrics& metrics);

// One painted row, top to bottom.
struct OverlayRow {
    enum Kind { Overflow, Waiting, Divider, Active };
    Kind kind = Waiting;
    QRect rect;
    int entry_index = -1;  // waiting rows: the entry in the waiting list
    int number = 0;        // waiting rows: the shown position, at least 1
    QString text;          // overflow and divider rows
};

// The rows for a widget of `width` (rows are inset by the padding) with these waiters.
QList<OverlayRow> overlay_rows(const QVariantList& waiting, bool show_queue, bool expanded, bool active, int width,
                               const OverlayMetrics& metrics);
// A waiter's shown number: its "position" when that is a whole number, else its place.
int overlay_waiter_number(const QVariant& entry, int place);

// Column layout of one operator row, x positions in the row's coordinates.
struct OverlayRowColumns {
    int group_left = 0;
    int number_left = 0;  // 25 wide: the number or the activity icon
    int avatar_left = 0;  // a 35-wide column, the 27 px picture at its start
    int flag_left = 0;    // 29 wide
    int link_left = 0;    // 20 wide when linked, else 0
    int link_width = 0;
    int callsign_left = 0;
    int callsign_width = 0;
    int name_left = 0;  // after the gap
    int name_width = 0;
    int group_width = 0;
};
inline constexpr int OVERLAY_NUMBER_COLUMN = 25;
inline constexpr int OVERLAY_AVATAR_COLUMN = 35;
inline constexpr int OVERLAY_AVATAR_SIZE = 27;
inline constexpr int OVERLAY_FLAG_COLUMN = 29;
inline constexpr int OVERLAY_LINK_COLUMN = 20;
inline constexpr int OVERLAY_NAME_GAP = 6;
// `label_width` and `name_width` are the texts' widths; a negative name width means no name.
OverlayRowColumns overlay_row_columns(int row_left, int row_width, int label_width, int name_width, bool linked);

}  // namespace tarvex
