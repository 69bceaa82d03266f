// The mouse wheel over a page that scrolls: every combo box and spin box of every page
// of the real window at 900x600, passed over by the wheel without the focus, keeps its
// value and the page scrolls instead; a control with the focus still takes the wheel.
#include "gateway/ui/detection_method_selector.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "window/ui/nav_button.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest>

using namespace tarvex;

namespace {

// A control's value as text, whatever its kind.
QString value_of(QWidget* control)
{
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        return QString::number(combo->currentIndex());
    }
    return static_cast<QAbstractSpinBox*>(control)->text();
}

QAbstractScrollArea* page_of(QWidget* control)
{
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

// One notch of the wheel, down, over the middle of the widget.
void wheel_down(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

// The controls that can change their value by the wheel (enabled, more than one choice).
QList<QWidget*> value_controls(QWidget* page)
{
    QList<QWidget*> found;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        auto* combo = qobject_cast<QComboBox*>(w);
        auto* spin = qobject_cast<QAbstractSpinBox*>(w);
        if ((!combo && !spin) || !w->isVisible() || !w->isEnabled() || !page_of(w)) {
            continue;
        }
        if (combo && combo->count() < 2) {
            continue;
        }
        found.append(w);
    }
    return found;
}

}  // namespace

class WheelOverPagesTest : public QObject {
    Q_OBJECT

    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;

    // The real window at 900x600, with two microphones to choose from.
    std::unique_ptr<TarvexWindow> small_window()
    {
        audio.set_inputs({test::FakeAudioBackend::input("mic-1", "Desk microphone"),
                          test::FakeAudioBackend::input("mic-2", "Radio interface")});
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = false;
        auto w = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        w->resize(900, 600);
        w->show();
        return w;
    }

private slots:
    void a_page_scrolls_under_the_wheel_and_no_setting_changes()
    {
        std::unique_ptr<TarvexWindow> window = small_window();
        TarvexWindow& w = *window;
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        int controls = 0;
        int scrolled = 0;
        const auto check_shown = [&](const QString& where) {
            QWidget* page = w.shell_ui.pages->currentWidget();
            for (QWidget* control : value_controls(page)) {
                ++controls;
                QAbstractScrollArea* area = page_of(control);
                // The wheel never gives these the focus.
                QVERIFY2(control->focusPolicy() != Qt::WheelFocus, qPrintable(where));
                area->verticalScrollBar()->setValue(0);
                control->clearFocus();
                const QString before = value_of(control);
                wheel_down(control);
                QVERIFY2(value_of(control) == before,
                         qPrintable(QStringLiteral("%1 on %2 changed").arg(control->metaObject()->className(), where)));
                if (area->verticalScrollBar()->maximum() > 0) {
                    QVERIFY(area->verticalScrollBar()->value() > 0);
                    ++scrolled;
                }
            }
        };
        for (NavButton* nav : w.shell_ui.nav_buttons) {
            if (!nav->isVisible()) {
                continue;
            }
            QTest::mouseClick(nav, Qt::LeftButton);
            QWidget* page = w.shell_ui.pages->currentWidget();
            // On the gateway page the VOX card and its timings show once VOX is chosen.
            if (auto* selector = page->findChild<DetectionMethodSelector*>()) {
                QTest::mouseClick(selector->cards().at(selector->findText(QStringLiteral("VOX"))), Qt::LeftButton);
            }
            QTest::qWait(0);
            check_shown(nav->text());
            // Each tab of the page, clicked as the user does.
            for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
                for (int i = 0; i < tabs->count(); ++i) {
                    if (!tabs->isVisible() || !tabs->isTabEnabled(i)) {
                        continue;
                    }
                    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                      tabs->tabBar()->tabRect(i).center());
                    QTest::qWait(0);
                    check_shown(nav->text() + QLatin1String(" / ") + tabs->tabText(i));
                }
            }
        }
        // The pages the issue names have such controls, and at 900x600 some of them scroll.
        QVERIFY(controls >= 5);
        QVERIFY(scrolled >= 1);
    }

    void a_focused_control_still_takes_the_wheel()
    {
        std::unique_ptr<TarvexWindow> window = small_window();
        TarvexWindow& w = *window;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.shell_ui.nav_buttons.at(2), Qt::LeftButton);  // the Audio page
        QComboBox* combo = w.audio_ui.input_device_combo;
        QTRY_VERIFY(combo->isVisible());
        combo->setCurrentIndex(0);
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        wheel_down(combo);
        QCOMPARE(combo->currentIndex(), 1);
    }
};

TARVEX_TEST_MAIN(WheelOverPagesTest)
#include "tst_wheel_over_pages.moc"
