#include "support/ui/text_fit.h"

#include "session/ui/dialog_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QRegularExpression>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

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
        if (!really_visible(label, top) || label->text().isEmpty() || label->textFormat() == Qt::RichText
            || label->property("elides").toBool()) {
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

QString with_font_family(QString css, const QString& family)
{
    static const QRegularExpression list(QStringLiteral("font-family:\\s*\"Segoe UI\"[^;}]*"));
    return css.replace(list, QStringLiteral("font-family: \"%1\"").arg(family));
}

QStringList desktop_families()
{
    return {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
            QStringLiteral("Nimbus Sans")};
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

}  // namespace tarvex::test
