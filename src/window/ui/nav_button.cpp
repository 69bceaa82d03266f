/*
 * Gives each sidebar button an icon that follows its checked state. The constructor and the
 * toggled signal both lead to refresh_icon, which asks render_icon for a new pixmap. render_icon
 * tries a picture file chosen by the label, then shapes painted in code, and last the symbol as a
 * font glyph. The drawing helpers take their measures from a small design grid scaled to the icon
 * size, and restore the painter they are given.
 */
#include "window/ui/nav_button.h"

#include "session/ui/brand.h"
#include "session/ui_scale.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
const QColor kSymbolChecked(QStringLiteral("#2563eb"));
const QColor kSymbolUnchecked(QStringLiteral("#374151"));

// Used for both the button's icon size and the painted pixmap, so painted icons need no rescaling.
int icon_side()
{
    return scaled_px(46);
}
}  // namespace

// The displayed text gets a leading space, while label_ keeps the bare label, because the icon
// lookup compares it exactly.
NavButton::NavButton(const QString& label, const QString& symbol, QWidget* parent)
    : QPushButton(QLatin1Char(' ') + label, parent), label_(label), symbol_(symbol)
{
    setCheckable(true);
    setProperty("nav", true);
    setMinimumHeight(scaled_px(56));
    setIconSize(QSize(icon_side(), icon_side()));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::toggled, this, &NavButton::refresh_icon);
    // toggled fires only on a change, so the first icon has to be set by hand.
    refresh_icon();
}

QString NavButton::icon_file_name(const QString& label)
{
    if (label == QLatin1String("Home")) {
        return QStringLiteral("Logo-Home.png");
    }
    if (label == QLatin1String("Profile")) {
        return QStringLiteral("Logo-My Profile.png");
    }
    if (label == QLatin1String("Audio")) {
        return QStringLiteral("Logo-Audio.png");
    }
    if (label == QLatin1String("Settings")) {
        return QStringLiteral("Logo-Settings.png");
    }
    if (label == QLatin1String("Gateway")) {
        return QStringLiteral("Logo-Radio Gateway.png");
    }
    // An empty name tells render_icon to skip the picture and paint.
    return {};
}

void NavButton::refresh_icon()
{
    setIcon(QIcon(render_icon(isChecked())));
}

QPixmap NavButton::render_icon(bool checked) const
{
    const QString file = icon_file_name(label_);
    if (!file.isEmpty()) {
        // A file that is absent or unreadable leaves the pixmap null, and the painted icon takes
        // over. A loaded picture is returned unchanged for both states; checked affects only
        // painted icons.
        QPixmap picture(asset_path(QStringLiteral("Logo/") + file));
        if (!picture.isNull()) {
            return picture;
        }
    }
    const int size = icon_side();
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined content, so it must be cleared before anything is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (label_ == QLatin1String("Audio")) {
        _draw_audio_headset_icon(painter, size, checked);
    } else if (label_ == QLatin1String("Settings")) {
        // The condition itself does the drawing. When it returns false nothing has been painted,
        // and the glyph can go onto a clean pixmap.
        _draw_settings_sync_icon(painter, size, checked);
    } else if (!_draw_symbol_icon(painter, size, symbol_, checked ? kSymbolChecked : kSymbolUnchecked)) {
        QFont font(QStringLiteral("Segoe UI Symbol"));
        font.setBold(true);
        // At size 46 this gives 28 (28.52 cut down); for tiny icons 11 is the floor.
        font.setPointSize(std::max(11, static_cast<int>(0.62 * size)));
        painter.setFont(font);
        painter.setPen(checked ? kSymbolChecked : kSymbolUnchecked);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, symbol_);
    }
    return pixmap;
}

bool NavButton::_draw_symbol_icon(QPainter& p, int size, const QString& symbol, const QColor& color)
{
    // The sidebar's own symbols are drawn as shapes: "Segoe UI Symbol" is rare off Windows, and
    // a fallback font gives each desktop a different glyph, or none.
    const double u = size / 46.0;
    // Coordinates are on a 46-unit grid, so at size 46 the stroke is 3 wide. At size 20 it would
    // be 1.3, and the minimum of 1.5 applies.
    const double stroke = std::max(1.5, 3.0 * u);
    p.save();
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    bool drawn = true;
    if (symbol == QStringLiteral("\u25EB")) {
        // Square with a vertical bisecting line.
        const QRectF box(11 * u, 11 * u, 24 * u, 24 * u);
        p.drawRect(box);
        p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    } else if (symbol == QStringLiteral("\u25C9")) {
        // Fisheye: a ring around a filled disc.
        p.drawEllipse(QPointF(23 * u, 23 * u), 12.5 * u, 12.5 * u);
        // Without a pen the disc keeps its radius of 6.5 units. The ring's inner edge lies at 11
        // for a stroke of 3, which leaves a visible gap.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(23 * u, 23 * u), 6.5 * u, 6.5 * u);
    } else if (symbol == QStringLiteral("\u2301")) {
        // Electric arrow: a zigzag with an arrow head.
        QPainterPath path(QPointF(9 * u, 29 * u));
        path.lineTo(18 * u, 17 * u);
        path.lineTo(27 * u, 29 * u);
        path.lineTo(36 * u, 17 * u);
        p.drawPath(path);
        // The tip at (38, 14.3) lies a little beyond the zigzag's end at (36, 17), in the
        // direction of its last stroke.
        QPainterPath head(QPointF(38 * u, 14.3 * u));
        head.lineTo(37.4 * u, 23 * u);
        head.lineTo(30.6 * u, 17.8 * u);
        head.closeSubpath();
        // The brush is set only after the zigzag is drawn, since drawPath would fill that open
        // path too.
        p.setBrush(color);
        p.drawPath(head);
    } else {
        drawn = false;
    }
    p.restore();
    return drawn;
}

void NavButton::_draw_audio_headset_icon(QPainter& p, int size, bool checked)
{
    // This icon uses a 30-unit grid, unlike the 46 units of the others.
    const double u = size / 30.0;
    const QColor outline(checked ? QStringLiteral("#0f172a") : QStringLiteral("#111827"));
    const QColor side(checked ? QStringLiteral("#2563eb") : QStringLiteral("#4f46e5"));
    auto rect = [u](double x, double y, double w, double h) { return QRectF(x * u, y * u, w * u, h * u); };
    const QPen outline_pen(outline, std::max(1.2, 1.8 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(outline_pen);
    // drawArc counts sixteenths of a degree, counterclockwise from three o'clock. 30 plus 120
    // degrees runs to 150, the top of the ellipse, which forms the headband.
    p.drawArc(rect(3, 2.8, 24, 18), 30 * 16, 120 * 16);
    p.setPen(QPen(QColor(QStringLiteral("#334155")), std::max(1.0, 1.3 * u), Qt::SolidLine, Qt::RoundCap));
    p.drawArc(rect(5.5, 5.4, 19, 14), 25 * 16, 130 * 16);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#f87171")));
    p.drawRoundedRect(rect(8.5, 4.8, 13, 5), 2.6 * u, 2.6 * u);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(side, std::max(1.4, 2.0 * u), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6 * u, 13.2 * u), QPointF(6 * u, 23 * u));
    p.drawLine(QPointF(24 * u, 13.2 * u), QPointF(24 * u, 23 * u));

    // The ear cups come after the side arms and cover them from y = 14 down, leaving little more
    // than the arm tops in view.
    p.setPen(outline_pen);
    p.setBrush(QColor(QStringLiteral("#ef4444")));
    p.drawRoundedRect(rect(4.8, 14, 6, 11), 1.6 * u, 1.6 * u);
    p.drawRoundedRect(rect(19.2, 14, 6, 11), 1.6 * u, 1.6 * u);
    p.restore();
}

void NavButton::_draw_settings_sync_icon(QPainter& p, int size, bool checked)
{
    const double u = size / 46.0;
    const QColor blue(checked ? QStringLiteral("#3b82f6") : QStringLiteral("#5b7ea8"));
    const QColor green(checked ? QStringLiteral("#22c55e") : QStringLiteral("#5e9f73"));
    const QColor red(checked ? QStringLiteral("#f43f5e") : QStringLiteral("#b56a78"));
    const QColor outline(checked ? QStringLiteral("#0f172a") : QStringLiteral("#334155"));

    _draw_gear(p, 30.5 * u, 16.5 * u, 8.7 * u, 2.8 * u, 3.0 * u, blue, outline);
    _draw_gear(p, 13.4 * u, 23.8 * u, 6.8 * u, 2.4 * u, 2.5 * u, green, outline);
    _draw_gear(p, 24.0 * u, 35.3 * u, 7.3 * u, 2.5 * u, 2.7 * u, red, outline);

    // Each arc runs outside its gear's teeth: the blue teeth reach 8.7 - 0.2 + 3.0 = 11.5 units,
    // the arc has radius 14.8. A negative span goes clockwise, so the red arrow runs from 337 to
    // 91 degrees.
    _draw_arc_arrow(p, 29.5 * u, 16.5 * u, 14.8 * u, 194, 255, blue);
    _draw_arc_arrow(p, 12.8 * u, 24.0 * u, 11.5 * u, 86, 230, green);
    _draw_arc_arrow(p, 24.0 * u, 34.7 * u, 11.0 * u, 337, -246, red);
}

// The origin moves to the gear's centre, so teeth and discs are placed relative to (0, 0).
void NavButton::_draw_gear(QPainter& p, double cx, double cy, double radius, double tooth_width,
                           double tooth_length, const QColor& fill, const QColor& outline)
{
    p.save();
    p.translate(cx, cy);
    p.setPen(QPen(outline, std::max(0.8, 0.13 * radius)));
    p.setBrush(fill);
    const double corner = 0.35 * tooth_width;
    for (int i = 0; i < 8; ++i) {
        // Saved per tooth, so that each rotation starts from zero: 0, 45, 90 and so on up to 315
        // degrees.
        p.save();
        p.rotate(i * 45.0);
        p.drawRoundedRect(QRectF(radius - 0.2, -tooth_width / 2.0, tooth_length, tooth_width), corner, corner);
        p.restore();
    }
    // Drawn after the teeth, which start 0.2 inside the radius, so the disc hides their inner
    // ends.
    p.drawEllipse(QPointF(0, 0), radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#cbd5e1")));
    p.drawEllipse(QPointF(0, 0), 0.58 * radius, 0.58 * radius);
    p.setBrush(QColor(QStringLiteral("#e2e8f0")));
    p.drawEllipse(QPointF(0, 0), 0.42 * radius, 0.42 * radius);
    p.restore();
}

void NavButton::_draw_arc_arrow(QPainter& p, double cx, double cy, double radius, double start_degrees,
                                double span_degrees, const QColor& color)
{
    p.save();
    QPen pen(color, std::max(1.0, 0.13 * radius));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle(cx - radius, cy - radius, 2 * radius, 2 * radius);
    p.drawArc(circle, static_cast<int>(std::lround(start_degrees * 16)),
              static_cast<int>(std::lround(span_degrees * 16)));

    // Subtracting the sine matches drawArc's counterclockwise angles, as y grows downward on the
    // screen.
    auto point_at = [cx, cy, radius](double degrees) {
        const double a = qDegreesToRadians(degrees);
        return QPointF(cx + radius * std::cos(a), cy - radius * std::sin(a));
    };
    const double end_angle = start_degrees + span_degrees;
    // A point 8 degrees back along the arc gives the direction of travel at its end. An end at 449
    // uses 441; the clockwise one at 91 uses 99.
    const double before_angle = end_angle - (span_degrees < 0 ? -8.0 : 8.0);
    const QPointF end = point_at(end_angle);
    const QPointF before = point_at(before_angle);
    const double heading = std::atan2(end.y() - before.y(), end.x() - before.x());
    // Radius 14.8 gives wings of about 5.3; below radius 10 the minimum of 3.6 applies.
    const double wing = std::max(3.6, 0.36 * radius);
    const QPoint tip = end.toPoint();
    for (const double side : {-1.0, 1.0}) {
        // Adding half a turn points the wings backwards from the tip, 28 degrees to either side.
        const double a = heading + M_PI + side * qDegreesToRadians(28.0);
        const QPointF back(end.x() + wing * std::cos(a), end.y() + wing * std::sin(a));
        p.drawLine(tip, back.toPoint());
    }
    p.restore();
}

}  // namespace tarvex
