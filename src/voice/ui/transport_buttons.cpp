/*
 * Paints tool buttons whose glyphs are vector shapes drawn at whatever size is asked for, with
 * text and icon centred as one group. The icon engine picks a colour from the icon mode and hands
 * the box to the matching paint function. When a button paints, it takes label and icon out of the
 * style option, lets the style draw the bare button, and then places both itself. One active flag
 * decides the fill, the icon mode and the text colour together. The icon's size follows the font
 * height, from construction on and after each font or style change.
 */
#include "voice/ui/transport_buttons.h"

#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
const QColor GLYPH_COLOUR(QStringLiteral("#1a1f35"));
const QColor DISABLED_GLYPH_COLOUR(QStringLiteral("#9ca3af"));
// Used for the outline, glyph and text of an active button, over ACTIVE_FILL.
const QColor ACTIVE_COLOUR(QStringLiteral("#1d4ed8"));
const QColor ACTIVE_FILL(QStringLiteral("#dbeafe"));

// A half-circle arrow over the top, its head at the left end (seek back) or the right end
// (seek forward), pointing down as the end of the turn.
void paint_turn_arrow(QPainter& painter, const QRectF& box, const QColor& colour, bool forward)
{
    // Measures are fractions of the shorter side, in a square centred in the box, so a wide box
    // does not stretch the arrow.
    const double side = std::min(box.width(), box.height());
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    // The head needs room on its side: the half circle sits off centre, away from it.
    const QPointF centre(origin.x() + side * (forward ? 0.44 : 0.56), origin.y() + side * 0.58);
    const double radius = side * 0.32;
    // The line is at least 1 wide: a side of 8 would give 0.96.
    painter.setPen(QPen(colour, std::max(1.0, side * 0.12), Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock; 0 with a
    // span of 2880 is the upper half.
    painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 0, 180 * 16);
    // In a square of side 100 the forward head is centred at x 76 and spans 56 to 96; the backward
    // one is centred at 24 and spans 4 to 44. Both stay inside.
    const double end_x = forward ? centre.x() + radius : centre.x() - radius;
    const double half = side * 0.2;
    QPainterPath head;
    head.moveTo(end_x - half, centre.y() - side * 0.04);
    head.lineTo(end_x + half, centre.y() - side * 0.04);
    head.lineTo(end_x, centre.y() + side * 0.3);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(head);
}

void paint_play(QPainter& painter, const QRectF& box, const QColor& colour)
{
    // Scaled down to leave a margin. The tip reaches 0.5 of this side to the right, the flat edge
    // 0.42 to the left.
    const double side = std::min(box.width(), box.height()) * 0.78;
    const QPointF centre = box.center();
    QPainterPath triangle;
    triangle.moveTo(centre.x() - side * 0.42, centre.y() - side / 2);
    triangle.lineTo(centre.x() + side * 0.5, centre.y());
    triangle.lineTo(centre.x() - side * 0.42, centre.y() + side / 2);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(triangle);
}

class TransportIconEngine : public QIconEngine {
public:
    explicit TransportIconEngine(TransportGlyph glyph) : glyph_(glyph) {}

    // QIcon asks for a clone when a shared icon is detached; the glyph is the engine's whole
    // state.
    QIconEngine* clone() const override { return new TransportIconEngine(glyph_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(state);
        // Modes other than disabled and active, such as selected, take the normal colour.
        const QColor colour = mode == QIcon::Disabled ? DISABLED_GLYPH_COLOUR
                              : mode == QIcon::Active ? ACTIVE_COLOUR
                                                      : GLYPH_COLOUR;
        // TransportButton goes on drawing its label with the same painter, so pen, brush and
        // antialiasing must be put back.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (glyph_) {
        case TransportGlyph::SeekBack:
            paint_turn_arrow(*painter, rect, colour, false);
            break;
        case TransportGlyph::SeekForward:
            paint_turn_arrow(*painter, rect, colour, true);
            break;
        case TransportGlyph::Play:
            paint_play(*painter, rect, colour);
            break;
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new pixmap has undefined contents; without the fill they would show around the glyph.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    // `size` is in device pixels already; the icon sets the ratio on what it gets.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        Q_UNUSED(scale);
        return pixmap(size, mode, state);
    }

private:
    TransportGlyph glyph_;
};
}  // namespace

QIcon transport_icon(TransportGlyph glyph)
{
    // The icon takes ownership of the engine.
    return QIcon(new TransportIconEngine(glyph));
}

TransportButton::TransportButton(const QString& text, const QString& spoken, QWidget* parent) : QToolButton(parent)
{
    setText(text);
    setAccessibleName(spoken);
    setToolTip(spoken);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A tool button takes focus by Tab alone by default; this adds focus by click.
    setFocusPolicy(Qt::StrongFocus);
    // As tall as the line's other controls; as wide as its own text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

TransportButton::TransportButton(TransportGlyph glyph, const QString& text, const QString& spoken, QWidget* parent)
    : TransportButton(text, spoken, parent)
{
    setIcon(transport_icon(glyph));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The forward arrow follows its text, as the label reads.
    icon_after_text_ = glyph == TransportGlyph::SeekForward;
    // Must follow setIcon: without an icon the call returns and leaves the default size.
    fit_icon_to_text();
}

void TransportButton::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws the button itself; its text and icon are centred here as one group,
    // in the order the label reads.
    const QString label = option.text;
    const QIcon glyph = option.icon;
    // Cleared once both are copied, or the style would draw them too, beneath the group placed
    // below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (active_) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ACTIVE_COLOUR, 1));
        painter.setBrush(ACTIVE_FILL);
        // At most 6, and a quarter of the height on low buttons: a height of 20 gives 5.
        const double radius = std::min(6.0, height() / 4.0);
        // The half-pixel inset centres the 1 pixel outline on pixels and keeps it inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.restore();
    }

    const QFontMetrics metrics = fontMetrics();
    const int text_width = metrics.horizontalAdvance(label);
    const bool has_icon = !glyph.isNull();
    const QSize icon = has_icon ? iconSize() : QSize(0, 0);
    // One space wide, at least 2 pixels, and none when either icon or text is missing.
    const int gap = has_icon && !label.isEmpty() ? std::max(2, metrics.horizontalAdvance(QLatin1Char(' '))) : 0;
    const QRect area = rect();
    // In an area 100 wide, a 16 pixel icon, a gap of 4 and text of 40 make a group of 60 that
    // starts at 20. Icon first puts the text at 40; icon last puts the icon at 64.
    const int x = area.x() + (area.width() - (icon.width() + gap + text_width)) / 2;
    const QRect icon_rect(icon_after_text_ ? x + text_width + gap : x, area.y() + (area.height() - icon.height()) / 2,
                          icon.width(), icon.height());
    const QRect text_rect(icon_after_text_ ? x : x + icon.width() + gap, area.y(), text_width, area.height());
    if (has_icon) {
        // Disabled wins over active for the glyph's colour.
        glyph.paint(&painter, icon_rect, Qt::AlignCenter,
                    !isEnabled() ? QIcon::Disabled : active_ ? QIcon::Active : QIcon::Normal);
    }
    if (active_) {
        painter.setPen(ACTIVE_COLOUR);
        painter.drawText(text_rect, Qt::AlignCenter, label);
        return;
    }
    style()->drawItemText(&painter, text_rect, Qt::AlignCenter, palette(), isEnabled(), label, QPalette::ButtonText);
}

// Swaps the label along with the state. A repeated call with the same state returns early, so a
// different active_text has no effect while the button is already active.
void TransportButton::set_active(bool active, const QString& active_text)
{
    if (active == active_) {
        return;
    }
    // Reached here only on the way to active, so the label saved is the latest idle one, and it
    // comes back when the button is idle again.
    if (!active_) {
        idle_text_ = text();
    }
    active_ = active;
    setText(active ? active_text : idle_text_);
    update();
}

void TransportButton::changeEvent(QEvent* event)
{
    // The base class handles the change first; the icon is then measured against the new font or
    // style.
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit_icon_to_text();
    }
}

void TransportButton::fit_icon_to_text()
{
    if (icon().isNull()) {
        return;
    }
    // A square as high as a line of text, and no smaller than 8 pixels.
    const int side = std::max(8, fontMetrics().height());
    if (iconSize() != QSize(side, side)) {
        setIconSize(QSize(side, side));
    }
}

}  // namespace tarvex
