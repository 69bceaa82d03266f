#include "session/ui/screen_fit.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvex {

namespace {

// The screen the dialog is on (or will open on), and the room it has there.
QRect available_area(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

// Sizes itself to its contents, bounded by the height left for it on the screen.
class FittingScrollArea final : public QScrollArea {
public:
    FittingScrollArea(QDialog* dialog, DialogSizing sizing) : QScrollArea(dialog), dialog_(dialog), sizing_(sizing)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(resizable() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        dialog->installEventFilter(this);
    }

    void set_contents(QWidget* contents)
    {
        setWidget(contents);
        contents->installEventFilter(this);
    }

    QSize sizeHint() const override { return bounded(widget() ? widget()->sizeHint() : QSize()); }
    QSize minimumSizeHint() const override
    {
        return bounded(widget() ? widget()->minimumSizeHint().expandedTo(widget()->minimumSize()) : QSize());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            // The contents changed their needs: the dialog sizes itself again.
            updateGeometry();
        } else if (watched == dialog_ && (event->type() == QEvent::Show || event->type() == QEvent::Move
                                          || event->type() == QEvent::Resize)) {
            refit();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    bool resizable() const { return sizing_ == DialogSizing::Resizable; }

    // The height the contents may take: the available height less the window frame
    // (known once a window manager has framed the dialog) and the dialog's own margins.
    int room() const
    {
        const QRect area = available_area(dialog_);
        if (!area.isValid()) {
            return QWIDGETSIZE_MAX;
        }
        const int frame = dialog_->isVisible() ? dialog_->frameGeometry().height() - dialog_->height() : 0;
        const QMargins margins = dialog_->layout() ? dialog_->layout()->contentsMargins() : QMargins();
        return std::max(1, area.height() - std::max(0, frame) - margins.top() - margins.bottom());
    }

    // The width likewise, for a resizable dialog (the other kind keeps its own width).
    int room_across() const
    {
        const QRect area = available_area(dialog_);
        if (!area.isValid() || !resizable()) {
            return QWIDGETSIZE_MAX;
        }
        const int frame = dialog_->isVisible() ? dialog_->frameGeometry().width() - dialog_->width() : 0;
        return std::max(1, area.width() - std::max(0, frame));
    }

    QSize bounded(QSize contents) const
    {
        const int limit = room();
        if (contents.height() > limit) {
            contents.setHeight(limit);
            contents.rwidth() += verticalScrollBar()->sizeHint().width();
        }
        contents.setWidth(std::min(contents.width(), room_across()));
        return contents;
    }

    // Once shown (and framed), the whole frame stays within the available area.
    void refit()
    {
        if (refitting_ || !dialog_->isVisible()) {
            return;
        }
        refitting_ = true;
        const int frame = dialog_->frameGeometry().height() - dialog_->height();
        if (frame != last_frame_) {
            last_frame_ = frame;
            updateGeometry();
            if (dialog_->layout()) {
                dialog_->layout()->activate();
            }
        }
        if (resizable()) {
            // Its own size (set before it showed, or by the user) bounded by the room.
            const QSize within = dialog_->size().boundedTo(QSize(room_across(), room()));
            if (within != dialog_->size()) {
                dialog_->resize(within);
            }
        }
        const QRect area = available_area(dialog_);
        const QRect outer = dialog_->frameGeometry();
        if (area.isValid() && !area.contains(outer)) {
            QPoint to = outer.topLeft();
            to.setY(std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
            to.setX(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())));
            if (to != outer.topLeft()) {
                dialog_->move(to);
            }
        }
        refitting_ = false;
    }

    QDialog* dialog_;
    DialogSizing sizing_;
    int last_frame_ = 0;
    bool refitting_ = false;
};

}  // namespace

QScrollArea* fit_dialog_to_screen(QDialog* dialog, DialogSizing sizing)
{
    QLayout* layout = dialog->layout();
    auto* area = new FittingScrollArea(dialog, sizing);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("DialogContents"));
    if (sizing == DialogSizing::Resizable) {
        // The contents keep the dialog's minimum; the dialog's own is the area's, bounded.
        contents->setMinimumSize(dialog->minimumSize());
        dialog->setMinimumSize(0, 0);
    }
    // Takes the layout, and with it its widgets, from the dialog.
    if (layout) {
        contents->setLayout(layout);
    }
    area->set_contents(contents);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setSizeConstraint(sizing == DialogSizing::Resizable ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
    outer->addWidget(area);
    return area;
}

}  // namespace tarvex
