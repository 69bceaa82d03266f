#pragma once
// The short-lived threads of the web API request objects and the hand-over of
// their results to the requesting thread.
//
// The worker never touches the request object: it posts each result to a context
// object on the requesting thread, where the result is applied only while the
// request object still exists and the call was not abandoned. Every thread is
// kept in a registry until it has finished; when the application object goes
// away, running calls are abandoned and briefly waited for, so no thread object
// is ever destroyed while its thread runs.

#include "session/web_api.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace tarvex {

class ResultDelivery : public std::enable_shared_from_this<ResultDelivery> {
public:
    // Made on the requesting thread, for one request object.
    static std::shared_ptr<ResultDelivery> create(QObject* request, std::shared_ptr<WebApiCallControl> control);
    ~ResultDelivery();
    ResultDelivery(const ResultDelivery&) = delete;
    ResultDelivery& operator=(const ResultDelivery&) = delete;

    // From any thread: runs `apply` on the requesting thread with the request
    // object, unless that object is gone or the call was abandoned by then.
    // Results posted by one thread arrive in the order posted.
    void post(std::function<void(QObject* request)> apply);

private:
    ResultDelivery(QObject* request, std::shared_ptr<WebApiCallControl> control);

    QPointer<QObject> request_;
    std::shared_ptr<WebApiCallControl> control_;
    QObject* context_;
};

// Starts `work` on a new thread named `name` and returns at once.
void start_web_api_thread(const QString& name, const std::shared_ptr<WebApiCallControl>& control,
                          std::function<void()> work);

// Runs `work` on one of at most `max_threads` threads named `name`, kept a while for the
// next call of that name (calls that come often: starting a thread each took a few ms of
// the caller's turn); a call waits when all of them are busy. Returns at once.
void start_web_api_pooled(const QString& name, int max_threads, const std::shared_ptr<WebApiCallControl>& control,
                          std::function<void()> work);

// Abandons every running call and waits up to `wait_ms` in all for their threads.
// Runs on its own when the application object is destroyed.
void abandon_web_api_threads(int wait_ms = 2000);

}  // namespace tarvex
