/*
 * Supplies the brand logo and the show/hide eye of password fields. The logo is loaded from the
 * assets folder and scaled to the screen's density; if it cannot be loaded, it is painted from
 * shapes instead. The eye is an icon with its own engine, which repaints the drawing at each
 * requested size. Clicking it on a line edit changes echo mode, icon and tooltip together, with
 * the echo mode as the only record of the state.
 */
#include "session/ui/brand.h"

#include "session/ui_scale.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace tarvex {

QString asset_path(const QString& relative)
{
    // Without an application object Qt cannot tell the executable's folder, so the working
    // directory is used.
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("assets/") + relative);
}

QString globe_path()
{
    return asset_path(QStringLiteral("icons/worldwide.svg"));
}

namespace {
// Screens need a QGuiApplication, so a console application, or none at all, gets 1. The result
// never drops below 1, which keeps the scaled logo from being smaller than the size asked for.
double device_ratio()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return 1.0;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::max(1.0, screen->devicePixelRatio()) : 1.0;
}

// Draws the logo from fractions of its side, so one set of numbers serves different sizes. Later
// shapes cover earlier ones: the tile, the disc, the two rings, then the mast, beams and dot.
QPixmap painted_brand(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const double c = s / 2.0;
    auto at = [s](double f) { return f * s; };

    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#071428"));
    p.drawRoundedRect(QRectF(0, 0, s, s), at(0.22), at(0.22));

    const QRectF circle(at(0.15), at(0.08), at(0.7), at(0.7));
    p.setBrush(QColor("#0f2340"));
    p.drawEllipse(circle.adjusted(-at(0.015), -at(0.015), at(0.015), at(0.015)));

    p.setBrush(Qt::NoBrush);
    // Cut to whole pixels with a floor, so the ring stays visible when small: side 64 gives 5,
    // while side 16 gives 1 and is raised to 2.
    QPen outer(QColor("#2f8cff"), std::max(2, static_cast<int>(0.08 * s)));
    outer.setCapStyle(Qt::RoundCap);
    p.setPen(outer);
    p.drawEllipse(circle);
    QPen inner(QColor("#6bb7ff"), std::max(1, static_cast<int>(0.03 * s)));
    inner.setCapStyle(Qt::RoundCap);
    p.setPen(inner);
    p.drawEllipse(circle.adjusted(at(0.08), at(0.08), -at(0.08), -at(0.08)));

    const QColor light("#f6fbff");
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    QPainterPath mast;
    mast.moveTo(c, at(0.29));
    mast.lineTo(c - at(0.035), at(0.62));
    mast.lineTo(c + at(0.035), at(0.62));
    mast.closeSubpath();
    p.drawPath(mast);
    p.drawRoundedRect(QRectF(c - at(0.06), at(0.63), at(0.12), at(0.034)), at(0.01), at(0.01));
    // Each pair is the height where a beam leaves the centre line and its reach to either side. At
    // side 100 the first starts at (50, 40) and ends at x 31 and 69, y 49.
    const double beams[3][2] = {{0.40, 0.19}, {0.49, 0.29}, {0.58, 0.39}};
    for (const auto& beam : beams) {
        const double y = at(beam[0]);
        const double spread = at(beam[1]);
        for (const int side : {-1, 1}) {
            QPainterPath path;
            path.moveTo(c, y);
            path.cubicTo(c + side * 0.55 * spread, y - at(0.07), c + side * spread, y + at(0.01),
                         c + side * spread, y + at(0.09));
            p.drawPath(path);
        }
    }
    p.setBrush(QColor("#2f8cff"));
    const double dot = at(0.044);
    p.drawEllipse(QRectF(c - dot / 2, at(0.262) - dot / 2, dot, dot));

    if (size >= 48) {
        // Sized in pixels to its box, whatever font the desktop lends "Segoe UI": point sizes
        // over-ran the circle at 96 dpi, and a wider family ran past its sides.
        const auto fitted_text = [&p](const QRectF& box, const QString& text, const QColor& colour) {
            QFont font(QStringLiteral("Segoe UI"));
            font.setBold(true);
            int px = std::max(5, static_cast<int>(box.height()));
            // Shrinks one pixel at a time until the width fits and the capitals take at most 80%
            // of the height. It stops at 5 even if the text is still too wide, so the loop ends.
            // At side 64 the upper box is 8.96 high and the search starts at 8.
            for (;; --px) {
                font.setPixelSize(px);
                const QFontMetricsF metrics(font);
                if (px <= 5 || (metrics.horizontalAdvance(text) <= box.width() && metrics.capHeight() <= box.height() * 0.8)) {
                    break;
                }
            }
            p.setFont(font);
            p.setPen(colour);
            p.drawText(box, Qt::AlignCenter, text);
        };
        fitted_text(QRectF(at(0.08), at(0.74), at(0.84), at(0.14)), QStringLiteral("Tarvex"), light);
        fitted_text(QRectF(at(0.09), at(0.86), at(0.82), at(0.08)), QStringLiteral("HAM RADIO"), QColor("#6bb7ff"));
    }
    return pixmap;
}
}  // namespace

QPixmap _build_brand_pixmap(int size)
{
    size = std::max(1, size);
    QPixmap logo(asset_path(QStringLiteral("Logo/Logo-Tarvex.png")));
    if (!logo.isNull()) {
        const double ratio = device_ratio();
        // Scaled in device pixels, then marked with the ratio: size 96 at ratio 1.5 gives 144
        // pixels that still lay out as 96.
        const int side = std::max(1, static_cast<int>(std::lround(size * ratio)));
        QPixmap scaled = logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        return scaled;
    }
    return painted_brand(size);
}

namespace {
// The eye drawn in design pixels (side scaled_px(22)) and scaled to whatever square it
// is asked for: painted anew at the screen's density, it stays sharp at scale 2, where
// a one-density bitmap was enlarged and blurred.
void paint_visibility_eye(QPainter& p, const QRectF& target, bool visible)
{
    const int side = scaled_px(22);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(target.topLeft());
    // From here on, coordinates and pen width are design pixels that the painter scales to the
    // target. The save and restore around it keep this out of the caller's painter.
    p.scale(target.width() / side, target.height() / side);
    QPen pen(QColor("#53657f"), std::max(1, scaled_px(2)));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double m = std::max(2, scaled_px(3));
    const QRectF box(m, 0.27 * side, side - 2 * m, 0.46 * side);
    QPainterPath eye;
    eye.moveTo(box.left(), box.center().y());
    eye.cubicTo(box.left() + box.width() / 4, box.top(), box.left() + box.width() * 3 / 4, box.top(), box.right(),
                box.center().y());
    eye.cubicTo(box.left() + box.width() * 3 / 4, box.bottom(), box.left() + box.width() / 4, box.bottom(),
                box.left(), box.center().y());
    p.drawPath(eye);
    const double r = 0.1 * side;
    p.drawEllipse(box.center(), r, r);
    if (!visible) {
        p.drawLine(QPoint(static_cast<int>(0.2 * side), static_cast<int>(0.18 * side)),
                   QPoint(static_cast<int>(0.8 * side), static_cast<int>(0.82 * side)));
    }
    p.restore();
}

class VisibilityIconEngine final : public QIconEngine {
public:
    explicit VisibilityIconEngine(bool visible) : visible_(visible) {}

    // QIcon asks for this when a shared icon detaches and owns the result, so it must be a new
    // object.
    QIconEngine* clone() const override { return new VisibilityIconEngine(visible_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        paint_visibility_eye(*painter, rect, visible_);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels already; the icon marks the ratio on what it gets.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) override
    {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter p(&result);
        paint_visibility_eye(p, QRectF(QPointF(0, 0), QSizeF(size)), visible_);
        return result;
    }

private:
    bool visible_;
};
}  // namespace

QIcon _password_visibility_icon(bool visible)
{
    return QIcon(new VisibilityIconEngine(visible));
}

void _add_password_visibility_action(QLineEdit* field)
{
    QAction* action = field->addAction(_password_visibility_icon(false), QLineEdit::TrailingPosition);
    action->setToolTip(QStringLiteral("Show password"));
    // With the field as context the connection ends when the field is destroyed, so the captured
    // pointers are not used after it.
    QObject::connect(action, &QAction::triggered, field, [field, action]() {
        // Password mode means the text is hidden now and this click reveals it. The icon shows the
        // new state, the tooltip names what the next click does.
        const bool reveal = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(reveal ? QLineEdit::Normal : QLineEdit::Password);
        action->setIcon(_password_visibility_icon(reveal));
        action->setToolTip(reveal ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    });
}

}  // namespace tarvex
