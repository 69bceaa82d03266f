/*
 * Draws a fixed set of small icons with QPainter and puts them on buttons and labels. Shapes are
 * written as fractions of an inset square, which Box turns into coordinates, so one description
 * serves every size. paint_symbol_icon does the drawing for both routes: symbol_pixmap renders it
 * into a transparent picture that set_symbol_icon hands to a button, while IconLabel calls it on
 * each paint. The label keeps its left margin widened by the icon's room, and both the margin and
 * the icon's size follow the font. The set in kinds() decides what is drawn and whether a label
 * reserves room.
 */
#include "window/ui/symbol_icons.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// Points of a kind are given as fractions of the icon's inner box.
class Box {
public:
    explicit Box(const QRectF& box) : box_(box) {}
    QPointF at(double fx, double fy) const
    {
        return {box_.left() + fx * box_.width(), box_.top() + fy * box_.height()};
    }
    QRectF rect(double fx1, double fy1, double fx2, double fy2) const { return QRectF(at(fx1, fy1), at(fx2, fy2)); }
    // A circle of radius `fr` (a fraction of the width) around (fx, fy).
    QRectF circle(double fx, double fy, double fr) const
    {
        // The radius scales with the width in both directions, so the shape stays round even in a
        // box that isn't square; only its centre follows the height.
        const double r = fr * box_.width();
        return {at(fx, fy) - QPointF(r, r), QSizeF(2 * r, 2 * r)};
    }
    double width() const { return box_.width(); }

private:
    QRectF box_;
};

void polyline(QPainter& painter, const Box& b, std::initializer_list<std::pair<double, double>> points)
{
    QPolygonF line;
    for (const auto& [fx, fy] : points) {
        line << b.at(fx, fy);
    }
    painter.drawPolyline(line);
}

void disc(QPainter& painter, const QRectF& circle, const QColor& colour)
{
    // Saved and restored so that the caller's stroke pen and empty brush are back for the outlines
    // drawn after a disc. With no pen, the disc's size is exactly the given circle.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(circle);
    painter.restore();
}

void stopwatch(QPainter& painter, const Box& b)
{
    painter.drawEllipse(b.circle(0.5, 0.58, 0.38));
    painter.drawLine(b.at(0.5, 0.2), b.at(0.5, 0.08));
    painter.drawLine(b.at(0.38, 0.05), b.at(0.62, 0.05));
    painter.drawLine(b.at(0.8, 0.27), b.at(0.87, 0.2));
    polyline(painter, b, {{0.5, 0.36}, {0.5, 0.58}, {0.64, 0.68}});
}

// The power symbol: a ring open at the top and a bar into the gap.
void power(QPainter& painter, const Box& b)
{
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. From
    // 125 the arc spans 290 degrees to 415, which is 55, leaving a 70 degree gap centred on the
    // top.
    painter.drawArc(b.circle(0.5, 0.55, 0.4), 125 * 16, 290 * 16);
    painter.drawLine(b.at(0.5, 0.05), b.at(0.5, 0.48));
}

// A new kind needs an entry here as well as a branch in paint_symbol_icon. Without the entry it is
// rejected before the branches; without the branch a label reserves room for an icon that stays
// blank.
const QSet<QString>& kinds()
{
    static const QSet<QString> all = {
        QStringLiteral("com-port"),     QStringLiteral("baud-rate"),    QStringLiteral("external-ptt-method"),
        QStringLiteral("command-format"), QStringLiteral("ptt-on"),     QStringLiteral("ptt-off"),
        QStringLiteral("tx-timeout"),   QStringLiteral("hang-time"),    QStringLiteral("refresh"),
        QStringLiteral("manual-test"),  QStringLiteral("rx-detection"), QStringLiteral("rx-status"),
        QStringLiteral("info"),         QStringLiteral("dot"),          QStringLiteral("timer"),
        QStringLiteral("ptt-test"),     QStringLiteral("on-air"),       QStringLiteral("cancel"),
        QStringLiteral("save"),
    };
    return all;
}

}  // namespace

bool is_symbol_icon_kind(const QString& kind)
{
    return kinds().contains(kind);
}

void paint_symbol_icon(QPainter& painter, const QRectF& rect, const QString& kind, const QColor& colour)
{
    // An empty rect must stop here, as the pin size below divides by the box's width.
    if (!is_symbol_icon_kind(kind) || rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 12 % inset on each side leaves room for strokes that run along the box's edge, since
    // half of the pen falls outside the line. A 20 pixel rect gives a box of 15.2 starting at 2.4.
    const Box b(rect.adjusted(rect.width() * 0.12, rect.height() * 0.12, -rect.width() * 0.12,
                              -rect.height() * 0.12));
    // The floor keeps strokes visible in small icons: it applies below a width of about 16.7,
    // while 20 gives 1.5.
    const double pen_width = std::max(1.25, rect.width() * 0.075);
    painter.setPen(QPen(colour, pen_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // A dot radius of 0.7 pen widths, expressed as a fraction of the box because circle()
    // multiplies by its width again. At 20 pixels this is 1.05 / 15.2, about 0.069.
    const double pin = pen_width * 0.7 / b.width();

    if (kind == QLatin1String("com-port")) {
        // A nine-pin serial plug seen from the front.
        QPolygonF shell{b.at(0.0, 0.25), b.at(1.0, 0.25), b.at(0.86, 0.75), b.at(0.14, 0.75)};
        painter.drawPolygon(shell);
        for (int i = 0; i < 5; ++i) {
            disc(painter, b.circle(0.22 + i * 0.14, 0.42, pin), colour);
        }
        // The lower row starts half a step (0.07) further in, so its four pins sit between the
        // five above.
        for (int i = 0; i < 4; ++i) {
            disc(painter, b.circle(0.29 + i * 0.14, 0.58, pin), colour);
        }
    } else if (kind == QLatin1String("baud-rate")) {
        // A speed gauge.
        painter.drawArc(b.circle(0.5, 0.62, 0.46), -20 * 16, 220 * 16);
        painter.drawLine(b.at(0.5, 0.62), b.at(0.73, 0.36));
        disc(painter, b.circle(0.5, 0.62, pin * 1.8), colour);
    } else if (kind == QLatin1String("external-ptt-method")) {
        // A microphone on its stand.
        const QRectF capsule = b.rect(0.34, 0.0, 0.66, 0.56);
        painter.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
        // The lower half of an ellipse, from 180 degrees through the bottom to 360; its lowest
        // point at 0.72 is where the stand begins.
        painter.drawArc(b.rect(0.18, 0.12, 0.82, 0.72), 180 * 16, 180 * 16);
        painter.drawLine(b.at(0.5, 0.72), b.at(0.5, 0.92));
        painter.drawLine(b.at(0.32, 0.92), b.at(0.68, 0.92));
    } else if (kind == QLatin1String("command-format")) {
        polyline(painter, b, {{0.3, 0.22}, {0.04, 0.5}, {0.3, 0.78}});
        polyline(painter, b, {{0.7, 0.22}, {0.96, 0.5}, {0.7, 0.78}});
        painter.drawLine(b.at(0.59, 0.14), b.at(0.41, 0.86));
    } else if (kind == QLatin1String("ptt-on")) {
        power(painter, b);
    } else if (kind == QLatin1String("ptt-off")) {
        painter.drawEllipse(b.circle(0.5, 0.5, 0.44));
        painter.drawLine(b.at(0.2, 0.8), b.at(0.8, 0.2));
    } else if (kind == QLatin1String("tx-timeout") || kind == QLatin1String("timer")) {
        stopwatch(painter, b);
    } else if (kind == QLatin1String("hang-time")) {
        // An hourglass.
        painter.drawLine(b.at(0.18, 0.04), b.at(0.82, 0.04));
        painter.drawLine(b.at(0.18, 0.96), b.at(0.82, 0.96));
        polyline(painter, b, {{0.28, 0.04}, {0.28, 0.2}, {0.5, 0.5}, {0.72, 0.8}, {0.72, 0.96}});
        polyline(painter, b, {{0.72, 0.04}, {0.72, 0.2}, {0.5, 0.5}, {0.28, 0.8}, {0.28, 0.96}});
        painter.save();
        painter.setBrush(colour);
        painter.drawPolygon(QPolygonF{b.at(0.36, 0.9), b.at(0.64, 0.9), b.at(0.5, 0.76)});
        painter.restore();
    } else if (kind == QLatin1String("refresh")) {
        // A ring of three quarters with an arrow head at its end.
        const QRectF ring = b.circle(0.5, 0.5, 0.4);
        painter.drawArc(ring, 45 * 16, 270 * 16);
        const double end = 315.0 * M_PI / 180.0;
        const double r = ring.width() / 2;
        // Screen y grows downwards, hence the minus before the sine. The arc ends at 45 + 270 =
        // 315 degrees, so this point lies at the lower right, about 0.71 r from the centre on both
        // axes. A change to the arc's angles must be repeated in `end`.
        const QPointF tip_base = ring.center() + QPointF(r * std::cos(end), -r * std::sin(end));
        const QPointF along(-std::sin(end), -std::cos(end));  // the ring's direction at its end
        const QPointF out(std::cos(end), -std::sin(end));
        const double head = 0.2 * b.width();
        painter.save();
        painter.setBrush(colour);
        painter.drawPolygon(QPolygonF{tip_base + along * head, tip_base + out * head * 0.75,
                                      tip_base - out * head * 0.75});
        painter.restore();
    } else if (kind == QLatin1String("manual-test")) {
        // A laboratory flask.
        painter.drawLine(b.at(0.32, 0.04), b.at(0.68, 0.04));
        QPolygonF flask{b.at(0.4, 0.04), b.at(0.4, 0.36), b.at(0.1, 0.92), b.at(0.9, 0.92), b.at(0.6, 0.36),
                        b.at(0.6, 0.04)};
        painter.drawPolyline(flask);
        painter.drawLine(b.at(0.1, 0.92), b.at(0.9, 0.92));
        painter.drawLine(b.at(0.24, 0.66), b.at(0.76, 0.66));
    } else if (kind == QLatin1String("rx-detection") || kind == QLatin1String("ptt-test")) {
        painter.drawEllipse(b.circle(0.5, 0.5, 0.44));
        disc(painter, b.circle(0.5, 0.5, 0.2), colour);
    } else if (kind == QLatin1String("rx-status")) {
        // A received pulse.
        polyline(painter, b,
                 {{0.0, 0.55}, {0.22, 0.55}, {0.36, 0.16}, {0.54, 0.88}, {0.68, 0.42}, {0.76, 0.55}, {1.0, 0.55}});
    } else if (kind == QLatin1String("info")) {
        painter.drawEllipse(b.circle(0.5, 0.5, 0.46));
        disc(painter, b.circle(0.5, 0.28, pin * 1.2), colour);
        painter.drawLine(b.at(0.5, 0.46), b.at(0.5, 0.74));
    } else if (kind == QLatin1String("dot")) {
        disc(painter, b.circle(0.5, 0.5, 0.3), colour);
    } else if (kind == QLatin1String("on-air")) {
        disc(painter, b.circle(0.5, 0.5, 0.26), colour);
        painter.drawEllipse(b.circle(0.5, 0.5, 0.46));
    } else if (kind == QLatin1String("cancel")) {
        painter.drawLine(b.at(0.18, 0.18), b.at(0.82, 0.82));
        painter.drawLine(b.at(0.82, 0.18), b.at(0.18, 0.82));
    } else if (kind == QLatin1String("save")) {
        // A diskette.
        QPainterPath shell;
        shell.moveTo(b.at(0.06, 0.06));
        shell.lineTo(b.at(0.76, 0.06));
        shell.lineTo(b.at(0.94, 0.24));
        shell.lineTo(b.at(0.94, 0.94));
        shell.lineTo(b.at(0.06, 0.94));
        shell.closeSubpath();
        painter.drawPath(shell);
        polyline(painter, b, {{0.28, 0.06}, {0.28, 0.34}, {0.68, 0.34}, {0.68, 0.06}});
        painter.drawRect(b.rect(0.26, 0.58, 0.74, 0.94));
    }
    painter.restore();
}

QPixmap symbol_pixmap(const QString& kind, const QColor& colour, int side)
{
    // The application reports the highest ratio among its screens. Without an application object
    // the picture is made at ratio 1.
    const double ratio = qApp ? std::max(1.0, qApp->devicePixelRatio()) : 1.0;
    const int logical = std::max(1, side);
    // Rounded up so that the logical square always fits: 17 at a ratio of 1.5 needs 25.5, so 26
    // pixels.
    QPixmap picture(int(std::ceil(logical * ratio)), int(std::ceil(logical * ratio)));
    // Set before the painter opens, so that painting below works in logical units.
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint_symbol_icon(painter, QRectF(0, 0, logical, logical), kind, colour);
    // Ended before the return, because a pixmap should not be handed on while a painter is still
    // active on it.
    painter.end();
    return picture;
}

void set_symbol_icon(QAbstractButton* button, const QString& kind, const QColor& colour, int side)
{
    // The colour is baked into the picture, so a change of colour or theme needs another call.
    button->setIcon(QIcon(symbol_pixmap(kind, colour, side)));
    button->setIconSize(QSize(side, side));
    button->setProperty("symbolIcon", kind);
}

IconLabel::IconLabel(const QString& kind, const QString& text, QWidget* parent) : QLabel(text, parent), kind_(kind)
{
    setTextFormat(Qt::PlainText);
    reserve_room();
}

void IconLabel::set_icon_kind(const QString& kind)
{
    if (kind == kind_) {
        return;
    }
    kind_ = kind;
    reserve_room();
    // Needed even when the room is unchanged, as swapping one known kind for another leaves the
    // margins alone and would trigger no repaint.
    update();
}

void IconLabel::set_status(const QString& kind, const QString& text)
{
    set_icon_kind(kind);
    setText(text);
}

int IconLabel::icon_side() const
{
    return std::max(8, qRound(fontMetrics().height() * 0.8));
}

void IconLabel::reserve_room()
{
    // The icon plus a gap: with a font height of 20 this is 16 + 9 = 25. An unknown kind gets 0,
    // so the text moves back to the left.
    const int room = is_symbol_icon_kind(kind_) ? icon_side() + std::max(4, qRound(fontMetrics().height() * 0.45)) : 0;
    if (room == reserved_) {
        return;
    }
    QMargins margins = contentsMargins();
    // Only the label's own share is replaced, so a margin set before it survives: 6 becomes 31
    // with a room of 25, and returns to 6 when the kind becomes unknown.
    margins.setLeft(margins.left() - reserved_ + room);
    reserved_ = room;
    setContentsMargins(margins);
}

QRect IconLabel::icon_rect() const
{
    const QRect contents = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    // Laid out with the label's own alignment and wrapping, so its top is that of the first line
    // even when the text is centred vertically or runs over several lines.
    const QRect text_rect = metrics.boundingRect(contents, flags, text());
    const int side = icon_side();
    // The contents begin after the reserved room, so stepping back by it reaches the icon's place.
    // The icon is centred on the first line: height 20 and side 16 put it 2 pixels below the
    // line's top.
    return {contents.left() - reserved_, text_rect.top() + (metrics.height() - side) / 2, side, side};
}

void IconLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!is_symbol_icon_kind(kind_)) {
        return;
    }
    QPainter painter(this);
    // The colour is read at each paint, so the icon follows palette changes along with the text.
    paint_symbol_icon(painter, icon_rect(), kind_, palette().color(foregroundRole()));
}

void IconLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Either change can alter the font metrics from which the room is computed; reserve_room does
    // nothing if the result is the same.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        reserve_room();
    }
}

}  // namespace tarvex
