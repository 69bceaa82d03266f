/*
 * Replaces a typed menu marker at the end of a button's text with a painted triangle. The string
 * helpers recognise and strip the marker, the metric helpers size and place the triangle, and
 * MenuMarkerPushButton uses both in its size hint and its painting. Those two must agree on the
 * marker's width, which is why both start from marker_width.
 */
#include "window/ui/menu_marker_button.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace tarvex {

namespace {
const QString kMarker = QStringLiteral("  \u25BE");

int marker_width(const QFontMetrics& metrics)
{
    // The triangle is as wide as a capital letter is high, but at least 7: a cap height of 5 gives
    // 7, one of 10 gives 10.
    return std::max(7, metrics.capHeight());
}

// What the marker costs in the base class's size hint, less what the drawn one needs.
int hint_excess(const QString& text, const QFontMetrics& metrics)
{
    if (!text.endsWith(kMarker)) {
        return 0;
    }
    // If the typed marker takes 20 and the drawn one 18, the excess is 2. It can be negative when
    // the font's glyph is narrow, and subtracting it then widens the hint.
    const int typed = metrics.horizontalAdvance(text) - metrics.horizontalAdvance(without_menu_marker(text));
    const int drawn = metrics.horizontalAdvance(QStringLiteral("  ")) + marker_width(metrics);
    return typed - drawn;
}
}  // namespace

bool has_menu_marker(const QString& text)
{
    return text.endsWith(kMarker);
}

int drawn_menu_marker_width(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("  ")) + marker_width(metrics);
}

QString without_menu_marker(const QString& text)
{
    return text.endsWith(kMarker) ? text.left(text.size() - kMarker.size()) : text;
}

QRectF menu_marker_rect(const QRect& contents, const QFontMetrics& metrics)
{
    const double w = marker_width(metrics);
    const double h = w * 0.6;
    // QRect::right() is the last column inside the rectangle, hence the 1 added. For contents 100
    // wide from x = 0 and a marker 10 wide, the box spans 90 to 100 and is 6 high.
    return {contents.right() + 1 - w, contents.center().y() + 0.5 - h / 2, w, h};
}

void paint_menu_marker(QPainter& painter, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Two top corners and the middle of the bottom edge make the triangle point down.
    const QPointF points[3] = {box.topLeft(), box.topRight(), QPointF(box.center().x(), box.bottom())};
    painter.drawPolygon(points, 3);
    painter.restore();
}

QSize MenuMarkerPushButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    hint.rwidth() -= hint_excess(text(), fontMetrics());
    return hint;
}

void MenuMarkerPushButton::paintEvent(QPaintEvent* event)
{
    if (!text().endsWith(kMarker)) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Bevel and label are drawn separately, so the label can get its own text and rectangle while
    // the frame keeps the full width.
    p.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QRectF marker = menu_marker_rect(contents, fontMetrics());
    // The label is centred in what the marker leaves.
    QStyleOptionButton label = option;
    label.text = without_menu_marker(option.text);
    // The right edge moves in by the marker and one space: with 10 and 4 the label loses 14.
    label.rect = option.rect.adjusted(0, 0, -static_cast<int>(marker.width() + fontMetrics().horizontalAdvance(' ')), 0);
    p.drawControl(QStyle::CE_PushButtonLabel, label);
    paint_menu_marker(p, marker, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                 QPalette::ButtonText));
}

}  // namespace tarvex
