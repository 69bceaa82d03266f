#include "channels/ui/channel_activity_overlay.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

namespace tarvex {

ChannelActivityBorderOverlay::ChannelActivityBorderOverlay(TarvexWindow& window, QTableView* table)
    : QWidget(table->viewport()), window_(window), table_(table)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    table->horizontalHeader()->installEventFilter(this);
    table->verticalHeader()->installEventFilter(this);
    _sync_geometry();
}

void ChannelActivityBorderOverlay::set_animation_active(bool active)
{
    animation_active_ = active;
    update();
}

void ChannelActivityBorderOverlay::_sync_geometry()
{
    setGeometry(table_->viewport()->rect());
    raise();
}

bool ChannelActivityBorderOverlay::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::LayoutRequest:
        _sync_geometry();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex
