#include "window/event_loop_turn.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QThread>
#include <ctime>

namespace tarvex {

namespace {
qint64 thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct TurnStart {
    QPointer<QAbstractEventDispatcher> watched;
    qint64 cpu_ns = 0;
};

thread_local TurnStart turn_start;
}  // namespace

qint64 loop_turn_cpu_ns()
{
    const qint64 now = thread_cpu_ns();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (dispatcher && turn_start.watched != dispatcher) {
        // Both signals: a loop that waits announces its turn with the first, one that
        // only looks for events with the second.
        const auto begin = []() { turn_start.cpu_ns = thread_cpu_ns(); };
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, begin);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, begin);
        turn_start.watched = dispatcher;
        turn_start.cpu_ns = now;
    }
    return now - turn_start.cpu_ns;
}

}  // namespace tarvex
