#pragma once
// Keeps the chat panel's newest line at the bottom of its view. Once follow() is called
// the view stays at its end whenever the content's height changes (a line added, the
// lines wrapped anew after a resize or a splitter move), until the user scrolls away from
// the end or stop() is called; scrolling back to the end follows again.

#include <QObject>

class QScrollBar;

namespace tarvex {

class ChatScrollFollower : public QObject {
    Q_OBJECT
public:
    explicit ChatScrollFollower(QScrollBar* bar);

    // To the end now, and at every later change of the content.
    void follow();
    // Leaves the view where it is, for content read from its top (lists, a conversation
    // drawn anew).
    void stop() { following_ = false; }
    bool following() const { return following_; }

private:
    QScrollBar* bar_;
    bool following_ = false;
};

}  // namespace tarvex
