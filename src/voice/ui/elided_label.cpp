/*
 * Shortens each line of a label to the current width at the moment it is painted or compared,
 * while QLabel keeps the whole text. No shortened copy is stored, so there is none to go stale.
 * What must be kept in step is the tooltip: a new text, a resize and a font or style change all
 * lead to update_tooltip.
 */
#include "voice/ui/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace tarvex {

namespace {
// Narrower than this a label would say nothing useful.
constexpr int MINIMUM_CHARACTERS = 8;

// The whole text as a tooltip, never read as markup, its lines kept.
QString tooltip_for(const QString& text)
{
    // Qt guesses whether a tooltip is markup. Text that looks like it is escaped and wrapped, so
    // "<b>x" is shown with its brackets instead of turning bold.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<qt>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
           + QStringLiteral("</qt>");
}
}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setProperty("elides", true);
    setText(text);
}

void ElidedLabel::setText(const QString& text)
{
    QLabel::setText(text);
    update_tooltip();
}

int ElidedLabel::text_width() const
{
    // QLabel reports an indent of -1 when none is set, which counts as 0 here: a contents width of
    // 100 with margin 2 leaves 96.
    const int indent = this->indent() > 0 ? this->indent() : 0;
    return std::max(0, contentsRect().width() - 2 * margin() - indent);
}

QString ElidedLabel::shown_text() const
{
    const QFontMetrics metrics = fontMetrics();
    const int width = text_width();
    QStringList lines = text().split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line = metrics.elidedText(line, Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    const int width = fontMetrics().averageCharWidth() * MINIMUM_CHARACTERS + 2 * margin()
                      + (contentsMargins().left() + contentsMargins().right());
    // The smaller width wins, so a short text does not reserve room for eight characters.
    return QSize(std::min(width, hint.width()), hint.height());
}

QSize ElidedLabel::sizeHint() const
{
    return minimumSizeHint();
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, area, int(align), palette(), isEnabled(), shown_text(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    update_tooltip();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        update_tooltip();
    }
}

void ElidedLabel::update_tooltip()
{
    const QString tip = is_elided() ? tooltip_for(text()) : QString();
    // Setting a tooltip sends a change event even for the same text, so an unchanged one is
    // skipped.
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

}  // namespace tarvex
