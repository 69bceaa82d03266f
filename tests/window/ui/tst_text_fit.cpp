// No button, check box, tab or one-line label text of the window is cut or borrows a symbol
// from a fallback font, at the window's
// default size and at 1280 x 800, with the window's style sheet applied, whichever of the
// common desktop sans-serif families the style sheet's fonts resolve to. Labels that are
// meant to elide (their own code shortens the text) are left out. CTest runs it again at
// QT_SCALE_FACTOR=2.

#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/ui/dialog_style.h"
#include "session/ui/login_dialog.h"
#include "session/ui_scale.h"
#include "support/test_main.h"
#include "support/ui/text_fit.h"
#include "support/ui/voice_window.h"
#include "support/ui/gateway_driver.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"
#include "window/window_construction.h"

#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

using namespace tarvex;
using test::cut_texts;
using test::VoiceWindow;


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
        test::restore_family();
    }

    void no_text_is_cut_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QSize>("size");
        for (const QString& family : test::desktop_families()) {
            QTest::addRow("%s, default size", qPrintable(family))
                << family << compute_window_sizes(QSize(1280, 1024)).initial;
            QTest::addRow("%s, 1280 x 800", qPrintable(family)) << family << QSize(1280, 800);
        }
    }

    void no_text_is_cut()
    {
        QFETCH(QString, family);
        QFETCH(QSize, size);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        w.resize(size);
        w.show();
        QStringList cut;
        QStackedWidget* pages = w.findChild<QStackedWidget*>(QStringLiteral("Pages"));
        const int count = pages ? pages->count() : 1;
        const auto check = [&](const QString& name) {
            QCoreApplication::processEvents();
            // Pictures to look at: TARVEX_SCREENSHOTS=<folder> (run under Xvfb with QT_QPA_PLATFORM=xcb).
            if (!qEnvironmentVariableIsEmpty("TARVEX_SCREENSHOTS")) {
                w.grab().save(QStringLiteral("%1/window-%2x%3-%4.png")
                                  .arg(qEnvironmentVariable("TARVEX_SCREENSHOTS"))
                                  .arg(w.width())
                                  .arg(w.height())
                                  .arg(name));
            }
            for (const QString& text : cut_texts(&w) + test::borrowed_symbols(&w)) {
                if (!cut.contains(text)) {
                    cut << text;
                }
            }
        };
        for (int page = 0; page < count; ++page) {
            if (page != PAGE_GATEWAY) {
                w._select_page(page);
                check(QStringLiteral("page%1").arg(page));
            }
        }
        // The gateway page opens only for a link or repeater identity: operating as the link
        // identity, every tab of it.
        w.identity.active_station_role = QStringLiteral("link");
        w._refresh_role_dependent_ui();
        QVERIFY(w._is_gateway_identity());
        QTabWidget* gateway_tabs = test::gateway_of(w).page().gateway_tabs;
        QVERIFY(gateway_tabs);
        w._select_page(PAGE_GATEWAY);
        QCOMPARE(pages ? pages->currentIndex() : int(PAGE_GATEWAY), int(PAGE_GATEWAY));
        for (int tab = 0; tab < gateway_tabs->count(); ++tab) {
            gateway_tabs->setCurrentIndex(tab);
            check(QStringLiteral("page%1-tab%2").arg(PAGE_GATEWAY).arg(tab));
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    void the_sign_in_dialog_cuts_no_text_data()
    {
        QTest::addColumn<QString>("family");
        for (const QString& family : test::desktop_families()) {
            QTest::newRow(qPrintable(family)) << family;
        }
    }

    void the_sign_in_dialog_cuts_no_text()
    {
        QFETCH(QString, family);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        LoginDialog dialog;
        dialog.show();
        QCoreApplication::processEvents();
        const QStringList cut = cut_texts(&dialog) + test::borrowed_symbols(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

private:
    double saved_scale_ = 0.75;
};

TARVEX_TEST_MAIN(TestTextFit)
#include "tst_text_fit.moc"
