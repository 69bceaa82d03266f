#pragma once
// A thread of its own for a fake server, so tests can block (and clients can write
// megabytes) while the fake keeps answering. Objects made inside run() live on it.

#include <QObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarvex::test {

class ServerThread {
public:
    ServerThread();
    // Quits and joins the thread; delete what was made on it (through run) first.
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Runs the call on the thread and waits for it.
    void run(const std::function<void()>& call);

private:
    QThread thread_;
    QObject* anchor_;
};

// Polls the condition (evaluated without the lock held) until it holds or the time
// runs out; a notify on changed wakes it early.
bool wait_until(std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& condition,
                int timeout_ms);

}  // namespace tarvex::test
