#include "channels/ui/channel_join_toggle.h"

#include "session/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace tarvex {

ChannelJoinToggle::ChannelJoinToggle(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(scaled_px(52), scaled_px(28));
}

void ChannelJoinToggle::setConnected(bool connected)
{
    if (connected_ != connected) {
        connected_ = connected;
        update();
    }
}

ChannelJoinToggle::Colours ChannelJoinToggle::colours() const
{
    if (isChecked()) {
        return connected_ ? Colours{"#22c55e", "#ffffff", "#14532d"} : Colours{"#a7d3ff", "#1d4ed8", "#0f172a"};
    }
    // Off reads as off: a grey track and a white knob, nothing of the blue that means joining.
    return Colours{"#cbd5e1", "#ffffff", "#64748b"};
}

QSize ChannelJoinToggle::sizeHint() const
{
    return {scaled_px(56), scaled_px(30)};
}

bool ChannelJoinToggle::event(QEvent* event)
{
    // The switch paints itself in fixed colours and takes nothing from the window's style
    // sheet; matching the sheet's rules for it when shown was most of the cost of the
    // thousand switches a long channel table makes.
    if (event->type() == QEvent::Polish) {
        return true;
    }
    return QAbstractButton::event(event);
}

void ChannelJoinToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF host = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Capped at the switch's design size, so a cell larger than the switch (a tall row,
    // a wide column) leaves the track its own proportions at every scale.
    const qreal width = std::min<qreal>(host.width(), scaled_px(56));
    const qreal height = std::min<qreal>(host.height(), scaled_px(30));
    QRectF track(0, 0, width, height);
    track.moveCenter(host.center());
    const Colours c = colours();
    painter.setPen(QColor(QStringLiteral("#0f172a")));
    painter.setBrush(QColor(QString::fromLatin1(c.track)));
    painter.drawRoundedRect(track, height / 2, height / 2);
    const qreal margin = std::max<qreal>(2, 0.1 * height);
    const qreal diameter = height - 2 * margin;
    const qreal x = isChecked() ? track.right() - margin - diameter : track.left() + margin;
    painter.setPen(QColor(QString::fromLatin1(c.outline)));
    painter.setBrush(QColor(QString::fromLatin1(c.knob)));
    painter.drawEllipse(QRectF(x, track.top() + margin, diameter, diameter));
}

}  // namespace tarvex
