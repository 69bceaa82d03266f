#include "session/client_event.h"

namespace tarvex {

void EventQueue::put(ClientEvent event)
{
    {
        std::lock_guard guard(lock_);
        if (tap_ && tap_(event)) {
            return;
        }
        const bool was_empty = events_.empty();
        events_.push_back(std::move(event));
        if (was_empty && waker_) {
            waker_();
        }
    }
    ready_.notify_one();
}

void EventQueue::set_tap(Tap tap)
{
    std::lock_guard guard(lock_);
    tap_ = std::move(tap);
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
    return event;
}

std::vector<ClientEvent> EventQueue::take_all()
{
    std::deque<ClientEvent> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(events_);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

qsizetype EventQueue::size() const
{
    std::lock_guard guard(lock_);
    return static_cast<qsizetype>(events_.size());
}

}  // namespace tarvex
