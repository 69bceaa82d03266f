#pragma once
// Big containers the UI thread lets go of are freed a piece each turn of the event loop:
// thousands of entries (rows with their pictures, profiles) freed at once held the
// thread for tens of milliseconds, most of it in the allocator.

#include <QObject>
#include <QTimer>
#include <memory>

namespace tarvex {

inline constexpr qsizetype FREED_PER_TURN = 500;

namespace detail {
template <typename Container>
struct FreeInPieces {
    QObject* context;
    std::shared_ptr<Container> held;
    qsizetype per_turn;

    void operator()() const
    {
        Container& c = *held;
        if constexpr (requires { c.remove(qsizetype(0), qsizetype(0)); }) {
            const qsizetype n = std::min(per_turn, c.size());
            c.remove(c.size() - n, n);  // from the end: nothing is moved
        } else {
            for (qsizetype n = 0; n < per_turn && !c.isEmpty(); ++n) {
                c.erase(c.cbegin());
            }
        }
        if (!c.isEmpty()) {
            QTimer::singleShot(0, context, *this);
        }
    }
};
}  // namespace detail

// Frees `container` over the next turns of `context`'s thread. A small one, or one whose
// data is shared (dropping this reference frees nothing), goes at once.
template <typename Container>
void free_in_pieces(QObject* context, Container container, qsizetype per_turn = FREED_PER_TURN)
{
    if (container.size() > per_turn && container.isDetached()) {
        QTimer::singleShot(0, context,
                           detail::FreeInPieces<Container>{
                               context, std::make_shared<Container>(std::move(container)), per_turn});
    }
}

}  // namespace tarvex
