/*
 * Runs callables on a dedicated Qt thread by queueing them to an anchor object that lives there,
 * and polls conditions for tests.
 */
#include "support/server_thread.h"

#include <QMetaObject>
#include <chrono>

namespace tarvex::test {

ServerThread::ServerThread() : anchor_(new QObject)
{
    anchor_->moveToThread(&thread_);
    thread_.start();
}

ServerThread::~ServerThread()
{
    thread_.quit();
    thread_.wait();
    delete anchor_;  // its thread has ended: nothing can be delivered to it any more
}

void ServerThread::run(const std::function<void()>& call)
{
    // Blocks until the call has returned, so calling this from the thread itself would deadlock.
    QMetaObject::invokeMethod(anchor_, call, Qt::BlockingQueuedConnection);
}

bool wait_until(std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& condition,
                int timeout_ms)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition()) {
            return true;
        }
        // Locked only after the condition ran, so the condition may take this lock itself. A
        // notify missed in between costs at most the 20 ms wait.
        std::unique_lock guard(lock);
        const auto now = clock::now();
        if (now >= deadline) {
            return false;
        }
        changed.wait_for(guard, std::min<clock::duration>(std::chrono::milliseconds(20), deadline - now));
    }
}

}  // namespace tarvex::test
