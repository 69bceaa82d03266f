/*
 * Draws a recording's packet sizes as a row of vertical bars around a centre line. Packets are
 * first reduced to their lengths, which become the bar values, and each new set asks for a
 * repaint. Painting only reads those values and shows a short text while there are none.
 */
#include "voice/ui/recording_waveform.h"

#include "session/constants.h"
#include "session/ui_scale.h"
#include "voice/recording_view.h"

#include <QPainter>
#include <algorithm>

namespace tarvex {

RecordingWaveform::RecordingWaveform(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(scaled_px(54));
}

void RecordingWaveform::set_packets(const QList<QByteArray>& packets)
{
    QList<qsizetype> lengths;
    lengths.reserve(packets.size());
    for (const QByteArray& packet : packets)
        lengths.append(packet.size());
    set_packet_lengths(lengths);
}

void RecordingWaveform::set_packet_lengths(const QList<qsizetype>& lengths)
{
    values = waveform_bar_values(lengths);
    update();
}

void RecordingWaveform::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(QStringLiteral("#F8FAFC")));
    if (values.isEmpty()) {
        painter.setPen(QColor(QStringLiteral("#94A3B8")));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No waveform preview"));
        return;
    }
    QPen pen{QColor(TARVEX_BLUE)};
    pen.setWidth(std::max(1, scaled_px(2)));
    painter.setPen(pen);
    const double centre = height() / 2.0;
    // If scaled_px(10) is 10 and the height 54, reach is 22, and a value of 0.5 draws from 11
    // above the centre to 11 below.
    const double reach = std::max(2, height() - scaled_px(10)) / 2.0;
    const qsizetype count = values.size();
    for (qsizetype i = 0; i < count; ++i) {
        const double x = (double(i) + 0.5) * width() / double(count);
        const double half = values[i] * reach;
        painter.drawLine(QPointF(x, centre - half), QPointF(x, centre + half));
    }
}

}  // namespace tarvex
