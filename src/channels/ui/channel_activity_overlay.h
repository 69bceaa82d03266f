#pragma once
// Transparent layer over the channel table's viewport that draws the activity border
// round the current channel's row: still blue while idle, a moving red dash while
// transmitting, a moving green dash while receiving.

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QWidget>

class QTableView;
class QTimer;

namespace tarvex {

class TarvexWindow;

// The dashes of a pen `width` wide along `outline`, as a dashed pen would lay them: `on`
// and `off` lengths and the start `offset` into the pattern are in pen widths. Each is a
// polyline to stroke with a solid pen.
QList<QPolygonF> dash_segments(const QPolygonF& outline, double width, double on, double off, double offset);

class ChannelActivityBorderOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double RELEASE_DELAY_SECONDS = 0.2;
    static constexpr double TX_SPEED = 0.05;
    static constexpr double RX_SPEED = 0.032;
    // The moving dash, in pen widths.
    static constexpr double DASH_ON = 2.1;
    static constexpr double DASH_OFF = 5.2;

    ChannelActivityBorderOverlay(TarvexWindow& window, QTableView* table);

    // Active while on the air; it does not move while its window is hidden or minimised
    // (its timer stops), and goes on when the window is shown.
    void set_animation_active(bool active);
    // Repaints the border's row and the row it was last painted on.
    void update_border();
    bool animation_active() const;
    double phase() const { return phase_; }
    // Fits the overlay to the table's viewport and keeps it above the cell widgets;
    // repaints only when its geometry or the border's row moved, unless forced.
    void _sync_geometry(bool force = true);
    // The border's row in viewport coordinates; empty when there is none.
    QRect row_rect() const;
    // The area a frame of the moving dashes repaints round `row`.
    static QRegion dash_band(const QRect& row);
    // Whether a frame paints the band over its own copy of what lies under it.
    bool paints_over_copy() const { return !under_.isNull(); }
    void _tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // While the dashes move, the band is opaque over a copy of the window's picture under
    // it (taken without this layer): a frame paints the band alone, not the table's cells
    // and widgets below it. Anything that paints under the band drops the copy.
    bool under_current(const QRect& row) const;
    void take_under(const QRect& row);
    void drop_under();
    void fit_mask(const QRect& row);
    void watch_under(QWidget* widget);
    bool paints_into_band(QObject* watched, const QRegion& region) const;

    TarvexWindow& window_;
    QTableView* table_;
    QTimer* timer_;
    double phase_ = 0.0;
    bool paused_ = false;  // active, but its window hidden or minimised
    QRect last_row_rect_;
    QRect mask_row_;
    QPixmap under_;
    QRect under_rect_;     // what the copy covers, in viewport coordinates
    QPoint under_origin_;  // the viewport's place in its window when it was taken
    bool taking_under_ = false;
    QList<QPointer<QWidget>> under_watched_;  // beside the table's own: cell widgets, ancestors
};

}  // namespace tarvex
