/*
 * Filters the application's events and acts on two kinds for combo and spin boxes inside a scroll
 * area. When such a control is shown it loses wheel focus; when the wheel then turns over it
 * without focus, the event goes to the page's scroll bar instead. Controls outside a scroll area
 * are left alone.
 */
#include "window/ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace tarvex {

namespace {

QWidget* value_control(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    // A spin box's wheel may reach its line edit first.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
            return w;
        }
        // Looks no further than the direct parent: a spin box's line edit finds the box, a deeper
        // descendant finds nothing.
        if (w != widget) {
            break;
        }
    }
    return nullptr;
}

QAbstractScrollArea* scrolling_page(QWidget* control)
{
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Shown, a control sits on its page (a polish may come before it is placed there).
        if (type != QEvent::Show && type != QEvent::Wheel) {
            return false;
        }
        QWidget* control = value_control(watched);
        if (!control) {
            return false;
        }
        QAbstractScrollArea* page = scrolling_page(control);
        if (!page) {
            return false;
        }
        if (type == QEvent::Show) {
            if (control->focusPolicy() == Qt::WheelFocus) {
                control->setFocusPolicy(Qt::StrongFocus);
            }
            return false;
        }
        if (control->hasFocus()) {
            return false;
        }
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A delta of (0, 120) scrolls vertically, (120, 0) horizontally.
        QScrollBar* bar = wheel->angleDelta().y() != 0 ? page->verticalScrollBar() : page->horizontalScrollBar();
        if (bar) {
            // This passes through the filter again, but a scroll bar is no value control, so it
            // goes straight on.
            QCoreApplication::sendEvent(bar, event);
        }
        return true;
    }
};

}  // namespace

void install_wheel_guard()
{
    static WheelGuard* guard = nullptr;
    // Without an application the pointer stays null, so a later call can still install.
    if (guard || !qApp) {
        return;
    }
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

}  // namespace tarvex
