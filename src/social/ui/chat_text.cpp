#include "social/ui/chat_text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
// A layout breaks lines only at line separators: a newline becomes one, keeping every
// position of the text, so a selection maps straight back to it.
QString layout_text(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

bool is_emoji_point(char32_t cp)
{
    return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || cp == 0x2B50 || cp == 0x2B55
           || cp == 0xFE0F || cp == 0x200D;
}
}  // namespace

QList<QTextLayout::FormatRange> emoji_font_ranges(const QString& text, const QFont& font)
{
    // The text's own fonts may carry a plain black-and-white drawing of an emoji (DejaVu Sans
    // has some, Noto Sans Symbols2 others) that would be chosen before the colour font: emoji
    // runs name the colour font first.
    QTextCharFormat format;
    QFont emoji = font;
    emoji.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    format.setFont(emoji, QTextCharFormat::FontPropertiesAll);
    QList<QTextLayout::FormatRange> ranges;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t cp = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                : text.at(i).unicode();
        const int length = cp > 0xFFFF ? 2 : 1;
        if (is_emoji_point(cp)) {
            if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == i) {
                ranges.last().length += length;
            } else {
                ranges.append({static_cast<int>(i), length, format});
            }
        }
        i += length;
    }
    return ranges;
}

ChatText::ChatText(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
}

ChatText::~ChatText() = default;

void ChatText::setText(const QString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    anchor_ = cursor_ = 0;
    invalidate();
}

void ChatText::set_first_line_band(int height)
{
    band_ = std::max(0, height);
    invalidate();
}

void ChatText::invalidate()
{
    layout_.reset();
    layout_width_ = -1;
    measured_.fill(Measured{});
    unwrapped_height_ = -1;
    hint_width_ = -1;
    updateGeometry();
    update();
}

qreal ChatText::lay_out(QTextLayout& layout, int width, qreal* first_line_height) const
{
    layout.setText(layout_text(text_));
    layout.setFont(font());
    layout.setFormats(emoji_font_ranges(text_, font()));
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal line_width = std::max(1, width);
    qreal y = 0;
    *first_line_height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, y));
        if (y == 0) {
            *first_line_height = line.height();
        }
        y += line.height();
    }
    layout.endLayout();
    return y;
}

qreal ChatText::top_offset(qreal first_line_height) const
{
    return std::max<qreal>(0, (band_ - first_line_height) / 2);
}

int ChatText::height_for(qreal lines_height, qreal first_line_height) const
{
    return std::max(band_, static_cast<int>(std::ceil(top_offset(first_line_height) + lines_height)));
}

const QTextLayout& ChatText::current_layout() const
{
    const int width = contentsRect().width();
    if (!layout_ || layout_width_ != width) {
        layout_ = std::make_unique<QTextLayout>();
        lay_out(*layout_, width, &first_line_height_);
        layout_width_ = width;
    }
    return *layout_;
}

int ChatText::heightForWidth(int width) const
{
    // The layouts above ask for a few widths in turn (the chat panel with and without its
    // scroll bar): each is laid out once, not again at every turn.
    for (const Measured& measured : measured_) {
        if (measured.width == width) {
            return measured.height;
        }
    }
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    qreal first = 0;
    const qreal lines = lay_out(layout, width - margins.left() - margins.right(), &first);
    Measured& slot = measured_[next_measured_];
    next_measured_ = (next_measured_ + 1) % measured_.size();
    slot = {width, height_for(lines, first) + margins.top() + margins.bottom()};
    return slot.height;
}

QSize ChatText::sizeHint() const
{
    // As wide as the longest paragraph unwrapped; the layout that holds it decides.
    // Measured once: every layout pass of the panel asks each line.
    if (hint_width_ < 0) {
        int width = 0;
        for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
            width = std::max(width, fontMetrics().horizontalAdvance(paragraph));
        }
        const QMargins margins = contentsMargins();
        hint_width_ = width + margins.left() + margins.right() + 1;
    }
    return QSize(hint_width_, heightForWidth(hint_width_));
}

QSize ChatText::minimumSizeHint() const
{
    // A few characters wide; a narrower row breaks the text more often. As high as the
    // text unwrapped, as a wrapping label is: the height a width needs comes from
    // heightForWidth. The height at this narrow width, a column of a few letters a line,
    // became the minimum of every box around the text, and the chat panel then scrolled
    // pane heights past its last line.
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + margins.left() + margins.right();
    if (unwrapped_height_ < 0) {
        QTextLayout layout;
        qreal first = 0;
        const qreal lines = lay_out(layout, QWIDGETSIZE_MAX, &first);
        unwrapped_height_ = height_for(lines, first) + margins.top() + margins.bottom();
    }
    return QSize(width, unwrapped_height_);
}

QList<ChatText::Line> ChatText::lines() const
{
    const QTextLayout& layout = current_layout();
    const QPointF origin = QPointF(contentsRect().topLeft()) + QPointF(0, top_offset(first_line_height_));
    QList<Line> out;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QRectF rect = line.naturalTextRect();
        rect.translate(origin);
        out.append({rect, text_.mid(line.textStart(), line.textLength())});
    }
    return out;
}

QString ChatText::selectedText() const
{
    const int start = std::min(anchor_, cursor_);
    return text_.mid(start, std::abs(cursor_ - anchor_));
}

void ChatText::paintEvent(QPaintEvent*)
{
    const QTextLayout& layout = current_layout();
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        QTextLayout::FormatRange range;
        range.start = std::min(anchor_, cursor_);
        range.length = std::abs(cursor_ - anchor_);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    const QPointF origin = QPointF(contentsRect().topLeft()) + QPointF(0, top_offset(first_line_height_));
    layout.draw(&painter, origin, selections, QRectF(contentsRect()));
}

void ChatText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void ChatText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::LayoutDirectionChange) {
        invalidate();
    }
    QWidget::changeEvent(event);
}

int ChatText::position_at(const QPointF& point) const
{
    const QTextLayout& layout = current_layout();
    if (layout.lineCount() == 0) {
        return 0;
    }
    const QPointF at = point - QPointF(contentsRect().topLeft()) - QPointF(0, top_offset(first_line_height_));
    QTextLine line = layout.lineAt(0);
    for (int i = 0; i < layout.lineCount(); ++i) {
        line = layout.lineAt(i);
        if (at.y() < line.y() + line.height()) {
            break;
        }
    }
    return line.xToCursor(at.x());
}

void ChatText::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int position = position_at(event->position());
    cursor_ = position;
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = position;
    }
    selecting_ = true;
    update();
}

void ChatText::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    cursor_ = position_at(event->position());
    update();
}

void ChatText::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !selecting_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void ChatText::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || text_.isEmpty()) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const int position = position_at(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
    words.setPosition(position);
    int start = position;
    if (!words.isAtBoundary() || !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        start = std::max<qsizetype>(0, words.toPreviousBoundary());
    }
    words.setPosition(position);
    qsizetype end = words.toNextBoundary();
    if (end < 0) {
        end = text_.size();
    }
    anchor_ = start;
    cursor_ = static_cast<int>(end);
    selecting_ = false;
    update();
}

void ChatText::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy_selection();
    } else if (event->matches(QKeySequence::SelectAll)) {
        select_all();
    } else {
        // Everything else (the push-to-talk key among them) is the window's.
        event->ignore();
    }
}

void ChatText::add_copy_actions(QMenu* menu, const QString& whole)
{
    // Copy takes the selection, and the whole message when nothing is selected: an entry
    // greyed out until a selection was made offered no way to copy a message from the menu.
    // The line may be dropped while its menu is open; the message is copied then.
    const QString message = whole.isNull() ? text_ : whole;
    menu->addAction(QStringLiteral("&Copy"), menu, [text = QPointer<ChatText>(this), message]() {
        QApplication::clipboard()->setText(text && text->hasSelectedText() ? text->selectedText() : message);
    });
    menu->addAction(QStringLiteral("Select All"), this, &ChatText::select_all);
}

void ChatText::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    add_copy_actions(menu);
    menu->popup(event->globalPos());
}

void ChatText::copy_selection() const
{
    if (hasSelectedText()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

void ChatText::select_all()
{
    anchor_ = 0;
    cursor_ = static_cast<int>(text_.size());
    update();
}

}  // namespace tarvex
