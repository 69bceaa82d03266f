#pragma once
// Transparent layer over the channel table's viewport that draws the activity border
// round the current channel's row: still blue while idle, a moving red dash while
// transmitting, a moving green dash while receiving.

#include <QList>
#include <QPolygonF>
#include <QRect>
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
    void _tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TarvexWindow& window_;
    QTableView* table_;
    QTimer* timer_;
    double phase_ = 0.0;
    bool paused_ = false;  // active, but its window hidden or minimised
    QRect last_row_rect_;
};

}  // namespace tarvex
