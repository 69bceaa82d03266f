#pragma once
// Transparent layer over the channel table's viewport that draws the activity border
// round the current channel's row.

#include <QWidget>

class QTableView;

namespace tarvex {

class TarvexWindow;

class ChannelActivityBorderOverlay : public QWidget {
    Q_OBJECT
public:
    ChannelActivityBorderOverlay(TarvexWindow& window, QTableView* table);

    void set_animation_active(bool active);
    bool animation_active() const { return animation_active_; }
    // Fits the overlay to the table's viewport.
    void _sync_geometry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TarvexWindow& window_;
    QTableView* table_;
    bool animation_active_ = false;
};

}  // namespace tarvex
