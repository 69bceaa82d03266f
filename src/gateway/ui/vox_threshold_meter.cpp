/*
 * Draws a level bar with two threshold markers and turns mouse drags into new threshold values.
 * Painting, labels and hit testing take their horizontal positions from x_for_db over track_rect,
 * and db_for_x is the inverse used for the mouse. A press picks the nearer marker, and moves and
 * the release shift it through _move_marker. The state is kept in decibels, not pixels, so a
 * resize needs no recalculation.
 */
#include "gateway/ui/vox_threshold_meter.h"

#include "session/constants.h"
#include "session/ui_scale.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
constexpr double kMinimumGapDb = 3.0;
}

VoxThresholdMeter::VoxThresholdMeter(QWidget* parent) : QWidget(parent)
{
    fit_height_to_font();
    // Move events now arrive with no button held as well; mouseMoveEvent passes those to the base
    // class because no marker is picked.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void VoxThresholdMeter::set_level(double db_value, const std::optional<QString>& new_state)
{
    current_db = std::clamp(db_value, minimum_db, maximum_db);
    if (new_state) {
        state = *new_state;
    }
    update();
}

void VoxThresholdMeter::set_thresholds(double activation, double release)
{
    // Activation goes first because the release limit is taken from the clamped value: (-30, -20)
    // stores -30 and -33. Its own lower limit leaves room for the gap, so the release range is
    // never inverted.
    activation_db = std::clamp(activation, minimum_db + kMinimumGapDb, maximum_db);
    release_db = std::clamp(release, minimum_db, activation_db - kMinimumGapDb);
    // Sent even when nothing changed, so a directly connected slot that always calls
    // set_thresholds again would recurse without end.
    emit thresholds_changed(activation_db, release_db);
    update();
}

QRectF VoxThresholdMeter::track_rect() const
{
    // At scale 1 a widget 400 wide has its track from x = 18 to 382. Below the minimum width the
    // track runs past the widget's right edge.
    return QRectF(scaled_px(18), scaled_px(45), std::max(scaled_px(100), width() - scaled_px(36)), scaled_px(24));
}

double VoxThresholdMeter::x_for_db(double db) const
{
    const QRectF track = track_rect();
    // On a track 364 wide starting at 18, -45 dB has the ratio 0.25 and lands at x = 109. Values
    // off the scale stick to the ends.
    const double ratio = std::clamp((db - minimum_db) / (maximum_db - minimum_db), 0.0, 1.0);
    return track.left() + ratio * track.width();
}

double VoxThresholdMeter::db_for_x(double x) const
{
    const QRectF track = track_rect();
    // The divisor is kept at 1 or more to avoid dividing by zero; the clamp lets a drag beyond the
    // track rest at the end of the scale.
    const double ratio = std::clamp((x - track.left()) / std::max(1.0, track.width()), 0.0, 1.0);
    return minimum_db + ratio * (maximum_db - minimum_db);
}

QColor VoxThresholdMeter::bar_colour(const QString& bar_state)
{
    // Attack and release share the colour of active; any unlisted state, "idle" included, falls
    // through to the last colour.
    if (bar_state == QLatin1String("active") || bar_state == QLatin1String("attack")
        || bar_state == QLatin1String("release")) {
        return QColor(PTT_TRANSMITTING_RED);
    }
    if (bar_state == QLatin1String("blocked")) {
        return QColor("#ef4444");
    }
    return QColor("#22c55e");
}

void VoxThresholdMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF track = track_rect();
    const double radius = scaled_px(7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#e5e7eb"));
    painter.drawRoundedRect(track, radius, radius);
    const double level_x = x_for_db(current_db);
    // At the minimum level the bar would have no width, so only the empty track is drawn.
    if (level_x > track.left()) {
        painter.setBrush(bar_colour(state));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), level_x - track.left(), track.height()), radius,
                                radius);
    }

    const auto draw_marker = [&](double db, const QColor& colour, const QString& word, bool above) {
        // Rounded in the same way as in label_rect, so the marker and its label share one centre.
        const double x = std::round(x_for_db(db));
        const double reach = scaled_px(8);
        const double half_base = scaled_px(12) / 2.0;
        const double depth = scaled_px(10);
        painter.setPen(QPen(colour, std::max(1, scaled_px(2))));
        painter.drawLine(QPointF(x, track.top() - reach), QPointF(x, track.bottom() + reach));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        QPainterPath triangle;
        if (above) {
            const double tip = track.top() - reach;
            triangle.moveTo(x, tip);
            triangle.lineTo(x - half_base, tip - depth);
            triangle.lineTo(x + half_base, tip - depth);
        } else {
            const double tip = track.bottom() + reach;
            triangle.moveTo(x, tip);
            triangle.lineTo(x - half_base, tip + depth);
            triangle.lineTo(x + half_base, tip + depth);
        }
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.setPen(colour);
        painter.drawText(label_rect(db, word, above), Qt::AlignCenter, label_text(word, db));
    };
    // Activation is drawn last and therefore lies on top where the two markers overlap.
    draw_marker(release_db, QColor("#7c3aed"), QStringLiteral("RELEASE"), false);
    draw_marker(activation_db, QColor("#dc2626"), QStringLiteral("ACTIVATE"), true);
}

void VoxThresholdMeter::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        fit_height_to_font();
    }
    QWidget::changeEvent(event);
}

double VoxThresholdMeter::label_height() const
{
    // Both label_rect and fit_height_to_font use this height, so the space reserved matches the
    // boxes drawn.
    return std::max<double>(scaled_px(18), std::ceil(QFontMetricsF(font()).height()));
}

void VoxThresholdMeter::fit_height_to_font()
{
    // 112 (scaled), or more when a font taller than the 18 (scaled) label box makes the
    // release label grow down past it.
    const double release_bottom = track_rect().bottom() + scaled_px(20) + label_height();
    // At scale 1 the release label ends at 45 + 24 + 20 + 18 = 107, so 112 holds; a label 30 high
    // ends at 119 and raises the minimum.
    setMinimumHeight(std::max(scaled_px(112), static_cast<int>(std::ceil(release_bottom))));
}

QString VoxThresholdMeter::label_text(const QString& word, double db)
{
    // Shows whole decibels although a drag stores tenths: -41.2 reads as -41.
    return QStringLiteral("%1 %2 dB").arg(word).arg(std::lround(db));
}

QRectF VoxThresholdMeter::label_rect(double db, const QString& word, bool above) const
{
    // 110 x 18 design pixels, widened and heightened to the text in a larger font, so no
    // letter is cut; kept over the track and, when the track is narrower, inside the widget.
    const QFontMetricsF metrics(font());
    const QRectF track = track_rect();
    const double box_width = std::max<double>(scaled_px(110), std::ceil(metrics.horizontalAdvance(label_text(word, db))) + 2);
    const double box_height = label_height();
    const double x = std::round(x_for_db(db));
    // std::clamp needs an upper limit no lower than the first, hence the inner max when the box is
    // wider than the track. With the 18 to 382 track and a box of 110, a marker at 18 gets left =
    // 18 instead of -37.
    double left = std::clamp(x - box_width / 2.0, track.left(), std::max(track.left(), track.right() - box_width));
    left = std::clamp(left, 0.0, std::max(0.0, width() - box_width));
    // The activation label ends above its triangle's base; the release label starts below its
    // own and a taller one grows downwards (the widget's height follows), never up into it.
    const double top = above ? std::min<double>(scaled_px(2), track.top() - scaled_px(18) - box_height)
                             : track.bottom() + scaled_px(20);
    return QRectF(left, std::max(0.0, top), box_width, box_height);
}

void VoxThresholdMeter::_move_marker(double x)
{
    // Rounds to tenths of a decibel, so -41.237 becomes -41.2.
    const double db = std::round(db_for_x(x) * 10.0) / 10.0;
    if (drag_target_ == Marker::activation) {
        // The dragged marker stops at the gap and never pushes the other: with release at -58,
        // dragging activation to -59 gives -55. Code that writes the public threshold fields
        // directly must keep the gap too, or the clamp limits can cross.
        activation_db = std::clamp(db, release_db + kMinimumGapDb, maximum_db);
    } else if (drag_target_ == Marker::release) {
        release_db = std::clamp(db, minimum_db, activation_db - kMinimumGapDb);
    }
    emit thresholds_changed(activation_db, release_db);
    update();
}

void VoxThresholdMeter::mousePressEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    const double to_activation = std::fabs(x - x_for_db(activation_db));
    const double to_release = std::fabs(x - x_for_db(release_db));
    // Distance is not limited, so a press anywhere on the widget picks a marker; a tie goes to
    // activation.
    drag_target_ = to_activation <= to_release ? Marker::activation : Marker::release;
    // The marker jumps to the pointer on the press itself, before any movement.
    _move_marker(x);
    event->accept();
}

void VoxThresholdMeter::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_target_ == Marker::none) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    _move_marker(event->position().x());
    event->accept();
}

void VoxThresholdMeter::mouseReleaseEvent(QMouseEvent* event)
{
    if (drag_target_ == Marker::none) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The last position must be applied before the target is cleared, since _move_marker changes
    // neither threshold once it is none.
    _move_marker(event->position().x());
    drag_target_ = Marker::none;
    event->accept();
}

}  // namespace tarvex
