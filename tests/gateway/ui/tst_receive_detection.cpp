// The receive method on the gateway page and in the console's RX popup, the serial COS
// line, and the manual PTT key, on a K1ABC-L window shown offscreen.
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"
#include "gateway/gateway_keys.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/settings.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "support/ui/chat_driver.h"
#include "support/ui/gateway_driver.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

using namespace tarvex;

// Each test gets a fresh window whose receive method can be changed from two selectors, one on the
// gateway page and one in the dashboard popup. The tests act on one and read the other, so a
// change that reaches only one side fails. The indices used are 1 for VOX, 2 for CAT Busy and 3
// for serial COS.
class ReceiveDetectionTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    std::unique_ptr<test::HarnessWindowServices> services;
    std::unique_ptr<TarvexWindow> window;

    DetectionMethodSelector* page() const { return test::gateway_of(*window).page().gateway_rx_mode; }
    DetectionMethodSelector* popup_selector() const { return window->dashboard_ui.dashboard_rx_method; }
    QFrame* popup() const { return window->dashboard_ui.dashboard_rx_popup; }
    // The log runs on for the window's life, so tests compare running totals. filter() matches
    // part of a line, whatever else the line carries.
    int monitor_starts() const
    {
        return static_cast<int>(test::gateway_of(*window).log_lines().filter("VOX live monitor started").size());
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        temp->settings()->setValue("identity/active_role", "link");
        harness = std::make_unique<test::WireHarness>();
        services = std::make_unique<test::HarnessWindowServices>();
        services->audio.set_inputs({test::FakeAudioBackend::input("mic-1", "Radio")},
                                   test::FakeAudioBackend::input("mic-1", "Radio"));
        window = test::make_harness_window(*services, *harness);
        window->_refresh_audio_devices();
        // A pending re-arm could start the monitor in the middle of a test and upset the start
        // counts.
        for (QTimer* timer : window->findChildren<QTimer*>("arm_restored_rx_method")) timer->stop();
        window->show();
        window->activateWindow();
        // The key tests depend on keyboard focus, which a widget has only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        // Reverse order of init(): the window was built on the services and the harness, so it
        // must be gone before they are.
        window.reset();
        services.reset();
        harness.reset();
        temp.reset();
    }

    // Changes the method first on the page, then in the popup. The start total shows that
    // mirroring a choice does not run the handler again: two selectors move, one start is logged.
    void page_and_popup_in_step()
    {
        QTest::mouseClick(page()->cards().at(1), Qt::LeftButton);
        QCOMPARE(popup_selector()->currentIndex(), 1);
        QCOMPARE(window->dashboard_ui.dashboard_rx_trigger->text(), QString::fromUtf8("VOX  \u25BE"));
        QVERIFY(test::gateway_of(*window).vox_monitor_running());
        QCOMPARE(monitor_starts(), 1);
        QCOMPARE(read_json_object_setting(*temp->settings(), gateway_settings_key("K1ABC-L")).value("rx_mode").toString(),
                 QString("VOX"));
        // Chosen in the popup: the page follows, its handler runs once.
        window->_toggle_dashboard_rx_popup();
        QTest::mouseClick(popup_selector()->cards().at(2), Qt::LeftButton);
        QCOMPARE(page()->currentText(), QString("CAT Busy"));
        QVERIFY(!test::gateway_of(*window).vox_monitor_running());
        QVERIFY(!popup()->isVisible());
        QCOMPARE(window->dashboard_ui.dashboard_rx_trigger->text(), QString::fromUtf8("CAT  \u25BE"));
        // Back to VOX, stopped by hand: a click on the current card re-arms it.
        window->_toggle_dashboard_rx_popup();
        QTest::mouseClick(popup_selector()->cards().at(1), Qt::LeftButton);
        QCOMPARE(monitor_starts(), 2);
        // VOX keeps the popup open for its live preview, while the choice of CAT Busy above closed
        // it.
        QVERIFY(popup()->isVisible());
        QVERIFY(window->dashboard_ui.dashboard_vox_preview->isVisible());
        test::gateway_of(*window).stop_vox_monitor();
        // The index is already 1, so no index change can trigger the start; the click itself has
        // to.
        QTest::mouseClick(popup_selector()->cards().at(1), Qt::LeftButton);
        QVERIFY(test::gateway_of(*window).vox_monitor_running());
        QCOMPARE(monitor_starts(), 3);
    }

    // The moves fit a grid of two columns: Down goes from card 0 to card 2, Right from 2 to 3.
    // Each key applies its choice without Enter.
    void popup_arrow_keys_apply_at_once()
    {
        window->_toggle_dashboard_rx_popup();
        QVERIFY(popup()->isVisible());
        QTest::keyClick(popup_selector()->cards().at(0), Qt::Key_Down);
        QCOMPARE(popup_selector()->currentIndex(), 2);
        QCOMPARE(page()->currentText(), QString("CAT Busy"));
        QTest::keyClick(popup_selector()->cards().at(2), Qt::Key_Right);
        QCOMPARE(page()->currentText(), QString("Serial COS - CTS"));
    }

    void popup_opens_above_near_the_screen_bottom()
    {
        QPushButton* trigger = window->dashboard_ui.dashboard_rx_trigger;
        const QRect available = trigger->screen()->availableGeometry();
        const int bottom = trigger->mapToGlobal(QPoint(0, trigger->height())).y();
        // Puts the trigger's lower edge 10 px above the end of the usable screen, which leaves no
        // room underneath. With an available bottom of 1040 and a trigger ending at 800, the
        // window moves down by 230.
        window->move(window->x(), window->y() + (available.bottom() - 10 - bottom));
        QTest::qWait(20);
        window->_toggle_dashboard_rx_popup();
        const int top = trigger->mapToGlobal(QPoint(0, 0)).y();
        QVERIFY2(popup()->geometry().bottom() < top, qPrintable(QString("%1 %2").arg(popup()->geometry().bottom()).arg(top)));
        window->_toggle_dashboard_rx_popup();
        QVERIFY(!popup()->isVisible());
    }

    void preview_drag_moves_the_page_marker_and_saves_once()
    {
        QTimer* save = test::gateway_of(*window).save_timer();
        // Stopped first, so that finding it active after the drag proves the drag started it.
        save->stop();
        VoxThresholdMeter* preview = window->dashboard_ui.dashboard_vox_meter;
        preview->resize(400, 120);
        QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(static_cast<int>(preview->x_for_db(-30.0)), 50));
        QTest::mouseMove(preview, QPoint(static_cast<int>(preview->x_for_db(-25.0)), 50));
        QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(static_cast<int>(preview->x_for_db(-25.0)), 50));
        VoxThresholdMeter* page_meter = test::gateway_of(*window).page().gateway_vox_meter;
        QCOMPARE(page_meter->activation_db, preview->activation_db);
        QCOMPARE(page_meter->release_db, preview->release_db);
        // Whole pixels limit the accuracy. At scale 1 the margins leave 364 of 400 px for 60 dB,
        // so a dropped fraction costs up to 0.17 dB and rounding to a tenth 0.05 more, still under
        // 0.3.
        QVERIFY(std::fabs(page_meter->activation_db + 25.0) < 0.3);
        QVERIFY(save->isActive());
        QTRY_VERIFY(!save->isActive());
        const QJsonObject record = read_json_object_setting(*temp->settings(), gateway_settings_key("K1ABC-L"));
        QCOMPARE(record.value("vox_activation_db").toDouble(), page_meter->activation_db);
    }

    void cos_line_reaches_both_selectors()
    {
        page()->setCurrentIndex(3);
        QComboBox* line = test::gateway_of(*window).page().gateway_cos_signal;
        // The page keeps the serial COS method while its text takes on the new line's name in both
        // selectors. That text is also what is saved.
        line->setCurrentIndex(line->findData("DSR"));
        QCOMPARE(page()->currentText(), QString("Serial COS - DSR"));
        QCOMPARE(popup_selector()->currentText(), QString("Serial COS - DSR"));
        QCOMPARE(window->dashboard_ui.dashboard_rx_trigger->text(), QString::fromUtf8("COS-DSR  \u25BE"));
        QCOMPARE(test::gateway_of(*window).page().gateway_cos_title->text(), QString::fromUtf8("COS \u2014 DSR"));
        QCOMPARE(read_json_object_setting(*temp->settings(), gateway_settings_key("K1ABC-L")).value("rx_mode").toString(),
                 QString("Serial COS - DSR"));
        // Restored by the next window.
        window.reset();
        // The old window is destroyed first and the temporary settings are kept, so the choice has
        // to come back from what was saved.
        window = test::make_harness_window(*services, *harness);
        QCOMPARE(test::gateway_of(*window).page().gateway_rx_mode->currentText(), QString("Serial COS - DSR"));
        QCOMPARE(test::gateway_of(*window).page().gateway_cos_signal->currentText(), QString("DSR"));
        QCOMPARE(window->dashboard_ui.dashboard_rx_method->currentText(), QString("Serial COS - DSR"));
    }

    // The optional key is the sign of a held PTT: set by a press, emptied by the accepted release.
    void manual_key_press_and_release()
    {
        QWidget* target = window->dashboard_ui.ptt_button;
        target->setFocus();
        QTest::keyPress(target, Qt::Key_Space);
        QVERIFY(window->ptt._manual_ptt_shortcut_key.has_value());
        QTest::keyPress(target, Qt::Key_Space, Qt::NoModifier, -1);
        // Built by hand because QTest::keyRelease() cannot mark an event as auto-repeat, which the
        // last argument does here. A held key produces such releases on some platforms, and acting
        // on them would chop up the transmission.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
        QApplication::sendEvent(target, &repeat);
        QVERIFY(window->ptt._manual_ptt_shortcut_key.has_value());  // auto-repeat ignored
        QTest::keyRelease(target, Qt::Key_Space);
        // A release acts once its grace has passed without a press of the key.
        QTRY_VERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
        // Shift+Space is another key.
        QTest::keyPress(target, Qt::Key_Space, Qt::ShiftModifier);
        QVERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
        QTest::keyRelease(target, Qt::Key_Space, Qt::ShiftModifier);
    }

    void editors_and_the_popup_never_key()
    {
        QLineEdit* chat = test::ChatDriver(*window).input();
        chat->setEnabled(true);  // offline the chat input is disabled; typing is what counts here
        chat->setFocus();
        QTest::keyClick(chat, Qt::Key_Space);
        QVERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
        // The space must arrive as text: besides not keying, the window may not swallow the key.
        QCOMPARE(chat->text(), QString(" "));
        QKeySequenceEdit* editor = test::gateway_of(*window).page().gateway_manual_ptt_shortcut;
        editor->setFocus();
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
        // Sets Space explicitly, so the popup check below cannot pass merely because another key
        // is bound.
        editor->setKeySequence(QKeySequence("Space"));
        window->_toggle_dashboard_rx_popup();
        QTest::keyPress(popup_selector()->cards().at(0), Qt::Key_Space);
        QVERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
    }

    void held_key_always_releases_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("focus moved to chat_input") << "chat";
        QTest::newRow("deactivation") << "deactivate";
        QTest::newRow("leaving Manual") << "method";
    }

    void held_key_always_releases()
    {
        QFETCH(QString, how);
        QWidget* target = window->dashboard_ui.ptt_button;
        target->setFocus();
        QTest::keyPress(target, Qt::Key_Space);
        QVERIFY(window->ptt._manual_ptt_shortcut_key.has_value());
        if (how == "chat") {
            // The press went to the button but the release goes to the chat input, so it has to be
            // noticed there too. QTRY allows for the release's grace.
            test::ChatDriver(*window).input()->setFocus();
            QTest::keyRelease(test::ChatDriver(*window).input(), Qt::Key_Space);
            QTRY_VERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
        } else if (how == "deactivate") {
            // No key release follows here or in the branch below, and the check at the end does
            // not wait, so the key has to drop within the call itself.
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QApplication::sendEvent(qApp, &deactivate);
        } else {
            page()->setCurrentIndex(2);
        }
        QVERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
    }
};

TARVEX_TEST_MAIN(ReceiveDetectionTest)
#include "tst_receive_detection.moc"
