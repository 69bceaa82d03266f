/*
 * Draws one line of text cut to the current width; the cut is worked out afresh from text(), font
 * and size on each call, so painting, tooltip and shown_text() agree without stored state.
 */
#include "window/ui/eliding_label.h"

#include "window/ui/plain_tooltip.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace tarvex {

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    // The text-fit checks leave labels that shorten their own text alone.
    setProperty("elides", true);
}

QString ElidingLabel::shown_text() const
{
    // contentsRect() already leaves out the contents margins, so just margin() comes off, once per
    // side.
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QString(QChar(0x2026))) + margins.left() + margins.right()
                         + 2 * margin();
    // With 14 px for the ellipsis, a 200 px text may shrink to 14, but a 6 px one keeps its 6.
    return QSize(std::min(full.width(), ellipsis), full.height());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    // A new text or font may come without a resize, so painting refreshes the tooltip too.
    update_tool_tip();
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, room, align, palette(), isEnabled(), shown_text(), foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    update_tool_tip();
}

void ElidingLabel::update_tool_tip()
{
    // Text that fits clears the tooltip, even one set from elsewhere.
    const QString tip = shown_text() == text() ? QString() : plain_tooltip(text());
    if (tip != toolTip()) {
        setToolTip(tip);
    }
}

}  // namespace tarvex
