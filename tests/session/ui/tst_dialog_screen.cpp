// The sign-in dialog as a user meets it on a 1280x800 laptop screen (the offscreen
// platform told that size), styled as start-up styles it: the dialog within the screen's
// available height with Create Account and Forgot within reach, the disabled "Keep me
// signed in" drawn as disabled with its tooltip wrapped, and the window's tooltips wrapped
// too. CTest runs it again at QT_SCALE_FACTOR=2, where the screen is 640x400 and the eye
// of the password field must be drawn at the screen's density.

#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/dialog_style.h"
#include "session/ui/login_dialog.h"
#include "session/ui/startup.h"
#include "session/web_api.h"
#include "support/fake_web_api.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "window/window_style_sheet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using namespace tarvex;

namespace {
bool at_scale_2()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2");
}

// Qt's tooltip label while one shows.
QLabel* shown_tooltip()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            return qobject_cast<QLabel*>(top);
        }
    }
    return nullptr;
}

// Hovers `widget` as the mouse does and waits for its tooltip.
QLabel* hover_for_tooltip(QWidget* widget)
{
    QToolTip::hideText();
    [&] { QTRY_VERIFY(!shown_tooltip()); }();
    QTest::mouseMove(widget, QPoint(4, widget->height() / 2));
    QHelpEvent help(QEvent::ToolTip, QPoint(4, widget->height() / 2), widget->mapToGlobal(QPoint(4, widget->height() / 2)));
    QApplication::sendEvent(widget, &help);
    QLabel* tip = nullptr;
    [&] { QTRY_VERIFY((tip = shown_tooltip()) != nullptr); }();
    return tip;
}

// The darkest ink and the colour at the middle of the box's indicator.
struct BoxColours {
    int darkest_lightness = 255;
    QRgb indicator = 0;
};

BoxColours painted_colours(QCheckBox* box)
{
    const QImage image = box->grab().toImage();
    BoxColours colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.darkest_lightness = std::min(colours.darkest_lightness, QColor(image.pixel(x, y)).lightness());
        }
    }
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const double ratio = image.devicePixelRatio();
    colours.indicator = image.pixel(int(indicator.center().x() * ratio), int(indicator.center().y() * ratio));
    return colours;
}
}  // namespace

class DialogScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::primaryScreen()->geometry().width() * QGuiApplication::primaryScreen()->devicePixelRatio()
                     == 1280,
                 "the test runs on the 1280x800 screen of tests/data/screens");
        configure_ui_scale(*qApp);
        QApplication::setStyle(new InstantTooltipStyle(QApplication::style()->name()));
        qApp->setStyleSheet(dialog_style_sheet());
    }

    void init()
    {
        store = std::make_shared<test::MemoryCredentialStore>();
        set_credential_store(store);
        settings = std::make_unique<test::TempSettings>();
        api = std::make_unique<test::FakeWebApi>();
        QVERIFY(api->listen());
        api->install_default_endpoints();
        DEFAULT_PUBLIC_API_URL = api->base_url();
        prompts = std::make_unique<test::FakePrompts>();
    }
    void cleanup()
    {
        QToolTip::hideText();
        api.reset();
        settings.reset();
    }
    void cleanupTestCase() { set_credential_store(nullptr); }

    // At scale 2 the screen is 640x400 and the column is taller than that: the dialog
    // stays within the available height and scrolls to its last buttons.
    void dialog_fits_the_screen_and_every_button_is_reachable()
    {
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect available = dialog.screen()->availableGeometry();
        QVERIFY2(available.contains(dialog.frameGeometry()),
                 qPrintable(QStringLiteral("dialog %1 px tall, %2 available").arg(dialog.frameGeometry().height()).arg(available.height())));
        auto* area = dialog.findChild<QScrollArea*>();
        QVERIFY(area);
        if (at_scale_2()) {
            QVERIFY(area->verticalScrollBar()->isVisible());
        }
        // Nothing is cut at the sides: the check box's text is whole.
        QVERIFY(dialog.keep_signed_in->width() >= dialog.keep_signed_in->sizeHint().width());
        // Scrolled to the end as a user scrolls (the wheel over the dialog).
        for (int i = 0; i < 20 && area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum(); ++i) {
            QWheelEvent wheel(QPointF(10, 10), area->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &wheel);
        }
        const QRect viewport(area->viewport()->mapTo(&dialog, QPoint(0, 0)), area->viewport()->size());
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() != QLatin1String("Create Account") && button != dialog.forgot_button) {
                continue;
            }
            const QRect at(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            QVERIFY2(viewport.contains(at), qPrintable(button->text()));
        }
        // Clicked where it shows, Create Account asks its question.
        QPushButton* create = nullptr;
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Create Account")) {
                create = button;
            }
        }
        QVERIFY(create);
        QTest::mouseClick(create, Qt::LeftButton);
        QCOMPARE(prompts->count("question"), 1);
    }

    // The waiting line still takes room of its own, within the screen.
    void waiting_line_keeps_the_dialog_on_the_screen()
    {
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.sign_in_status->setVisible(true);
        QTRY_VERIFY(dialog.sign_in_status->isVisible());
        QApplication::processEvents();
        QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
    }

    // Without a credential store the box looks disabled, does not change on a click and
    // says why in a tooltip that wraps beside the dialog.
    void keep_signed_in_without_a_store_looks_disabled()
    {
        store->is_available = false;
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.credential_store_checked());
        QCheckBox* box = dialog.keep_signed_in;
        QVERIFY(!box->isEnabled());
        const BoxColours disabled = painted_colours(box);
        const BoxColours enabled = painted_colours(dialog.remember);
        // Grey text: its darkest ink is far lighter than the enabled box's.
        QVERIFY2(disabled.darkest_lightness > enabled.darkest_lightness + 60,
                 qPrintable(QStringLiteral("%1 against %2").arg(disabled.darkest_lightness).arg(enabled.darkest_lightness)));
        // A grey box, not the white one of an enabled box.
        QVERIFY2(disabled.indicator != enabled.indicator,
                 qPrintable(QColor(disabled.indicator).name() + QLatin1Char(' ') + QColor(enabled.indicator).name()));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(!box->isChecked());

        QLabel* tip = hover_for_tooltip(box);
        QVERIFY(tip);
        QVERIFY(tip->text().contains(QLatin1String("credential store")));
        // The sheet's width, with the tooltip's padding and border.
        QVERIFY2(tip->width() <= TOOLTIP_MAX_WIDTH_PX + 24, qPrintable(QString::number(tip->width())));
        // Wrapped, not cut: every line of the text fits its height.
        QVERIFY(tip->wordWrap());
        QVERIFY2(tip->height() >= tip->heightForWidth(tip->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(tip->height()).arg(tip->heightForWidth(tip->width()))));
        QVERIFY(dialog.screen()->geometry().contains(tip->geometry()));
    }

    // The window's sheet bounds its tooltips too, plain and rich text alike, and a
    // short one keeps its single line.
    void window_tooltips_wrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        const QString long_text = QStringLiteral(
            "The link station keys the radio through the serial port's RTS line; choose another port or method "
            "when the radio does not transmit while PTT is held on this station.");
        QTest::newRow("long plain") << long_text << true;
        QTest::newRow("long rich") << QStringLiteral("<b>Link</b> ") + long_text << true;
        QTest::newRow("short plain") << QStringLiteral("Join channel") << false;
    }

    void window_tooltips_wrap()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QWidget page;
        page.setStyleSheet(window_style_sheet());
        auto* button = new QPushButton(QStringLiteral("PTT"), &page);
        button->setToolTip(text);
        page.resize(300, 100);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QLabel* tip = hover_for_tooltip(button);
        QVERIFY(tip);
        const int bound = scale_style_sheet(QStringLiteral("360px"), UI_SCALE).chopped(2).toInt();
        // The sheet's width, with the tooltip's padding and border.
        QVERIFY2(tip->width() <= bound + 24, qPrintable(QStringLiteral("%1 > %2").arg(tip->width()).arg(bound)));
        QVERIFY(tip->height() >= tip->heightForWidth(tip->width()));
        // On more than one line exactly when one line would be wider.
        QCOMPARE(tip->width() < tip->fontMetrics().horizontalAdvance(text), wraps);
    }

    // At scale 2 the eye is drawn at the screen's density, not a smaller bitmap
    // enlarged (blurred), for both its states.
    void eye_icon_is_drawn_at_the_screen_density()
    {
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QAction* eye = dialog.password->actions().value(0);
        QVERIFY(eye);
        auto* button = dialog.password->findChild<QToolButton*>();
        QVERIFY(button);
        const double ratio = button->devicePixelRatioF();
        QCOMPARE(ratio, at_scale_2() ? 2.0 : 1.0);
        for (int shown = 0; shown < 2; ++shown) {
            const QSize logical = button->iconSize().isValid() ? button->iconSize() : QSize(16, 16);
            const QPixmap pixels = eye->icon().pixmap(logical, ratio);
            QCOMPARE(pixels.width(), qRound(logical.width() * ratio));
            QCOMPARE(pixels.devicePixelRatio(), ratio);
            // Some ink, in the eye's colour.
            const QImage image = pixels.toImage();
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    ink += qAlpha(image.pixel(x, y)) > 200;
                }
            }
            QVERIFY(ink > 0);
            eye->trigger();
        }
        QCOMPARE(dialog.password->echoMode(), QLineEdit::Password);
    }

private:
    std::shared_ptr<test::MemoryCredentialStore> store;
    std::unique_ptr<test::TempSettings> settings;
    std::unique_ptr<test::FakeWebApi> api;
    std::unique_ptr<test::FakePrompts> prompts;
};

TARVEX_TEST_MAIN(DialogScreenTest)
#include "tst_dialog_screen.moc"
