/*
 * Runs web API work on single-use threads or in named pools, and carries results back to the
 * thread that asked. Both start functions hand the call's control to one process-wide registry
 * before the work starts, so that a later abandon can reach it. ResultDelivery queues each result
 * to a context object on the requesting thread and checks the control before queueing and again
 * before applying. The registry's mutex guards its lists, and a post routine abandons what is left
 * when the application object goes.
 */
#include "session/web_api_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <map>
#include <vector>

namespace tarvex {

namespace {

// The registry owns the raw thread pointer and deletes it once the thread has ended. The control
// may be null, so it is tested before use.
struct ThreadEntry {
    QThread* thread;
    std::shared_ptr<WebApiCallControl> control;
};

class ThreadRegistry {
public:
    static ThreadRegistry& instance()
    {
        static ThreadRegistry registry;
        return registry;
    }

    void add(QThread* thread, const std::shared_ptr<WebApiCallControl>& control)
    {
        QMutexLocker lock(&mutex_);
        // Ended threads are cleared at each add, so the list does not grow with the number of
        // calls made.
        reap_locked();
        entries_.push_back({thread, control});
        add_post_routine_locked();
    }

    // The pool of that name, made at its first call; it lives until the application goes.
    QThreadPool* pool(const QString& name, int max_threads, const std::shared_ptr<WebApiCallControl>& control)
    {
        QMutexLocker lock(&mutex_);
        add_post_routine_locked();
        // Pooled calls are held weakly: a finished call's control can go at once, and its empty
        // entry is dropped here at the next call.
        std::erase_if(pooled_controls_, [](const std::weak_ptr<WebApiCallControl>& c) { return c.expired(); });
        if (control) {
            pooled_controls_.push_back(control);
        }
        // A new name inserts a null pointer, filled in below. Only the first call sets the limit:
        // a pool made with 2 threads keeps 2 when a later call passes 4.
        QThreadPool*& pool = pools_[name];
        if (!pool) {
            pool = new QThreadPool;
            pool->setObjectName(name);  // the name its threads take
            pool->setMaxThreadCount(max_threads);
        }
        return pool;
    }

    void abandon_all(int wait_ms)
    {
        // Every control is abandoned before the first wait, so the calls wind down side by side.
        // The waits share one deadline: if the pools use 1500 of 2000 ms, the threads have 500
        // left together.
        QMutexLocker lock(&mutex_);
        for (const ThreadEntry& entry : entries_) {
            if (entry.control) {
                entry.control->abandon();
            }
        }
        for (const std::weak_ptr<WebApiCallControl>& weak : pooled_controls_) {
            if (const std::shared_ptr<WebApiCallControl> control = weak.lock()) {
                control->abandon();
            }
        }
        pooled_controls_.clear();
        const QDeadlineTimer deadline(wait_ms);
        for (auto it = pools_.begin(); it != pools_.end();) {
            QThreadPool* pool = it->second;
            pool->clear();  // calls not begun are dropped: each holds only copies
            if (pool->waitForDone(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())))) {
                delete pool;
                it = pools_.erase(it);
            } else {
                ++it;  // left alone: destroying it now would wait on, or end, its threads
            }
        }
        std::vector<ThreadEntry> still_running;
        for (const ThreadEntry& entry : entries_) {
            if (entry.thread->wait(deadline)) {
                delete entry.thread;
            } else {
                // Left alone: destroying it now would end the program.
                still_running.push_back(entry);
            }
        }
        entries_ = std::move(still_running);
    }

private:
    static void at_application_exit()
    {
        instance().abandon_all(2000);
        // Lets the next add or pool call register the routine again for a later application
        // object.
        instance().post_routine_added_ = false;
    }

    void add_post_routine_locked()
    {
        // Without an application object the flag stays false, so the next call tries again.
        if (!post_routine_added_ && QCoreApplication::instance()) {
            post_routine_added_ = true;
            qAddPostRoutine(&ThreadRegistry::at_application_exit);
        }
    }

    // Deletes the thread objects whose threads have ended.
    void reap_locked()
    {
        std::vector<ThreadEntry> running;
        for (const ThreadEntry& entry : entries_) {
            if (entry.thread->isFinished()) {
                delete entry.thread;
            } else {
                running.push_back(entry);
            }
        }
        entries_ = std::move(running);
    }

    QMutex mutex_;
    std::vector<ThreadEntry> entries_;
    std::map<QString, QThreadPool*> pools_;
    std::vector<std::weak_ptr<WebApiCallControl>> pooled_controls_;
    bool post_routine_added_ = false;
};

}  // namespace

std::shared_ptr<ResultDelivery> ResultDelivery::create(QObject* request, std::shared_ptr<WebApiCallControl> control)
{
    return std::shared_ptr<ResultDelivery>(new ResultDelivery(request, std::move(control)));
}

// The context object belongs to the thread that constructs it, which is why create() must run on
// the requesting thread.
ResultDelivery::ResultDelivery(QObject* request, std::shared_ptr<WebApiCallControl> control)
    : request_(request), control_(std::move(control)), context_(new QObject)
{
}

ResultDelivery::~ResultDelivery()
{
    // May run on the worker thread; the context object lives on the requesting one.
    // While the application tears down its queued events (a result still waiting for
    // a request that is gone), posting here would wait for the queue's own lock.
    if (QCoreApplication::closingDown() && context_->thread() == QThread::currentThread()) {
        delete context_;
        return;
    }
    context_->deleteLater();
}

void ResultDelivery::post(std::function<void(QObject* request)> apply)
{
    if (control_ && control_->abandoned()) {
        return;
    }
    // The queued call holds a reference, so the context object and the request pointer outlast the
    // worker's own share.
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        context_,
        [self, apply = std::move(apply)] {
            if (self->control_ && self->control_->abandoned()) {
                return;
            }
            if (QObject* request = self->request_.data()) {
                apply(request);
            }
        },
        Qt::QueuedConnection);
}

void start_web_api_thread(const QString& name, const std::shared_ptr<WebApiCallControl>& control,
                          std::function<void()> work)
{
    QThread* thread = QThread::create(std::move(work));
    // Set before the start, because a QThread takes its system name from the object name when it
    // starts.
    thread->setObjectName(name);
    ThreadRegistry::instance().add(thread, control);
    thread->start();
}

void start_web_api_pooled(const QString& name, int max_threads, const std::shared_ptr<WebApiCallControl>& control,
                          std::function<void()> work)
{
    ThreadRegistry::instance().pool(name, max_threads, control)->start(std::move(work));
}

void abandon_web_api_threads(int wait_ms)
{
    ThreadRegistry::instance().abandon_all(wait_ms);
}

}  // namespace tarvex
