// No button, check box, tab or one-line label text of the window is cut, at the window's
// default size and at 1280 x 800, with the window's style sheet applied. Labels that are
// meant to elide (their own code shortens the text) are left out.

#include "session/constants.h"
#include "session/ui/dialog_style.h"
#include "session/ui/login_dialog.h"
#include "session/ui_scale.h"
#include "support/test_main.h"
#include "support/ui/voice_window.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"
#include "window/window_construction.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
bool really_visible(const QWidget* widget, const QWidget* top)
{
    return widget->isVisibleTo(top) && widget->width() > 0 && widget->height() > 0;
}

// Descriptions of the widgets whose text does not fit.
QStringList cut_texts(QWidget* top)
{
    QStringList cut;
    const auto name = [](const QWidget* w, const QString& text) {
        return QStringLiteral("%1#%2 \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                                 text);
    };
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (!really_visible(button, top) || button->text().isEmpty()) {
            continue;
        }
        // A few pixels of padding may go; the text itself must fit.
        const QSize hint = button->sizeHint();
        if (button->width() < hint.width() - 4) {
            cut << name(button, button->text()) + QStringLiteral(" %1 < %2").arg(button->width()).arg(hint.width());
        } else if (button->height() < button->fontMetrics().tightBoundingRect(button->text()).height() + 2) {
            // The letters themselves (their ink) must fit in the height.
            cut << name(button, button->text()) + QStringLiteral(" height %1").arg(button->height());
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
                cut << name(label, label->text()) + QStringLiteral(" height %1 < %2").arg(label->height()).arg(needed);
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
            cut << name(label, label->text()) + QStringLiteral(" height %1").arg(label->contentsRect().height());
        } else if (label->contentsRect().width() < needed) {
            cut << name(label, label->text())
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
                cut << name(bar, bar->tabText(i));
            }
        }
    }
    return cut;
}
}  // namespace

class TestTextFit : public QObject {
    Q_OBJECT

private slots:
    // As a new user sees it on a 1280 x 1024 desktop (Xvfb's default screen).
    void initTestCase()
    {
        saved_scale_ = UI_SCALE;
        UI_SCALE = ui_scale_for_available(1280, 1024);
        qApp->setStyleSheet(dialog_style_sheet());
    }

    void cleanupTestCase()
    {
        UI_SCALE = saved_scale_;
        qApp->setStyleSheet(QString());
    }

    void no_text_is_cut_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default size") << compute_window_sizes(QSize(1280, 1024)).initial;
        QTest::newRow("1280 x 800") << QSize(1280, 800);
    }

    void no_text_is_cut()
    {
        QFETCH(QSize, size);
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.resize(size);
        w.show();
        QStringList cut;
        QStackedWidget* pages = w.findChild<QStackedWidget*>(QStringLiteral("Pages"));
        const int count = pages ? pages->count() : 1;
        for (int page = 0; page < count; ++page) {
            // The gateway page opens only for a link or repeater identity.
            if (page == PAGE_GATEWAY && !w._is_gateway_identity()) {
                continue;
            }
            if (pages) {
                pages->setCurrentIndex(page);
            }
            QCoreApplication::processEvents();
            // Pictures to look at: TARVEX_SCREENSHOTS=<folder> (run under Xvfb with QT_QPA_PLATFORM=xcb).
            if (!qEnvironmentVariableIsEmpty("TARVEX_SCREENSHOTS")) {
                w.grab().save(QStringLiteral("%1/window-%2x%3-page%4.png")
                                  .arg(qEnvironmentVariable("TARVEX_SCREENSHOTS"))
                                  .arg(w.width())
                                  .arg(w.height())
                                  .arg(page));
            }
            for (const QString& text : cut_texts(&w)) {
                if (!cut.contains(text)) {
                    cut << text;
                }
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    void the_sign_in_dialog_cuts_no_text()
    {
        LoginDialog dialog;
        dialog.show();
        QCoreApplication::processEvents();
        const QStringList cut = cut_texts(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

private:
    double saved_scale_ = 0.75;
};

TARVEX_TEST_MAIN(TestTextFit)
#include "tst_text_fit.moc"
