#include "channels/ui/channel_activity_overlay.h"

#include "channels/channel_table_model.h"
#include "window/ui/tarvex_window.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvex {

QList<QPolygonF> dash_segments(const QPolygonF& outline, double width, double on, double off, double offset)
{
    QList<QPolygonF> dashes;
    const double dash = on * width;
    const double period = (on + off) * width;
    if (!(dash > 0.0) || !(period > dash) || outline.size() < 2) {
        return dashes;
    }
    // Where the dash in progress at the start began, at or before length 0.
    double dash_start = -std::fmod(offset * width, period);
    if (dash_start > 0.0) {
        dash_start -= period;
    }
    QPolygonF current;
    double along = 0.0;
    for (qsizetype i = 0; i + 1 < outline.size(); ++i) {
        const QPointF a = outline[i];
        const QPointF b = outline[i + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (length <= 0.0) {
            continue;
        }
        const double end = along + length;
        const auto at = [&](double s) { return a + (b - a) * ((s - along) / length); };
        double position = along;
        while (position < end) {
            if (!current.isEmpty()) {
                const double dash_end = dash_start + dash;
                if (dash_end > end) {
                    current.append(b);
                    break;
                }
                current.append(at(dash_end));
                dashes.append(std::exchange(current, QPolygonF()));
                position = dash_end;
                dash_start += period;
                continue;
            }
            while (dash_start + dash <= position) {
                dash_start += period;
            }
            if (dash_start >= end) {
                break;
            }
            position = std::max(dash_start, position);
            current.append(at(position));
        }
        along = end;
    }
    if (current.size() > 1) {
        dashes.append(current);
    }
    return dashes;
}

ChannelActivityBorderOverlay::ChannelActivityBorderOverlay(TarvexWindow& window, QTableView* table)
    : QWidget(table->viewport()), window_(window), table_(table), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("ChannelActivityBorderOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    timer_->setObjectName(QStringLiteral("channel_activity_overlay_timer"));
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, &ChannelActivityBorderOverlay::_tick);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    table->horizontalHeader()->installEventFilter(this);
    table->verticalHeader()->installEventFilter(this);
    _sync_geometry();
}

bool ChannelActivityBorderOverlay::animation_active() const
{
    return timer_->isActive();
}

void ChannelActivityBorderOverlay::set_animation_active(bool active)
{
    if (active && !timer_->isActive()) {
        timer_->start();
    } else if (!active && timer_->isActive()) {
        timer_->stop();
    }
    update_border();
}

void ChannelActivityBorderOverlay::update_border()
{
    // The border is all this layer paints, and a repaint of it repaints the table below:
    // only the row it is on, and the one it was on, are painted again.
    const QRect area = last_row_rect_.united(row_rect());
    if (!area.isEmpty()) {
        update(area.adjusted(-4, -4, 4, 4));
    }
}

QRect ChannelActivityBorderOverlay::row_rect() const
{
    const int row = window_._channel_activity_row_index();
    QAbstractItemModel* model = table_->model();
    if (row < 0 || !model || row >= model->rowCount()) {
        return {};
    }
    QRect united;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        QRect cell;
        if (QWidget* widget = table_->indexWidget(index)) {
            cell = widget->geometry();
        } else if (!table_->isColumnHidden(column)) {
            cell = table_->visualRect(index);
        }
        if (!cell.isEmpty()) {
            united = united.isNull() ? cell : united.united(cell);
        }
    }
    return united;
}

void ChannelActivityBorderOverlay::_sync_geometry(bool force)
{
    QWidget* viewport = table_->viewport();
    bool changed = force;
    if (parentWidget() != viewport) {
        setParent(viewport);
        show();
        changed = true;
    }
    if (geometry() != viewport->rect()) {
        setGeometry(viewport->rect());
        changed = true;
    }
    // Cell widgets made after the overlay would cover it.
    const QObjectList& siblings = viewport->children();
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        if (*it == this) {
            break;
        }
        if ((*it)->isWidgetType()) {
            raise();
            changed = true;
            break;
        }
    }
    const QRect row = row_rect();
    if (row != last_row_rect_) {
        last_row_rect_ = row;
        changed = true;
    }
    if (changed) {
        update();
    }
}

bool ChannelActivityBorderOverlay::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Wheel:
    case QEvent::LayoutRequest:
    case QEvent::Scroll:
        _sync_geometry(true);
        break;
    case QEvent::Paint:
    case QEvent::ChildAdded:
        // A repaint of this transparent layer repaints the viewport too: only a real
        // change repaints again, or the two would paint each other without end.
        _sync_geometry(false);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ChannelActivityBorderOverlay::_tick()
{
    const QString state = window_.channels._channel_activity_state;
    if (state == QLatin1String("TX")) {
        phase_ = std::fmod(phase_ + TX_SPEED, 1.0);
    } else if (state == QLatin1String("RX")) {
        if (window_.clock->monotonic() - window_.channels._channel_activity_rx_last_packet > RELEASE_DELAY_SECONDS) {
            window_._set_live_speaker_level(0);
            window_._set_channel_activity_state(window_.ptt.is_transmitting ? QStringLiteral("TX")
                                                                            : QStringLiteral("IDLE"));
            return;
        }
        phase_ = std::fmod(phase_ + RX_SPEED, 1.0);
    } else {
        set_animation_active(false);
        return;
    }
    const QRect row = row_rect();
    if (!row.isEmpty()) {
        // Only the band the moving dashes cover (the widest pen is 5 px, drawn 1.5 px
        // inside the row, its round caps included): the row's cells inside it are not
        // painted again for every frame.
        const QRect outer = row.adjusted(-4, -4, 4, 4);
        const QRect inner = row.adjusted(6, 6, -6, -6);
        update(inner.isEmpty() ? QRegion(outer) : QRegion(outer).subtracted(QRegion(inner)));
    }
}

void ChannelActivityBorderOverlay::paintEvent(QPaintEvent*)
{
    const QRect row = row_rect();
    last_row_rect_ = row;
    if (row.isEmpty() || window_._channel_activity_channel_id().isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF border = QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5);
    const double radius = std::min(9.0, std::max(4.0, border.height() / 2.8));
    QPainterPath path;
    path.addRoundedRect(border, radius, radius);
    const QString state = window_.channels._channel_activity_state;
    if (state != QLatin1String("TX") && state != QLatin1String("RX")) {
        QPen pen(QColor(37, 99, 235), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPath(path);
        return;
    }
    const QColor colour = state == QLatin1String("TX") ? QColor(255, 70, 45) : QColor(34, 197, 94);
    const double base = std::fmod(phase_ * 18.0, 18.0);
    struct Pass {
        double width;
        int alpha;
        double offset;
    };
    static constexpr Pass passes[] = {{5.0, 28, 0.0}, {3.4, 72, 4.5}, {2.2, 255, 9.0}};
    // A dashed pen fills all its dashes as one outline: about 5 ms for a wide window's
    // row, 30 times a second while on the air. Each dash stroked alone is a tenth of it.
    const QPolygonF outline = path.toFillPolygon();
    for (const Pass& pass : passes) {
        QColor c = colour;
        c.setAlpha(pass.alpha);
        painter.setPen(QPen(c, pass.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPolygonF& dash : dash_segments(outline, pass.width, DASH_ON, DASH_OFF, base + pass.offset)) {
            painter.drawPolyline(dash);
        }
    }
}

}  // namespace tarvex
