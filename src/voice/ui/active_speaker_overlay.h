#pragma once
// The always-on-top window that shows the active speaker and the PTT queue. It has no
// parent: the main window holds it and closes it at shutdown.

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

private:
    TarvexWindow& window_;
};

}  // namespace tarvex
