#pragma once
// Runs a fake server's QObject on a thread of its own, so tests can block while the
// fake keeps answering.

#include <QObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarvex::test {

class ServerThread {
public:
    // Moves the object (which must have no parent) to a new running thread.
    explicit ServerThread(QObject* object);
    // Quits and joins the thread; the object stays alive, now without a thread.
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Runs the call on the thread and waits for it.
    void run(const std::function<void()>& call);

private:
    QObject* object_;
    QThread thread_;
};

// Polls the condition (evaluated without the lock held) until it holds or the time
// runs out; a notify on changed wakes it early.
bool wait_until(std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& condition,
                int timeout_ms);

}  // namespace tarvex::test
