#include "support/ui/drain_tick.h"

#include "window/event_drain_timer.h"
#include "window/ui/tarvex_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTest>

namespace tarvex::test {

namespace {
// Runs `before` as the timer's own timer event arrives, ahead of its timeout signal.
class BeforeTimeout final : public QObject {
public:
    explicit BeforeTimeout(std::function<void()> before) : before_(std::move(before)) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && before_) {
            before_();
        }
        return false;
    }

private:
    std::function<void()> before_;
};
}  // namespace

bool take_one_drain_tick(TarvexWindow& w, const std::function<void()>& after, const std::function<void()>& before_tick,
                         int timeout_ms)
{
    EventDrainTimer* timer = w.server.event_timer;
    const bool was_on = timer->isActive();
    BeforeTimeout before(before_tick);
    timer->installEventFilter(&before);
    int ticks = 0;
    // Connected after the window's own tick, so it runs right after it in the same emission.
    QObject receiver;
    QObject::connect(timer, &QTimer::timeout, &receiver, [&]() {
        if (++ticks > 1) {
            return;
        }
        if (!was_on) {
            timer->stop();  // before a second tick can come
        }
        if (after) {
            after();
        }
    });
    // Ticking, a wake queued by an earlier put finds the drain awake and runs nothing.
    timer->start();
    // Turns of the event loop by hand, up to the tick's own and not past it: a nested
    // loop's exec() returns at once once a test before this one has had the application
    // quit, and QTest::qWait sleeps after its turns, so that timers the tick started would
    // be due as the test looks.
    const QDeadlineTimer deadline(timeout_ms);
    while (ticks == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const bool ticked = ticks > 0;
    timer->removeEventFilter(&before);
    if (!was_on) {
        timer->stop();
    }
    return ticked && ticks == 1;
}

bool drain_until(TarvexWindow& w, const std::function<bool()>& done, int timeout_ms)
{
    EventDrainTimer* timer = w.server.event_timer;
    const bool was_on = timer->isActive();
    timer->start();
    const bool held = QTest::qWaitFor(done, timeout_ms);
    if (!was_on) {
        timer->stop();
    }
    return held;
}

}  // namespace tarvex::test
