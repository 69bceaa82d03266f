#pragma once
// One event from the wire client to the window, and the queue that carries them.

#include <QString>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvex {

struct ClientEvent {
    QString event_type;
    // Record (QVariantMap), list, text, number, bytes, or invalid when the event carries nothing.
    QVariant data;
};

// FIFO shared by the wire client's threads (writers) and the window (reader).
// put() never blocks on the reader; each thread's events keep their order. The queue
// itself has no bound: the wire reader waits (wait_until_at_most) while it is long.
class EventQueue {
public:
    // False when the tap took the event instead of the queue.
    bool put(ClientEvent event);
    std::optional<ClientEvent> try_take();
    // Waits up to timeout for an event.
    std::optional<ClientEvent> take(std::chrono::milliseconds timeout);
    // Everything queued now, in arrival order.
    std::vector<ClientEvent> take_all();
    qsizetype size() const;
    bool empty() const { return size() == 0; }
    // Waits up to timeout until at most `count` events are queued; true when they are.
    bool wait_until_at_most(qsizetype count, std::chrono::milliseconds timeout);
    // Whether a writer is in wait_until_at_most now (a reader holding off).
    bool writer_waiting() const;

    // Sees every event as it is put, on the putting thread and under the queue's lock;
    // an event it returns true for is taken by it and not queued. Set and cleared
    // under the same lock, so once cleared it is never called again.
    using Tap = std::function<bool(const ClientEvent& event)>;
    void set_tap(Tap tap);
    bool has_tap() const;

    // Called when an event is queued into an empty queue, on the putting thread and under
    // the queue's lock (it may only post to the reader); set and cleared like the tap.
    using Waker = std::function<void()>;
    void set_waker(Waker waker);

private:
    Tap tap_;
    Waker waker_;
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::condition_variable room_;
    int room_waiters_ = 0;
    qsizetype room_at_ = -1;  // the largest count a waiter waits for
    std::deque<ClientEvent> events_;
};

}  // namespace tarvex
