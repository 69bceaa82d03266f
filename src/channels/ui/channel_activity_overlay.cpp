#include "channels/ui/channel_activity_overlay.h"

#include "channels/channel_table_model.h"
#include "window/ui/seen_on_screen.h"
#include "window/ui/tarvex_window.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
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
    return timer_->isActive() || paused_;
}

void ChannelActivityBorderOverlay::set_animation_active(bool active)
{
    if (!active) {
        paused_ = false;
        timer_->stop();
        drop_under();
    } else if (!timer_->isActive() && !paused_) {
        timer_->start();
    }
    update_border();
}

void ChannelActivityBorderOverlay::update_border()
{
    // The border is all this layer paints, and a repaint of it repaints the table below:
    // only the row it is on, and the one it was on, are painted again.
    const QRect row = row_rect();
    const QRect area = last_row_rect_.united(row);
    fit_mask(row);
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
        drop_under();
    }
    fit_mask(row);
    if (changed) {
        update();
    }
}

QRegion ChannelActivityBorderOverlay::dash_band(const QRect& row)
{
    // The widest pen is 5 px, drawn 1.5 px inside the row, its round caps included.
    const QRect outer = row.adjusted(-4, -4, 4, 4);
    const QRect inner = row.adjusted(6, 6, -6, -6);
    return inner.isEmpty() ? QRegion(outer) : QRegion(outer).subtracted(QRegion(inner));
}

bool ChannelActivityBorderOverlay::under_current(const QRect& row) const
{
    return !under_.isNull() && under_rect_ == row.adjusted(-4, -4, 4, 4)
           && under_.devicePixelRatio() == devicePixelRatioF()
           && under_origin_ == table_->viewport()->mapTo(window(), QPoint());
}

void ChannelActivityBorderOverlay::take_under(const QRect& row)
{
    QWidget* viewport = table_->viewport();
    QWidget* top = window();
    const QRect area = row.adjusted(-4, -4, 4, 4);
    const QPoint origin = viewport->mapTo(top, QPoint());
    // The window's picture there without this layer: a hidden widget is left out of the
    // picture and is sent no paint event (a shown one would be asked to paint, for nothing).
    taking_under_ = true;
    setAttribute(Qt::WA_WState_Hidden, true);
    QPixmap under = top->grab(area.translated(origin));
    setAttribute(Qt::WA_WState_Hidden, false);
    taking_under_ = false;
    if (under.isNull()) {
        return;
    }
    under_ = under;
    under_rect_ = area;
    under_origin_ = origin;
    // What paints there from now on is hidden by the band: each one is watched.
    for (QWidget* ancestor = table_->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        watch_under(ancestor);
        if (ancestor == top) {
            break;
        }
    }
    for (QObject* child : viewport->children()) {
        auto* cell = qobject_cast<QWidget*>(child);
        if (cell && cell != this && cell->geometry().intersects(area)) {
            watch_under(cell);
            for (QWidget* inside : cell->findChildren<QWidget*>()) {
                watch_under(inside);
            }
        }
    }
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChannelActivityBorderOverlay::fit_mask(const QRect& row)
{
    // All it ever paints is in the band: kept to it, a frame over the copy hides nothing
    // else, and making the band opaque exposes nothing of the table to paint again.
    if (row == mask_row_) {
        return;
    }
    mask_row_ = row;
    if (row.isEmpty()) {
        clearMask();
    } else {
        setMask(dash_band(row));
    }
}

void ChannelActivityBorderOverlay::watch_under(QWidget* widget)
{
    widget->installEventFilter(this);
    under_watched_.append(widget);
}

void ChannelActivityBorderOverlay::drop_under()
{
    if (under_.isNull()) {
        return;
    }
    for (const QPointer<QWidget>& widget : std::as_const(under_watched_)) {
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
    under_watched_.clear();
    const QRect area = under_rect_;
    under_ = QPixmap();
    under_rect_ = QRect();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The table paints the band again, with whatever changed under it.
    update(area);
}

bool ChannelActivityBorderOverlay::paints_into_band(QObject* watched, const QRegion& region) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || region.isEmpty()) {
        return false;
    }
    const QWidget* viewport = table_->viewport();
    const QWidget* top = window();
    const QPoint offset = widget->mapTo(top, QPoint()) - viewport->mapTo(top, QPoint());
    // Qt leaves the opaque band out of what it asks the others to paint: a change that
    // reaches into the band shows as a paint beside it.
    const QRegion band = QRegion(under_rect_).subtracted(QRegion(under_rect_.adjusted(10, 10, -10, -10)));
    for (const QRect& rect : region.translated(offset)) {
        if (band.intersects(rect.adjusted(-1, -1, 1, 1))) {
            return true;
        }
    }
    return false;
}

bool ChannelActivityBorderOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (!under_.isNull() && !taking_under_) {
        switch (event->type()) {
        case QEvent::Paint:
            if (paints_into_band(watched, static_cast<QPaintEvent*>(event)->region())) {
                drop_under();
            }
            break;
        case QEvent::ChildAdded:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange: drop_under(); break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched != table_ && watched != table_->viewport()) {
                drop_under();
            }
            break;
        default: break;
        }
    }
    if (watched != table_ && watched != table_->viewport() && watched != table_->horizontalHeader()
        && watched != table_->verticalHeader()) {
        return QWidget::eventFilter(watched, event);
    }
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
    double speed = TX_SPEED;
    if (state == QLatin1String("RX")) {
        if (window_.clock->monotonic() - window_.channels._channel_activity_rx_last_packet > RELEASE_DELAY_SECONDS) {
            window_._set_live_speaker_level(0);
            window_._set_channel_activity_state(window_.ptt.is_transmitting ? QStringLiteral("TX")
                                                                            : QStringLiteral("IDLE"));
            return;
        }
        speed = RX_SPEED;
    } else if (state != QLatin1String("TX")) {
        set_animation_active(false);
        return;
    }
    if (timer_->isActive() && !window_seen(*this)) {
        // No one sees it move: it waits, still on the air, until the window is shown.
        timer_->stop();
        paused_ = true;
        drop_under();
        SeenAgainWatch::once(window(), this, [this]() {
            if (paused_) {
                paused_ = false;
                timer_->start();
                update_border();
            }
        });
        return;
    }
    phase_ = std::fmod(phase_ + speed, 1.0);
    const QRect row = row_rect();
    fit_mask(row);
    if (!row.isEmpty()) {
        if (!under_current(row)) {
            drop_under();
            take_under(row);
        }
        // Only the band the moving dashes cover: the row's cells inside it are not
        // painted again for every frame.
        update(dash_band(row));
    }
}

void ChannelActivityBorderOverlay::paintEvent(QPaintEvent*)
{
    if (taking_under_) {
        return;
    }
    QPainter painter(this);
    if (!under_.isNull()) {
        painter.drawPixmap(under_rect_.topLeft(), under_);
    }
    const QRect row = row_rect();
    last_row_rect_ = row;
    if (row.isEmpty() || window_._channel_activity_channel_id().isEmpty()) {
        return;
    }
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
