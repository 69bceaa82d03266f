#pragma once
// The event drain's 10 ms timer. It sleeps while the drain has nothing left to do and is
// woken when an event is queued, so an idle window does not wake up a hundred times a
// second. start() and stop() switch the drain on and off (tests stop it to drain by
// hand); isActive() says whether it is switched on, asleep or not.

#include <QTimer>

namespace tarvex {

class EventDrainTimer : public QTimer {
    Q_OBJECT
public:
    using QTimer::QTimer;

    void start()
    {
        on_ = true;
        QTimer::start();
    }
    void stop()
    {
        on_ = false;
        QTimer::stop();
    }
    bool isActive() const { return on_; }
    bool asleep() const { return on_ && !QTimer::isActive(); }
    // Until wake(); nothing when switched off.
    void sleep() { QTimer::stop(); }
    // Ticks again from now; false when it was not asleep (switched off, or ticking).
    bool wake()
    {
        if (!asleep()) {
            return false;
        }
        QTimer::start();
        return true;
    }

private:
    bool on_ = false;
};

}  // namespace tarvex
