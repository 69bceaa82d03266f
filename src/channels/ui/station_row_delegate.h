#pragma once
// Painting of station and linked-channel rows, and the large avatar shown while the
// pointer rests on a row's avatar.

#include <QObject>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tarvex {

class TarvexWindow;

class StationProfileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    StationProfileDelegate(TarvexWindow& window, QAbstractItemView* list);

    // The talker ripple phase, kept modulo 1.0.
    void set_phase(double phase);
    double phase() const { return phase_; }

private:
    TarvexWindow& window_;
    double phase_ = 0.0;
};

class _StationAvatarHoverPreview : public QObject {
    Q_OBJECT
public:
    explicit _StationAvatarHoverPreview(QAbstractItemView* list);
};

}  // namespace tarvex
