/*
 * Lays items out from left to right in lines that wrap at the available width. All placement rules
 * sit in arrange: setGeometry runs it to move the items, and heightForWidth runs it without moving
 * them, so the reported height matches the lines later placed. The items in items_ belong to the
 * layout, and adding or taking one invalidates the cached sizes. Empty items, such as hidden
 * widgets, get neither room nor spacing.
 */
#include "voice/ui/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace tarvex {

namespace {
bool expands(const QLayoutItem* item)
{
    return (item->expandingDirections() & Qt::Horizontal) != 0;
}

// The width an item claims when the lines are made: an expanding item starts at its
// minimum and takes the spare width of its line afterwards.
int claimed_width(const QLayoutItem* item)
{
    const int minimum = item->minimumSize().width();
    return expands(item) ? minimum : std::max(minimum, item->sizeHint().width());
}

int item_height(const QLayoutItem* item, int width)
{
    // The height may depend on the width, so callers must pass the final width, after spare room
    // has been shared out.
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::max(height, item->minimumSize().height());
}
}  // namespace

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::add_layout(QLayout* layout)
{
    // Gives the nested layout its parent, so that its widgets come under this layout's widget;
    // addItem alone only lists it.
    addChildLayout(layout);
    addItem(layout);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    const bool any = std::any_of(items_.begin(), items_.end(),
                                 [](const QLayoutItem* item) { return !item->isEmpty() && expands(item); });
    return any ? Qt::Horizontal : Qt::Orientations();
}

int FlowLayout::heightForWidth(int width) const
{
    // The height passed is 0 because arrange breaks lines by width alone.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            // Takes the largest single item rather than a sum, since in the narrowest case every
            // item can stand on a line of its own.
            size = size.expandedTo(QSize(claimed_width(item), item->minimumSize().height()));
        }
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    const int spacing = this->spacing();
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        // The preferred size is everything on one line, with spacing only between shown items:
        // widths 50 and 70 with spacing 6 give 126.
        width += hint.width() + (shown++ > 0 ? spacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int h_spacing = std::max(0, spacing());
    const int v_spacing = h_spacing;
    int top = area.y();
    bool placed = false;
    QList<QLayoutItem*> line;
    int line_width = 0;

    // Places the items of `line` as one line at `top`, then starts the next one.
    auto place = [&]() {
        QList<int> widths;
        int expanding = 0;
        for (const QLayoutItem* item : line) {
            widths.append(claimed_width(item));
            expanding += expands(item) ? 1 : 0;
        }
        // An item wider than the area still gets a line, which would make the spare width
        // negative.
        const int spare = std::max(0, area.width() - line_width);
        int x = area.x();
        if (expanding > 0) {
            int given = 0;
            int seen = 0;
            for (qsizetype i = 0; i < line.size(); ++i) {
                if (expands(line[i])) {
                    ++seen;
                    // The last expanding item takes what the integer division leaves over: a spare
                    // of 100 among three gives 33, 33 and 34.
                    const int share = seen == expanding ? spare - given : spare / expanding;
                    widths[i] += share;
                    given += share;
                }
            }
        } else if (align_right_) {
            // Right alignment has an effect only without expanding items, as those use up the
            // spare width.
            x += spare;
        }
        int height = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            height = std::max(height, item_height(line[i], widths[i]));
        }
        if (apply) {
            for (qsizetype i = 0; i < line.size(); ++i) {
                QLayoutItem* item = line[i];
                const int item_h = std::min(height, std::max(item->maximumSize().height(), item_height(item, widths[i])));
                item->setGeometry(QRect(x, top + (height - item_h) / 2, widths[i], item_h));
                x += widths[i] + h_spacing;
            }
        }
        top += height + v_spacing;
        placed = true;
        line.clear();
        line_width = 0;
    };

    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const int width = claimed_width(item);
        // The first item of a line is accepted whatever its width, so no empty line is made. With
        // an area of 200 and spacing 10, items of 120 and 80 need 210 and the second wraps.
        if (!line.isEmpty() && line_width + h_spacing + width > area.width()) {
            place();
        }
        if (!line.isEmpty()) {
            line_width += h_spacing;
        }
        line_width += width;
        line.append(item);
    }
    if (!line.isEmpty()) {
        place();
    }
    // The last line also added a gap below itself, which is taken off here. With margins of 5, two
    // lines of 20 and spacing 6, top ends at 57, bottom is 51 and the height 56. With nothing
    // placed, only the margins remain.
    const int bottom = placed ? top - v_spacing : area.y();
    return bottom - rect.y() + margins.bottom();
}

}  // namespace tarvex
