#pragma once
// Collects what a widget is asked to paint, so a test can tell which part of it a change
// repainted. Installed on the widget for its own lifetime.

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QTest>
#include <QWidget>

namespace tarvex::test {

class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintedRegion() override { stop(); }
    PaintedRegion(const PaintedRegion&) = delete;
    PaintedRegion& operator=(const PaintedRegion&) = delete;

    QRegion painted;

    // Waits until the widget has gone 300 ms without a paint (what a showing or a state
    // change left to paint is painted first; a loaded machine takes a while), at most 30 s.
    // False when it never went quiet.
    bool wait_until_quiet()
    {
        int quiet_waits = 0;
        QElapsedTimer waited;
        waited.start();
        while (quiet_waits < 10 && waited.elapsed() < 30000) {
            painted = QRegion();
            QTest::qWait(30);
            quiet_waits = painted.isEmpty() ? quiet_waits + 1 : 0;
        }
        return quiet_waits == 10;
    }

    // Stops collecting: what is painted afterwards is not counted.
    void stop()
    {
        if (widget_) {
            widget_->removeEventFilter(this);
            widget_ = nullptr;
        }
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
};

}  // namespace tarvex::test
