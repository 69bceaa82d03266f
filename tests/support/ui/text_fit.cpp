#include "support/ui/text_fit.h"

#include "session/ui/dialog_style.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/menu_marker_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTabBar>
#include <QWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvex::test {

namespace {
bool really_visible(const QWidget* widget, const QWidget* top)
{
    return widget->isVisibleTo(top) && widget->width() > 0 && widget->height() > 0;
}

QString describe(const QWidget* w, const QString& text)
{
    return QStringLiteral("%1#%2 \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

// From the first to the last row of `image` with ink: pixels that differ from those of `blank`
// by more than a third of the largest difference (antialiased edges count where they are
// strong enough, whichever the text and background colours).
int ink_height(const QImage& image, const QImage& blank)
{
    const auto difference = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                         std::abs(qAlpha(a) - qAlpha(b))});
    };
    // The strongest difference of each row, then the rows whose strongest is strong enough.
    QList<int> rows(image.height(), 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* drawn = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* bare = reinterpret_cast<const QRgb*>(blank.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            rows[y] = std::max(rows[y], difference(drawn[x], bare[x]));
        }
    }
    const int strongest = rows.isEmpty() ? 0 : *std::max_element(rows.cbegin(), rows.cend());
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height() && strongest > 0; ++y) {
        if (3 * rows[y] > strongest) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// Where a one-line label's letters are cut above or below, by its height or by how it places
// them: the height its ink takes in the label against the height the same text takes drawn
// with no bounds, in device pixels; empty when they agree.
QString cut_ink(QLabel* label, const QString& shown)
{
    const qreal ratio = label->devicePixelRatioF();
    // The label drawn without its text tells its ink from its background and frame.
    const QString text = label->text();
    label->setText(QString());
    const QImage blank = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    label->setText(text);
    const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (drawn.size() != blank.size()) {
        return {};
    }
    const int in_label = ink_height(drawn, blank);

    const QFontMetrics metrics(label->font());
    const QSize room(metrics.horizontalAdvance(shown) + 4 * metrics.height(), 4 * metrics.height());
    QImage unbounded(room * ratio, QImage::Format_ARGB32);
    unbounded.setDevicePixelRatio(ratio);
    unbounded.fill(Qt::transparent);
    const QImage empty = unbounded.copy();
    {
        QPainter painter(&unbounded);
        painter.setFont(label->font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(0, 0), room), Qt::AlignCenter | Qt::TextDontClip, shown);
    }
    const int whole = ink_height(unbounded, empty);
    // A device pixel of antialiasing either way.
    if (in_label >= whole - static_cast<int>(std::ceil(ratio))) {
        return {};
    }
    return QStringLiteral(" letters cut: %1 of %2 pixels high").arg(in_label).arg(whole);
}
}  // namespace

QStringList cut_texts(QWidget* top)
{
    QStringList cut;
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (!really_visible(button, top) || button->text().isEmpty() || button->property("elides").toBool()) {
            continue;
        }
        // A few pixels of padding may go; the text itself must fit.
        const QSize hint = button->sizeHint();
        if (button->width() < hint.width() - 4) {
            cut << describe(button, button->text())
                       + QStringLiteral(" %1 < %2").arg(button->width()).arg(hint.width());
        } else if (button->height() < button->fontMetrics().tightBoundingRect(button->text()).height() + 2) {
            // The letters themselves (their ink) must fit in the height.
            cut << describe(button, button->text()) + QStringLiteral(" height %1").arg(button->height());
        }
    }
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (!really_visible(label, top) || label->text().isEmpty() || label->textFormat() == Qt::RichText) {
            continue;
        }
        // The letters of a line that a label shortens itself, or whose height is fixed, may
        // still be cut through by its height.
        auto* eliding = qobject_cast<ElidingLabel*>(label);
        const QString shown = eliding ? eliding->shown_text() : label->text();
        const bool fixed_height = label->minimumHeight() == label->maximumHeight();
        if ((eliding || fixed_height) && !label->wordWrap() && !shown.contains(QLatin1Char('\n'))) {
            const QString cut_letters = cut_ink(label, shown);
            if (!cut_letters.isEmpty()) {
                cut << describe(label, shown) + cut_letters;
                continue;
            }
        }
        if (label->property("elides").toBool()) {
            continue;
        }
        if (label->wordWrap()) {
            // Wrapped text needs its height for the width it has.
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed - 2) {
                cut << describe(label, label->text())
                           + QStringLiteral(" height %1 < %2").arg(label->height()).arg(needed);
            }
            continue;
        }
        int needed = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
            needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
        }
        const int lines = static_cast<int>(label->text().count(QLatin1Char('\n'))) + 1;
        const int ink = lines == 1 ? label->fontMetrics().tightBoundingRect(label->text()).height()
                                   : lines * label->fontMetrics().lineSpacing() - 2;
        if (label->contentsRect().height() < ink) {
            cut << describe(label, label->text())
                       + QStringLiteral(" height %1").arg(label->contentsRect().height());
        } else if (label->contentsRect().width() < needed) {
            cut << describe(label, label->text())
                       + QStringLiteral(" %1 < %2").arg(label->contentsRect().width()).arg(needed);
        }
    }
    for (QTabBar* bar : top->findChildren<QTabBar*>()) {
        if (!really_visible(bar, top)) {
            continue;
        }
        for (int i = 0; i < bar->count(); ++i) {
            const int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
            if (bar->tabRect(i).width() < needed) {
                cut << describe(bar, bar->tabText(i));
            }
        }
    }
    return cut;
}

namespace {
bool is_emoji(char32_t cp)
{
    return cp >= 0x1F000 || cp == 0x26A1 || cp == 0x2705 || cp == 0x2764 || cp == 0xFE0F;
}

// The symbols of `text` that `font` itself has no glyph for (its fallbacks not counted).
QString missing_symbols(const QString& text, const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    QString missing;
    for (const char32_t cp : text.toUcs4()) {
        if (cp < 0x80 || is_emoji(cp)) {
            continue;
        }
        const QChar::Category category = QChar::category(cp);
        const bool symbol = category == QChar::Symbol_Math || category == QChar::Symbol_Other
                            || category == QChar::Symbol_Modifier || category == QChar::Symbol_Currency
                            || category == QChar::Punctuation_Other || category == QChar::Number_Other;
        if (symbol && !raw.supportsCharacter(cp)) {
            missing += QString::fromUcs4(&cp, 1);
        }
    }
    return missing;
}
}  // namespace

QStringList borrowed_symbols(QWidget* top)
{
    QStringList found;
    const auto check = [&found, top](QWidget* w, const QString& text) {
        if (!really_visible(w, top) || text.isEmpty()) {
            return;
        }
        const QString missing = missing_symbols(text, w->font());
        if (!missing.isEmpty()) {
            found << describe(w, text) + QStringLiteral(" lacks ") + missing + QStringLiteral(" in ")
                         + QFontInfo(w->font()).family();
        }
    };
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        // These draw the marker themselves.
        const bool draws_marker =
            dynamic_cast<MenuMarkerPushButton*>(button) || dynamic_cast<ElidingPushButton*>(button)
            || dynamic_cast<ElidingToolButton*>(button);
        check(button, draws_marker ? without_menu_marker(button->text()) : button->text());
    }
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::RichText) {
            check(label, label->text());
        }
    }
    for (QTabBar* bar : top->findChildren<QTabBar*>()) {
        for (int i = 0; i < bar->count(); ++i) {
            check(bar, bar->tabText(i));
        }
    }
    return found;
}

QString with_font_family(QString css, const QString& family)
{
    static const QRegularExpression list(QStringLiteral("font-family:\\s*\"Segoe UI\"[^;}]*"));
    return css.replace(list, QStringLiteral("font-family: \"%1\"").arg(family));
}

bool use_family(const QString& family)
{
    if (!QFontDatabase::hasFamily(family)) {
        return false;
    }
    QFont::removeSubstitutions(QStringLiteral("Segoe UI"));
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), family);
    QFont font(family);
    font.setPointSizeF(9.0);
    QApplication::setFont(font);
    qApp->setStyleSheet(with_font_family(dialog_style_sheet(), family));
    return true;
}

void restore_family()
{
    qApp->setStyleSheet(QString());
    QFont::removeSubstitutions(QStringLiteral("Segoe UI"));
}

void settle_layouts(QWidget* top)
{
    const auto geometries = [top] {
        QList<QRect> rects{top->geometry()};
        for (const QWidget* child : top->findChildren<QWidget*>()) {
            if (child->isVisible()) {
                rects << QRect(child->mapTo(top, QPoint(0, 0)), child->size());
            }
        }
        return rects;
    };
    QList<QRect> before = geometries();
    int still = 0;
    // Two still rounds in a row: a layout can post its request for the next round.
    for (int round = 0; round < 200 && still < 2; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> after = geometries();
        still = after == before ? still + 1 : 0;
        before = std::move(after);
    }
}

}  // namespace tarvex::test
