#include "session/web_api_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <vector>

namespace tarvex {

namespace {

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
        reap_locked();
        entries_.push_back({thread, control});
        if (!post_routine_added_ && QCoreApplication::instance()) {
            post_routine_added_ = true;
            qAddPostRoutine(&ThreadRegistry::at_application_exit);
        }
    }

    void abandon_all(int wait_ms)
    {
        QMutexLocker lock(&mutex_);
        for (const ThreadEntry& entry : entries_) {
            if (entry.control) {
                entry.control->abandon();
            }
        }
        const QDeadlineTimer deadline(wait_ms);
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
        instance().post_routine_added_ = false;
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
    bool post_routine_added_ = false;
};

}  // namespace

std::shared_ptr<ResultDelivery> ResultDelivery::create(QObject* request, std::shared_ptr<WebApiCallControl> control)
{
    return std::shared_ptr<ResultDelivery>(new ResultDelivery(request, std::move(control)));
}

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
    thread->setObjectName(name);
    ThreadRegistry::instance().add(thread, control);
    thread->start();
}

void abandon_web_api_threads(int wait_ms)
{
    ThreadRegistry::instance().abandon_all(wait_ms);
}

}  // namespace tarvex
