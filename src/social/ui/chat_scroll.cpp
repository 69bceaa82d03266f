#include "social/ui/chat_scroll.h"

#include <QScrollBar>

namespace tarvex {

ChatScrollFollower::ChatScrollFollower(QScrollBar* bar) : QObject(bar), bar_(bar)
{
    connect(bar_, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (following_) {
            bar_->setValue(maximum);
        }
    });
    // Only the user's own scrolling (wheel, keys, the bar) decides: the value also moves
    // when the content shrinks or is emptied, which says nothing of where the user reads.
    // The action's position is set, its value not yet.
    connect(bar_, &QScrollBar::actionTriggered, this,
            [this](int) { following_ = bar_->sliderPosition() >= bar_->maximum(); });
}

void ChatScrollFollower::follow()
{
    following_ = true;
    bar_->setValue(bar_->maximum());
}

}  // namespace tarvex
