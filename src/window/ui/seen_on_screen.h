#pragma once
// Whether anyone can see a widget, for the animations that are only there for the eye
// (the ripples, the moving activity border): they stop while the window is hidden to the
// tray or minimised, and go on when it is shown again. A minimised window may still
// count as exposed (offscreen, or a window manager that keeps its picture), so the
// window's state is asked too.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

namespace tarvex {

// The widget's window is shown and not minimised (the widget itself may be on a page
// not shown).
inline bool window_seen(const QWidget& widget)
{
    const QWidget* window = widget.window();
    return window->isVisible() && !window->isMinimized();
}

// Calls `again` once, the first time `window` is shown or restored after this is made;
// goes with `context` if that goes first.
class SeenAgainWatch : public QObject {
public:
    static void once(QWidget* window, QObject* context, std::function<void()> again)
    {
        new SeenAgainWatch(window, context, std::move(again));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == window_ && (type == QEvent::Show || type == QEvent::WindowStateChange)
            && window_seen(*window_)) {
            window_->removeEventFilter(this);
            deleteLater();
            std::function<void()> again = std::exchange(again_, {});
            if (again) {
                again();
            }
        }
        return false;
    }

private:
    SeenAgainWatch(QWidget* window, QObject* context, std::function<void()> again)
        : QObject(context), window_(window), again_(std::move(again))
    {
        window->installEventFilter(this);
    }

    QPointer<QWidget> window_;
    std::function<void()> again_;
};

}  // namespace tarvex
