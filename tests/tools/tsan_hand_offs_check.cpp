// Checks tests/support/tsan/qt_hand_offs.cpp in a ThreadSanitizer build.
//   tsan_hand_offs_check ordered        every hand-off Qt orders: no report (exit 0)
//   tsan_hand_offs_check unordered-emit a thread reads what another wrote before an emit
//                                       to a third thread: one report
//   tsan_hand_offs_check unordered-post the same with a posted event: one report
// Without the wrappers each ordered case is reported; with wrappers that order too much
// (say, every delivery after every emit) an unordered case is not.
#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Waits in real time only: a relaxed load orders nothing for ThreadSanitizer.
void wait_for(const std::atomic<bool>& flag)
{
    while (!flag.load(std::memory_order_relaxed)) {
        QThread::yieldCurrentThread();
    }
}

class Emitter : public QObject {
    Q_OBJECT

signals:
    void ping();
};

// Runs the function it is posted, on its own thread.
class Receiver : public QObject {
public:
    static constexpr QEvent::Type kRun = QEvent::Type(QEvent::User + 1);

    struct Run : QEvent {
        explicit Run(std::function<void()> f) : QEvent(kRun), function(std::move(f)) {}
        std::function<void()> function;
    };

    std::function<void()> on_destroy;

    ~Receiver() override
    {
        if (on_destroy) {
            on_destroy();
        }
    }

    bool event(QEvent* event) override
    {
        if (event->type() == kRun) {
            static_cast<Run*>(event)->function();
            return true;
        }
        return QObject::event(event);
    }
};

// A thread with an event loop and an object living there.
struct Worker {
    QThread thread;
    Receiver* object = new Receiver;

    Worker()
    {
        object->moveToThread(&thread);
        thread.start();
    }
    ~Worker()
    {
        QMetaObject::invokeMethod(object, [this] { delete object; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

// Runs nothing on the worker and waits: what the worker did so far comes before the return.
void sync_with(Worker& worker)
{
    QMetaObject::invokeMethod(worker.object, [] {}, Qt::BlockingQueuedConnection);
}

// Each case writes on the main thread, hands off, writes on the other thread and syncs
// back by a hand-off that returns to the main thread.
int ordered()
{
    Worker worker;
    std::atomic<bool> done{false};
    auto value = std::make_unique<int>(0);

    // A queued invoke sees what came before it; a blocking one returns after the call.
    *value += 1;
    QMetaObject::invokeMethod(worker.object, [&] { *value += 1; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(worker.object, [&] { *value += 1; }, Qt::BlockingQueuedConnection);
    *value += 1;

    // A queued slot sees what came before the emit; a blocking emit returns after it.
    Emitter emitter;
    QObject::connect(&emitter, &Emitter::ping, worker.object, [&] { *value += 1; }, Qt::QueuedConnection);
    Emitter blocking;
    QObject::connect(&blocking, &Emitter::ping, worker.object, [&] { *value += 1; },
                     Qt::BlockingQueuedConnection);
    *value += 1;
    emit emitter.ping();
    emit blocking.ping();
    *value += 1;

    // A posted event and a deleteLater see what came before the post.
    *value += 1;
    QCoreApplication::postEvent(worker.object, new Receiver::Run([&] { *value += 1; }));
    auto* doomed = new Receiver;
    doomed->moveToThread(&worker.thread);
    doomed->on_destroy = [&] { *value += 1; done = true; };
    doomed->deleteLater();
    wait_for(done);
    sync_with(worker);
    *value += 1;

    // A single-shot timer's functor sees what came before it was set.
    done = false;
    QTimer::singleShot(0, worker.object, [&] { *value += 1; done = true; });
    wait_for(done);
    sync_with(worker);
    *value += 1;

    // A thread's end comes before a wait or isFinished that sees it.
    QThread* ends = QThread::create([&] { *value += 1; });
    ends->start();
    ends->wait();
    *value += 1;
    delete ends;
    QThread* polled = QThread::create([&] { *value += 1; });
    polled->start();
    while (!polled->isFinished()) {
        QThread::yieldCurrentThread();
    }
    *value += 1;
    delete polled;

    // A pool's task sees what came before its start; waitForDone comes after it.
    QThreadPool pool;
    pool.start([&] { *value += 1; });
    pool.waitForDone();
    *value += 1;

    std::printf("ordered: %d\n", *value);
    return *value == 20 ? 0 : 1;
}

// Named, so the report the unordered cases expect can be told from any other.
[[gnu::noipa]] int read_handed_value(const int* value)
{
    return *value;
}

// `hand_off` writes on `first` before handing `first`'s thread's work to another thread;
// then `third`, handed work by the main thread only, reads the value.
int unordered(const std::function<void(Worker& first, Worker& second, const std::function<void()>& write)>& hand_off)
{
    Worker first;
    Worker second;
    Worker third;
    auto value = std::make_unique<int>(0);
    std::atomic<bool> written{false};
    std::atomic<bool> read{false};
    hand_off(first, second, [&] {
        *value = 1;
        written = true;
    });
    wait_for(written);
    QMetaObject::invokeMethod(
        third.object,
        [&] {
            std::printf("unordered: %d\n", read_handed_value(value.get()));
            read = true;
        },
        Qt::QueuedConnection);
    wait_for(read);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "ordered") == 0) {
        return ordered();
    }
    if (std::strcmp(mode, "unordered-emit") == 0) {
        Emitter emitter;
        return unordered([&](Worker& first, Worker& second, const std::function<void()>& write) {
            QObject::connect(&emitter, &Emitter::ping, second.object, [] {}, Qt::QueuedConnection);
            QMetaObject::invokeMethod(first.object, [&emitter, write] {
                write();
                emit emitter.ping();
            });
        });
    }
    if (std::strcmp(mode, "unordered-post") == 0) {
        return unordered([](Worker& first, Worker& second, const std::function<void()>& write) {
            Receiver* target = second.object;
            QMetaObject::invokeMethod(first.object, [target, write] {
                write();
                QCoreApplication::postEvent(target, new Receiver::Run([] {}));
            });
        });
    }
    std::fprintf(stderr, "usage: %s ordered|unordered-emit|unordered-post\n", argv[0]);
    return 2;
}

#include "tsan_hand_offs_check.moc"
