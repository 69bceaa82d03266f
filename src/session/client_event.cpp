/*
 * Carries events from the putting threads to the reader through one deque, with a single mutex
 * guarding the events, the tap, the waker and the waiter counts. Putting signals ready_, on which
 * take() sleeps. Removing events signals room_, on which wait_until_at_most() sleeps until the
 * backlog has shrunk enough.
 */
#include "session/client_event.h"

#include <algorithm>

namespace tarvex {

bool EventQueue::put(ClientEvent event)
{
    {
        std::lock_guard guard(lock_);
        if (tap_ && tap_(event)) {
            return false;
        }
        const bool was_empty = events_.empty();
        events_.push_back(std::move(event));
        // Three puts into an empty queue wake the reader once, so a woken reader must drain the
        // queue or come back by itself. The mutex is not recursive: a waker that called into this
        // queue would deadlock.
        if (was_empty && waker_) {
            waker_();
        }
    }
    ready_.notify_one();
    return true;
}

void EventQueue::set_tap(Tap tap)
{
    std::lock_guard guard(lock_);
    tap_ = std::move(tap);
}

bool EventQueue::has_tap() const
{
    std::lock_guard guard(lock_);
    return bool(tap_);
}

void EventQueue::set_waker(Waker waker)
{
    std::lock_guard guard(lock_);
    waker_ = std::move(waker);
}

std::optional<ClientEvent> EventQueue::try_take()
{
    std::lock_guard guard(lock_);
    if (events_.empty()) {
        return std::nullopt;
    }
    ClientEvent event = std::move(events_.front());
    events_.pop_front();
    if (room_waiters_ > 0 && qsizetype(events_.size()) <= room_at_) {
        room_.notify_all();
    }
    return event;
}

std::optional<ClientEvent> EventQueue::take(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock_);
    if (!ready_.wait_for(guard, timeout, [this] { return !events_.empty(); })) {
        return std::nullopt;
    }
    ClientEvent event = std::move(events_.front());
    events_.pop_front();
    if (room_waiters_ > 0 && qsizetype(events_.size()) <= room_at_) {
        room_.notify_all();
    }
    return event;
}

std::vector<ClientEvent> EventQueue::take_all()
{
    std::deque<ClientEvent> taken;
    {
        std::lock_guard guard(lock_);
        // Swapping keeps the lock short; the events are moved into the vector after it is
        // released.
        taken.swap(events_);
        if (room_waiters_ > 0) {
            room_.notify_all();
        }
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

bool EventQueue::wait_until_at_most(qsizetype count, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock_);
    const auto room = [this, count] { return qsizetype(events_.size()) <= count; };
    if (room()) {
        return true;
    }
    ++room_waiters_;
    // With waiters for 10 and 50, room_at_ is 50: both wake at 50 and the one for 10 sleeps again.
    // It drops back to -1 only when the last waiter leaves, so no wake-up is missed.
    room_at_ = std::max(room_at_, count);
    const bool found = room_.wait_for(guard, timeout, room);
    if (--room_waiters_ == 0) {
        room_at_ = -1;
    }
    return found;
}

bool EventQueue::writer_waiting() const
{
    std::lock_guard guard(lock_);
    return room_waiters_ > 0;
}

qsizetype EventQueue::size() const
{
    std::lock_guard guard(lock_);
    return static_cast<qsizetype>(events_.size());
}

}  // namespace tarvex
