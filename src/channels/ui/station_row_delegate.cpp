#include "channels/ui/station_row_delegate.h"

#include <QAbstractItemView>
#include <cmath>

namespace tarvex {

StationProfileDelegate::StationProfileDelegate(TarvexWindow& window, QAbstractItemView* list)
    : QStyledItemDelegate(list), window_(window)
{
}

void StationProfileDelegate::set_phase(double phase)
{
    phase_ = std::fmod(phase, 1.0);
    if (phase_ < 0.0) {
        phase_ += 1.0;
    }
}

_StationAvatarHoverPreview::_StationAvatarHoverPreview(QAbstractItemView* list) : QObject(list) {}

}  // namespace tarvex
