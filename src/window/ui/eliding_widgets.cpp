#include "window/ui/eliding_widgets.h"
#include "session/literal_text.h"

#include "window/ui/menu_marker_button.h"
#include "window/ui/plain_tooltip.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tarvex {

namespace {
const QString ELLIPSIS = QStringLiteral("\u2026");

// The narrowest a shortened text gets: a couple of letters and the ellipsis, so a reader
// still sees that something is there.
int shortest_text_width(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(ELLIPSIS) + 2 * metrics.averageCharWidth();
}

// How much higher than the font's own a line of `line` is laid out: a character that the
// font lacks (an emoji, a flag) comes from a fallback font whose ascent and descent the line
// takes on, which puts the baseline lower. Drawn in a row of the font's height, such a line
// loses its descenders.
int fallback_extra_height(const QString& line, const QFont& font, const QFontMetrics& metrics)
{
    const bool ascii = std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        return 0;
    }
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    layout.endLayout();
    if (!laid.isValid()) {
        return 0;
    }
    // Rounded as the font's own metrics are, so a line in that font alone needs nothing more.
    return std::max(0, static_cast<int>(std::lround(laid.ascent())) - metrics.ascent())
           + std::max(0, static_cast<int>(std::lround(laid.descent())) - metrics.descent());
}

// The height of `lines` drawn one under the other, each in a row as high as it is laid out.
int block_height(const QStringList& lines, const QFont& font, const QFontMetrics& metrics)
{
    int height = metrics.height() + (std::max<int>(1, static_cast<int>(lines.size())) - 1) * metrics.lineSpacing();
    for (const QString& line : lines) {
        height += fallback_extra_height(line, font, metrics);
    }
    return height;
}
}  // namespace

WrappedText wrap_text(const QString& text, const QFont& font, int width, int max_lines)
{
    WrappedText result;
    QString flowing = text;
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (flowing.isEmpty()) {
        return result;
    }
    width = std::max(1, width);
    max_lines = std::max(1, max_lines);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(max_lines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int rest_start = -1;
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (i == max_lines - 1) {
            rest_start = line.textStart();
            break;
        }
        result.lines << flowing.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (rest_start >= 0) {
        QString rest = flowing.mid(rest_start);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QString shown = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
        result.elided = shown != rest;
        result.lines << shown.trimmed();
    }
    return result;
}

int two_line_width(const QString& text, const QFontMetrics& metrics)
{
    int best = metrics.horizontalAdvance(text);
    for (qsizetype at = text.indexOf(QLatin1Char(' ')); at >= 0; at = text.indexOf(QLatin1Char(' '), at + 1)) {
        best = std::min(best, std::max(metrics.horizontalAdvance(text.left(at).trimmed()),
                                       metrics.horizontalAdvance(text.mid(at + 1).trimmed())));
    }
    // Rounding inside the layout may need a pixel more than the words measured alone.
    return best + 1;
}

void ElisionTooltip::update(QWidget* widget, bool elided, const QString& whole_text)
{
    if (!widget->toolTip().isEmpty() && widget->toolTip() != set_) {
        return;  // the owner's tooltip
    }
    const QString wanted = elided ? plain_tooltip(whole_text) : QString();
    if (widget->toolTip() != wanted) {
        widget->setToolTip(wanted);
    }
    set_ = wanted;
}

ElidingLabel::ElidingLabel(const QString& text, int max_lines, QWidget* parent)
    : QLabel(text, parent), max_lines_(std::max(1, max_lines))
{
    setProperty("elides", true);
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(max_lines_ > 1);
    setSizePolicy(policy);
}

WrappedText ElidingLabel::shown(int width, int max_lines) const
{
    return wrap_text(text(), font(), width - horizontal_extra(), max_lines);
}

WrappedText ElidingLabel::shown_now() const
{
    const QFontMetrics metrics = fontMetrics();
    const int room = height() - vertical_extra() - metrics.height();
    const int fitting = room < 0 ? 1 : 1 + room / std::max(1, metrics.lineSpacing());
    return shown(width(), std::min(max_lines_, fitting));
}

int ElidingLabel::horizontal_extra() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

int ElidingLabel::vertical_extra() const
{
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + 2 * margin();
}

QString ElidingLabel::shown_text() const
{
    return shown_now().lines.join(QLatin1Char('\n'));
}

bool ElidingLabel::elided() const
{
    return shown_now().elided;
}

QSize ElidingLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int width = widest + horizontal_extra();
    return {width, heightForWidth(width)};
}

void ElidingLabel::keep_whole_up_to(int characters)
{
    whole_up_to_ = characters;
    updateGeometry();
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    if (text().size() <= whole_up_to_) {
        // Fractional advances: the whole text needs the rounded-up width and a pixel, or the
        // eliding measure cuts its last letter.
        const int whole = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
        return {whole + horizontal_extra(), one_line_height() + vertical_extra()};
    }
    const int text = std::min(shortest_text_width(metrics), metrics.horizontalAdvance(this->text()));
    return {text + horizontal_extra(), one_line_height() + vertical_extra()};
}

int ElidingLabel::one_line_height() const
{
    QString flat = text();
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics = fontMetrics();
    return metrics.height() + fallback_extra_height(flat, font(), metrics);
}

int ElidingLabel::heightForWidth(int width) const
{
    return block_height(shown(width, max_lines_).lines, font(), fontMetrics()) + vertical_extra();
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    const WrappedText wrapped = shown_now();
    tooltip_.update(this, wrapped.elided, text());
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int block = block_height(wrapped.lines, font(), metrics);
    // The block of lines sits where the alignment puts one text; each line aligns on its own.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int top = area.top();
    if (align & Qt::AlignVCenter) {
        top += (area.height() - block) / 2;
    } else if (align & Qt::AlignBottom) {
        top = area.bottom() + 1 - block;
    }
    const Qt::Alignment horizontal = (align & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    for (const QString& line : wrapped.lines) {
        const int extra = fallback_extra_height(line, font(), metrics);
        const QRect row(area.left(), top, area.width(), metrics.height() + extra);
        style()->drawItemText(&painter, row, static_cast<int>(horizontal), palette(), isEnabled(), line,
                              foregroundRole());
        top += metrics.lineSpacing() + extra;
    }
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    tooltip_.update(this, elided(), text());
}

template <class Button>
ElidingButton<Button>::ElidingButton(QWidget* parent) : Button(parent)
{
    this->setProperty("elides", true);
    // Buttons do not shrink below their text by default.
    this->setSizePolicy(QSizePolicy::Preferred, this->sizePolicy().verticalPolicy());
}

template <class Button>
void ElidingButton<Button>::set_whole_texts(const QStringList& texts)
{
    whole_texts_ = texts;
    this->updateGeometry();
}

template <class Button>
int ElidingButton<Button>::text_room() const
{
    // What the button needs beside its text (padding, border, icon) comes from its own hint.
    const int text_width = this->fontMetrics().horizontalAdvance(this->text());
    return this->width() - (Button::sizeHint().width() - text_width);
}

template <class Button>
int ElidingButton<Button>::line_count_room(int height) const
{
    const QFontMetrics metrics = this->fontMetrics();
    const int room = height - (Button::sizeHint().height() - metrics.height());
    return room >= metrics.height() + metrics.lineSpacing() ? 2 : 1;
}

template <class Button>
WrappedText ElidingButton<Button>::shown() const
{
    // A trailing menu marker is drawn, not typed (menu_marker_button.h): the text shortens
    // in what the drawn marker leaves.
    const QString text = without_menu_marker(this->text());
    const int room = text_room() - (has_menu_marker(this->text()) ? drawn_menu_marker_width(this->fontMetrics()) : 0);
    if (this->fontMetrics().horizontalAdvance(text) <= room) {
        return {{text}, false};
    }
    return wrap_text(text, this->font(), std::max(0, room), line_count_room(this->height()));
}

template <class Button>
bool ElidingButton<Button>::elided() const
{
    return shown().elided;
}

template <class Button>
QSize ElidingButton<Button>::minimumSizeHint() const
{
    const QSize hint = Button::sizeHint();
    const QFontMetrics metrics = this->fontMetrics();
    const int text_width = metrics.horizontalAdvance(this->text());
    int shortest = std::min(text_width, shortest_text_width(metrics));
    // The height the button is sure to get, whatever its layout does.
    const bool two_lines = line_count_room(std::max(this->minimumHeight(), hint.height())) > 1;
    for (const QString& text : whole_texts_) {
        shortest = std::max(shortest, two_lines ? two_line_width(text, metrics) : metrics.horizontalAdvance(text));
    }
    return {hint.width() - text_width + shortest, hint.height()};
}

template <class Button>
void ElidingButton<Button>::paintEvent(QPaintEvent* event)
{
    const WrappedText wrapped = shown();
    tooltip_.update(this, wrapped.elided, label_as_shown(without_menu_marker(this->text())));
    const QString text = wrapped.lines.join(QLatin1Char('\n'));
    const bool marker = has_menu_marker(this->text());
    if (text == this->text()) {
        Button::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    if constexpr (std::is_same_v<Button, QToolButton>) {
        QStyleOptionToolButton option;
        this->initStyleOption(&option);
        option.text = text;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    } else {
        QStyleOptionButton option;
        this->initStyleOption(&option);
        option.text = text;
        painter.drawControl(QStyle::CE_PushButton, option);
    }
    if (marker) {
        // Where the sheet's right padding would end the text.
        const QFontMetrics metrics = this->fontMetrics();
        const QRect contents =
            this->rect().adjusted(0, 0, -std::max(8, metrics.horizontalAdvance(QStringLiteral("  "))), 0);
        paint_menu_marker(painter, menu_marker_rect(contents, metrics),
                          this->palette().color(this->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                QPalette::ButtonText));
    }
}

template <class Button>
void ElidingButton<Button>::resizeEvent(QResizeEvent* event)
{
    Button::resizeEvent(event);
    tooltip_.update(this, elided(), label_as_shown(without_menu_marker(this->text())));
}

template class ElidingButton<QPushButton>;
template class ElidingButton<QToolButton>;

bool shows_elided(const QWidget* widget)
{
    if (const auto* label = dynamic_cast<const ElidingLabel*>(widget)) {
        return label->elided();
    }
    if (const auto* button = dynamic_cast<const ElidingPushButton*>(widget)) {
        return button->elided();
    }
    if (const auto* button = dynamic_cast<const ElidingToolButton*>(widget)) {
        return button->elided();
    }
    return false;
}

}  // namespace tarvex
