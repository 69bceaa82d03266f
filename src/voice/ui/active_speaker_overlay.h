#pragma once
// The always-on-top window that shows the active speaker and the PTT queue. It has no
// parent: the main window holds it and closes it at shutdown.

#include <QString>
#include <QVariantMap>
#include <QWidget>

namespace tarvex {

class TarvexWindow;

class ActiveSpeakerOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ActiveSpeakerOverlay(TarvexWindow& window);

    // Forgets the shown state and hides.
    void clear_state();
    // Re-reads the overlay settings.
    void apply_settings();
    // Shows one channel's queue state (a PttQueueState record).
    void set_state(const QVariantMap& state);
    // The channel whose state is shown; '' when none.
    QString viewing_channel_id() const { return _viewing_channel_id; }
    const QVariantMap& state() const { return state_; }

private:
    TarvexWindow& window_;
    QString _viewing_channel_id;
    QVariantMap state_;
};

}  // namespace tarvex
