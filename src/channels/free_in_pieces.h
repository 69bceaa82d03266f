#pragma once
// Big containers the UI thread lets go of are freed a piece each turn of the event loop:
// thousands of entries (rows with their pictures, profiles) freed at once held the
// thread for tens of milliseconds, most of it in the allocator. A piece goes in a turn
// that has done little else: beside the repaint or the drain tick that replaced the
// rows it made one long turn of the two.

#include "window/event_loop_turn.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

inline constexpr qsizetype FREED_PER_TURN = 500;
// What freeing may take of one turn, for all the containers waiting together: a list
// replaced lets go of a dozen containers at once, and a piece of each in the same turn
// made one long pause again.
inline constexpr qint64 FREEING_TURN_BUDGET_NS = 2'000'000;
// Entries freed between two looks at the clock.
inline constexpr qsizetype FREED_PER_STEP = 64;

namespace detail {
// One queue per context, a child of it: what it still holds goes with the context.
class PieceFreer : public QObject {
public:
    explicit PieceFreer(QObject* context) : QObject(context) { setObjectName(name()); }

    static QString name() { return QStringLiteral("tarvex_piece_freer"); }

    static PieceFreer* of(QObject* context)
    {
        if (auto* found = dynamic_cast<PieceFreer*>(context->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly))) {
            return found;
        }
        return new PieceFreer(context);
    }

    // `free_some(n)` frees up to n entries and says whether it is now empty.
    void add(std::function<bool(qsizetype)> free_some, qsizetype per_turn)
    {
        waiting_.push_back({std::move(free_some), per_turn, 0});
        schedule();
    }

private:
    struct Waiting {
        std::function<bool(qsizetype)> free_some;
        qsizetype per_turn;
        qsizetype freed_this_turn;
    };

    void schedule()
    {
        if (!queued_) {
            queued_ = true;
            QTimer::singleShot(QUIET_TURN_LOOK_AGAIN_MS, this, [this]() { run(); });
        }
    }

    void run()
    {
        queued_ = false;
        if (!loop_turn_is_quiet()) {
            schedule();
            return;
        }
        QElapsedTimer spent;
        spent.start();
        for (Waiting& w : waiting_) {
            w.freed_this_turn = 0;
        }
        // Oldest first; a container that has had its share of the turn waits for the next.
        auto it = waiting_.begin();
        while (it != waiting_.end() && spent.nsecsElapsed() < FREEING_TURN_BUDGET_NS) {
            const qsizetype n = std::min(FREED_PER_STEP, it->per_turn - it->freed_this_turn);
            if (it->free_some(n)) {
                it = waiting_.erase(it);
                continue;
            }
            it->freed_this_turn += n;
            if (it->freed_this_turn >= it->per_turn) {
                ++it;
            }
        }
        if (!waiting_.empty()) {
            schedule();
        }
    }

    std::deque<Waiting> waiting_;
    bool queued_ = false;
};

// A container being freed, with where its freeing has got to: a hash erased from its
// first entry each time scanned all the buckets emptied before it, every time.
template <typename Container>
struct BeingFreed {
    explicit BeingFreed(Container c) : container(std::move(c)) {}
    Container container;
    std::optional<typename Container::iterator> next;
};

template <typename Container>
bool free_some(BeingFreed<Container>& held, qsizetype n)
{
    Container& c = held.container;
    if constexpr (requires { c.remove(qsizetype(0), qsizetype(0)); }) {
        n = std::min(n, c.size());
        c.remove(c.size() - n, n);  // from the end: nothing is moved
    } else {
        for (qsizetype i = 0; i < n && !c.isEmpty(); ++i) {
            // An entry that erasing moved behind the position is found on a second pass.
            if (!held.next || *held.next == c.end()) {
                held.next = c.begin();
            }
            held.next = c.erase(*held.next);
        }
    }
    return c.isEmpty();
}
}  // namespace detail

// Frees `container` over the next turns of `context`'s thread, at most `per_turn` entries
// of it a turn and, with whatever else waits, no more than FREEING_TURN_BUDGET_NS of a
// turn. A small one, or one whose data is shared (dropping this reference frees
// nothing), goes at once.
template <typename Container>
void free_in_pieces(QObject* context, Container container, qsizetype per_turn = FREED_PER_TURN)
{
    if (container.size() > per_turn && container.isDetached()) {
        auto held = std::make_shared<detail::BeingFreed<Container>>(std::move(container));
        detail::PieceFreer::of(context)->add([held](qsizetype n) { return detail::free_some(*held, n); }, per_turn);
    }
}

}  // namespace tarvex
