// The "Link" page as a real window builds it: attributes, texts, lists, sizes and the
// panels shown at start.
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/ui/dialog_style.h"
#include "session/ui_scale.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/font_coverage.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "support/ui/gateway_driver.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

using namespace tarvex;

namespace {
// Checks the gateway page as a window builds it: which widgets exist, their classes, names, texts,
// list rows and sizes, how icons and cards are painted, and which panels show. One window is built
// for the whole run and shared by the tests, so what one test changes lasts for those after it,
// and several put their changes back. The helpers turn widgets into plain strings: one reads the
// text of a widget of whatever kind, one flattens a list into "text=data" rows, and one climbs
// from a control to the title of its card.
QString widget_text(QWidget* widget)
{
    // qobject_cast accepts derived classes too, so the label case also serves the icon labels of
    // the status boxes, and the button case the check boxes.
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    if (auto* keys = qobject_cast<QKeySequenceEdit*>(widget)) return keys->keySequence().toString();
    if (auto* selector = qobject_cast<DetectionMethodSelector*>(widget)) return selector->currentText();
    if (auto* log = qobject_cast<QPlainTextEdit*>(widget)) return log->toPlainText();
    // Frames, the tab widget and the meter have no single text and end here with a null string;
    // their table rows leave the text out.
    return QString();
}

QStringList items(const QComboBox* combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i) {
        // A row without data ends in a bare equals sign, as in "1200=", while number data turns
        // into digits, as in "1 minute=60". One comparison thus covers text, data and order.
        list << combo->itemText(i) + "=" + combo->itemData(i).toString();
    }
    return list;
}

// The title of the setting card that holds a widget.
QString card_title(QWidget* widget)
{
    // The climb starts at the widget itself and passes through unnamed holders until it meets a
    // card. A widget outside a titled card gives an empty string.
    for (QWidget* up = widget; up; up = up->parentWidget()) {
        if (up->objectName() == "GatewaySettingCard") {
            for (QLabel* label : up->findChildren<QLabel*>()) {
                if (label->objectName() == "GatewaySettingTitle") return label->text();
            }
        }
    }
    return QString();
}
}  // namespace

class GatewayPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    // Held by value, so it exists before the window is made and is still there when
    // cleanupTestCase destroys the window.
    test::HarnessWindowServices services;
    std::unique_ptr<TarvexWindow> window;

    QWidget* attribute(const QString& name) const
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        // Ties each name used in the table to its member, so that a failing row can be reported by
        // name. The differing widget types all convert to QWidget here.
        const QMap<QString, QWidget*> all = {
            {"gateway_tabs", g.gateway_tabs},
            {"gateway_com_port_card", g.gateway_com_port_card},
            {"gateway_port_combo", g.gateway_port_combo},
            {"gateway_refresh_ports", g.gateway_refresh_ports},
            {"gateway_baud_rate_card", g.gateway_baud_rate_card},
            {"gateway_baud_combo", g.gateway_baud_combo},
            {"gateway_method_card", g.gateway_method_card},
            {"gateway_method_combo", g.gateway_method_combo},
            {"gateway_method_help_text", g.gateway_method_help_text},
            {"gateway_command_format_card", g.gateway_command_format_card},
            {"gateway_cmd_mode", g.gateway_cmd_mode},
            {"gateway_cmd_mode_help", g.gateway_cmd_mode_help},
            {"gateway_cat_radio_card", g.gateway_cat_radio_card},
            {"gateway_cat_profile_label", g.gateway_cat_profile_label},
            {"gateway_cat_configure_btn", g.gateway_cat_configure_btn},
            {"gateway_on_command_card", g.gateway_on_command_card},
            {"gateway_on_cmd", g.gateway_on_cmd},
            {"gateway_off_command_card", g.gateway_off_command_card},
            {"gateway_off_cmd", g.gateway_off_cmd},
            {"gateway_cat_status_card", g.gateway_cat_status_card},
            {"gateway_cat_status", g.gateway_cat_status},
            {"gateway_cat_test_card", g.gateway_cat_test_card},
            {"gateway_cat_test_btn", g.gateway_cat_test_btn},
            {"gateway_tot_countdown", g.gateway_tot_countdown},
            {"gateway_tot", g.gateway_tot},
            {"gateway_hang", g.gateway_hang},
            {"gateway_ptt_test", g.gateway_ptt_test},
            {"gateway_test_status", g.gateway_test_status},
            {"gateway_cancel_btn", g.gateway_cancel_btn},
            {"gateway_save_btn", g.gateway_save_btn},
            {"gateway_rx_mode", g.gateway_rx_mode},
            {"gateway_rx_settings_container", g.gateway_rx_settings_container},
            {"gateway_manual_rx_panel", g.gateway_manual_rx_panel},
            {"gateway_manual_ptt_shortcut", g.gateway_manual_ptt_shortcut},
            {"gateway_manual_ptt_save_status", g.gateway_manual_ptt_save_status},
            {"gateway_vox_panel", g.gateway_vox_panel},
            {"gateway_vox_meter", g.gateway_vox_meter},
            {"gateway_vox_live_input", g.gateway_vox_live_input},
            {"gateway_vox_status", g.gateway_vox_status},
            {"gateway_vox_attack", g.gateway_vox_attack},
            {"gateway_vox_release", g.gateway_vox_release},
            {"gateway_vox_anti_trip", g.gateway_vox_anti_trip},
            {"gateway_vox_send_live", g.gateway_vox_send_live},
            {"gateway_cat_rx_panel", g.gateway_cat_rx_panel},
            {"gateway_serial_cos_panel", g.gateway_serial_cos_panel},
            {"gateway_cos_title", g.gateway_cos_title},
            {"gateway_cos_help", g.gateway_cos_help},
            {"gateway_cos_signal", g.gateway_cos_signal},
            {"gateway_cos_port", g.gateway_cos_port},
            {"gateway_cos_active_state", g.gateway_cos_active_state},
            {"gateway_cos_port_note", g.gateway_cos_port_note},
            {"gateway_rx_method_status", g.gateway_rx_method_status},
            {"gateway_rx_state_status", g.gateway_rx_state_status},
            {"gateway_log_view", g.gateway_log_view},
            {"gateway_name", g.gateway_name},
            {"gateway_callsign", g.gateway_callsign},
            {"gateway_location", g.gateway_location},
            {"gateway_description", g.gateway_description},
            {"gateway_auto_connect", g.gateway_auto_connect},
            {"gateway_auto_reconnect", g.gateway_auto_reconnect},
            {"gateway_invert", g.gateway_invert},
        };
        // A name that is not in the map gives a null pointer, which attributes() reports before it
        // uses the widget.
        return all.value(name);
    }

private slots:
    // Runs once for the whole class, not once per test, because the tests mostly read a page that
    // takes a full window to build. The settings come first, so the window starts from an empty
    // store.
    void initTestCase()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        window = test::make_harness_window(services, *harness);
    }

    void cleanupTestCase()
    {
        // The window is destroyed while the harness and the settings it was made with still exist.
        window.reset();
        harness.reset();
        temp.reset();
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("class_name");
        QTest::addColumn<QString>("object_name");
        QTest::addColumn<QString>("text");
        // A row without a text passes a null string, and the text is then not compared. A row with
        // "" passes an empty string that is not null, and the widget must then be empty.
        const auto row = [](const char* name, const char* cls, const char* object, const QString& text = QString()) {
            QTest::newRow(name) << QString(name) << QString(cls) << QString(object) << text;
        };
        row("gateway_tabs", "QTabWidget", "GatewayTabs");
        row("gateway_com_port_card", "QFrame", "GatewaySettingCard");
        row("gateway_port_combo", "QComboBox", "");
        // The button carries an icon instead of a caption, so "" is given on purpose: a caption
        // would fail this row.
        row("gateway_refresh_ports", "QPushButton", "GatewayRefreshButton", "");
        row("gateway_baud_combo", "QComboBox", "", "9600");
        row("gateway_method_combo", "QComboBox", "", "RTS - Ready To Send");
        row("gateway_method_help_text", "QLabel", "GatewayHelperText");
        row("gateway_cmd_mode", "QComboBox", "", QString::fromUtf8("HEX \u2014 Raw byte commands"));
        row("gateway_cmd_mode_help", "QLabel", "GatewayFieldHelp");
        row("gateway_cat_profile_label", "QLabel", "GatewayCATProfileLabel", "Icom ID-5100");
        row("gateway_cat_configure_btn", "QPushButton", "SecondaryButton", "Configure CAT...");
        row("gateway_on_cmd", "QLineEdit", "", "01");
        row("gateway_off_cmd", "QLineEdit", "", "00");
        row("gateway_cat_status", "QLabel", "GatewayHelperText", "Not connected");
        row("gateway_cat_test_btn", "QPushButton", "SecondaryButton", "Test CAT");
        // The countdown and the time limit are two views of one value: the 3 minutes selected in
        // the next row are the 03:00 shown here.
        row("gateway_tot_countdown", "QLabel", "GatewayTOTCountdown", QString::fromUtf8("Ready \u2022 03:00 maximum"));
        row("gateway_tot", "QComboBox", "", "3 minutes");
        row("gateway_hang", "QComboBox", "", "400 ms");  // the restore of a new identity
        // The method's button text replaces the built one at once.
        row("gateway_ptt_test", "QPushButton", "GatewayPTTTestButton", "PTT TEST\nPress and hold to transmit");
        row("gateway_test_status", "tarvex::IconLabel", "GatewayTestStatus", "Last Command\nNo command sent yet.");
        row("gateway_cancel_btn", "QPushButton", "SecondaryButton", "Cancel");
        row("gateway_save_btn", "QPushButton", "PrimaryButton", "Save Changes");
        row("gateway_rx_mode", "tarvex::DetectionMethodSelector", "", "Manual");
        row("gateway_rx_settings_container", "QFrame", "GatewayRXSettingsContainer");
        row("gateway_manual_rx_panel", "QFrame", "GatewaySettingCard");
        row("gateway_manual_ptt_shortcut", "tarvex::SingleKeySequenceEdit", "", "Space");
        row("gateway_manual_ptt_save_status", "QLabel", "GatewayHelperText", "");
        row("gateway_vox_panel", "QFrame", "GatewaySettingCard");
        // No text is given, as the meter holds levels; combo_items_and_tabs checks those.
        row("gateway_vox_meter", "tarvex::VoxThresholdMeter", "");
        row("gateway_vox_live_input", "QLabel", "PageSubtitle", "Live input: -60.0 dBFS");
        row("gateway_vox_status", "QLabel", "PageSubtitle",
            QString::fromUtf8("Monitor stopped \u2014 drag either threshold marker to adjust it."));
        row("gateway_vox_attack", "QComboBox", "", "100 ms");
        row("gateway_vox_release", "QComboBox", "", "300 ms");
        row("gateway_vox_anti_trip", "QComboBox", "", "800 ms");
        row("gateway_vox_send_live", "QCheckBox", "", "Transmit to server when VOX activates");
        row("gateway_cat_rx_panel", "QFrame", "GatewaySettingCard");
        row("gateway_serial_cos_panel", "QFrame", "GatewaySettingCard");
        row("gateway_cos_title", "QLabel", "GatewaySettingTitle", "SERIAL COS DETECTION");
        row("gateway_cos_help", "QLabel", "GatewayHelperText", "");
        row("gateway_cos_signal", "QComboBox", "", "CTS");
        // The shared port's text names the method that occupies it, here the RTS the page starts
        // with.
        row("gateway_cos_port", "QComboBox", "",
            QString::fromUtf8("Use Radio TX port \u2014 Radio TX port \u00B7 RTS in use for Radio TX"));
        row("gateway_cos_active_state", "QComboBox", "", "High");
        row("gateway_cos_port_note", "QLabel", "GatewayHelperText");
        row("gateway_rx_method_status", "tarvex::IconLabel", "GatewayTestStatus", "Detection Method\nManual");
        row("gateway_rx_state_status", "tarvex::IconLabel", "GatewayTestStatus", "RX State\nIdle");
        row("gateway_log_view", "QPlainTextEdit", "GatewayLogView", "");
        // From here on the rows are widgets kept out of sight, as
        // carriers_hidden_and_manual_panel_only checks. They still belong to the page and have to
        // hold their starting values.
        row("gateway_name", "QLineEdit", "", "Tarvex Gateway");
        row("gateway_callsign", "QLineEdit", "", "");
        row("gateway_location", "QLineEdit", "", "");
        row("gateway_description", "QLineEdit", "", "");
        row("gateway_auto_connect", "QCheckBox", "");
        row("gateway_auto_reconnect", "QCheckBox", "");
        row("gateway_invert", "QCheckBox", "");
    }

    void attributes()
    {
        QFETCH(QString, name);
        QFETCH(QString, class_name);
        QFETCH(QString, object_name);
        QFETCH(QString, text);
        QWidget* widget = attribute(name);
        QVERIFY2(widget, qPrintable(name));
        // Compares the exact class name, with the namespace for the program's own widgets. A plain
        // base class in place of the special one would fail, which a cast would not notice.
        QCOMPARE(QString(widget->metaObject()->className()), class_name);
        QCOMPARE(widget->objectName(), object_name);
        // isNull, not isEmpty: an empty text that was asked for must still be compared.
        if (!text.isNull()) {
            QCOMPARE(widget_text(widget), text);
        }
        // Every control lives on the gateway page.
        QVERIFY(window->shell_ui.pages->widget(PAGE_GATEWAY)->isAncestorOf(widget));
    }

    void page_and_cards()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        QWidget* page = window->shell_ui.pages->widget(PAGE_GATEWAY);
        QStringList titles;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            // Gathers both kinds of heading over all tabs, so the checks look for their lines
            // among them rather than at a fixed place.
            if (label->objectName() == "PageTitle" || label->objectName() == "PageSubtitle") titles << label->text();
        }
        QVERIFY(titles.contains("Link"));
        QVERIFY(titles.contains("Bridge Tarvex with a physical radio safely."));
        // The title is found by climbing from the control, so this proves that each control sits
        // in the right card, not just that the titles exist somewhere.
        QCOMPARE(card_title(g.gateway_port_combo), QString("COM PORT"));
        QCOMPARE(card_title(g.gateway_baud_combo), QString("BAUD RATE"));
        QCOMPARE(card_title(g.gateway_method_combo), QString("EXTERNAL PTT METHOD"));
        QCOMPARE(card_title(g.gateway_cmd_mode), QString("COMMAND FORMAT"));
        QCOMPARE(card_title(g.gateway_cat_profile_label), QString("CAT RADIO"));
        QCOMPARE(card_title(g.gateway_on_cmd), QString("PTT ON COMMAND"));
        QCOMPARE(card_title(g.gateway_off_cmd), QString("PTT OFF COMMAND"));
        QCOMPARE(card_title(g.gateway_cat_status), QString("CAT STATUS"));
        QCOMPARE(card_title(g.gateway_cat_test_btn), QString("CAT TEST"));
        QCOMPARE(card_title(g.gateway_tot), QString("TX TIMEOUT (TOT)"));
        QCOMPARE(card_title(g.gateway_hang), QString("HANG TIME"));
        // Only the method card has the info button.
        const QList<QPushButton*> info = page->findChildren<QPushButton*>("GatewayInfoButton");
        QCOMPARE(info.size(), 1);
        QVERIFY(g.gateway_method_card->isAncestorOf(info.first()));
        QCOMPARE(info.first()->text(), QString("i"));
        QCOMPARE(info.first()->toolTip(), QString("Explain the available PTT methods"));
        QCOMPARE(info.first()->accessibleName(), QString("PTT method help"));
        QCOMPARE(g.gateway_refresh_ports->toolTip(), QString("Refresh COM ports"));
        QCOMPARE(g.gateway_refresh_ports->accessibleName(), QString("Refresh COM ports"));
        QCOMPARE(g.gateway_tot->toolTip(), QString("Continuous transmission safety limit. Maximum 10 minutes."));
        QCOMPARE(g.gateway_manual_ptt_shortcut->toolTip(),
                 QString("Press a keyboard key or combination sent by your programmable PTT."));
        // The default CAT radio of the page.
        const QVariantMap cat = test::gateway_of(*window).page_settings().cat;
        // These values come from the page's own settings and agree with the profile label in the
        // attribute table, so the two cannot drift apart unnoticed.
        QCOMPARE(cat.value("manufacturer").toString(), QString("Icom"));
        QCOMPARE(cat.value("model").toString(), QString("ID-5100"));
        QCOMPARE(cat.value("protocol").toString(), QString("CI-V"));
        QCOMPARE(cat.value("civ_radio_address").toString(), QString("B2"));
        QCOMPARE(cat.value("civ_controller_address").toString(), QString("E0"));
        // No icon files ship: the icon labels are empty, never a path as text.
        for (QLabel* icon : page->findChildren<QLabel*>("GatewaySettingIcon")) {
            QVERIFY2(icon->text().isEmpty(), qPrintable(icon->text()));
        }
    }

    void combo_items_and_tabs()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        // The rates have no data of their own, hence the bare equals signs; the text itself is the
        // value.
        QCOMPARE(items(g.gateway_baud_combo),
                 QStringList({"1200=", "2400=", "4800=", "9600=", "19200=", "38400=", "57600=", "115200="}));
        // Left of the equals sign is what the user reads, right of it the name the rest of the
        // gateway works with. The two differ, so tests look methods up by data.
        QCOMPARE(items(g.gateway_method_combo),
                 QStringList({"RTS - Ready To Send=RTS", "DTR - Data Terminal Ready=DTR",
                              "Serial Controller (Arduino / Custom)=Serial Bytes", "CAT Command=CAT Command",
                              "Audio-Triggered Interface (VOX)=VOX"}));
        QCOMPARE(items(g.gateway_cmd_mode), QStringList({QString::fromUtf8("HEX \u2014 Raw byte commands=HEX"),
                                                          QString::fromUtf8("ASCII \u2014 Text commands=ASCII")}));
        QStringList tot;
        // The plural s is left out for 1 only, and the data is in seconds: n = 1 gives "1
        // minute=60" and n = 10 gives "10 minutes=600".
        for (int n = 1; n <= 10; ++n) tot << QString("%1 minute%2=%3").arg(n).arg(n == 1 ? "" : "s").arg(n * 60);
        QCOMPARE(items(g.gateway_tot), tot);
        // 180 seconds is the third row, the 3 minutes that the page starts with.
        QCOMPARE(g.gateway_tot->currentData().toInt(), 180);
        QCOMPARE(items(g.gateway_hang), QStringList({"OFF=0", "200 ms=200", "400 ms=400", "600 ms=600", "800 ms=800",
                                                      "1 second=1000", "2 seconds=2000", "3 seconds=3000"}));
        QStringList ms;
        // Both markers are filled by the single argument, so 300 gives "300 ms=300". The steps run
        // from 0 to 1000, eleven rows in all, and the three lists share them.
        for (int v = 0; v <= 1000; v += 100) ms << QString("%1 ms=%1").arg(v);
        for (QComboBox* combo : {g.gateway_vox_attack, g.gateway_vox_release, g.gateway_vox_anti_trip}) {
            QCOMPARE(items(combo), ms);
            QCOMPARE(combo->minimumWidth(), scaled_px(105));
        }
        QCOMPARE(g.gateway_vox_attack->toolTip(),
                 QString("Audio must remain valid for this long before RX is activated."));
        QCOMPARE(g.gateway_vox_release->toolTip(),
                 QString("Keep RX active for this long after speech falls below the threshold."));
        QVERIFY(g.gateway_vox_anti_trip->toolTip().startsWith("Block a new VOX activation"));
        QCOMPARE(items(g.gateway_cos_signal), QStringList({"CTS=CTS", "DSR=DSR", "DCD=DCD"}));
        // No ports at all: the TX list says so; COS offers only the shared port.
        QCOMPARE(items(g.gateway_port_combo), QStringList({"No COM ports found="}));
        QCOMPARE(items(g.gateway_cos_port),
                 QStringList({QString::fromUtf8("Use Radio TX port \u2014 Radio TX port \u00B7 RTS in use for Radio TX=")}));
        QCOMPARE(items(g.gateway_cos_active_state), QStringList({"High=high", "Low=low"}));
        QCOMPARE(g.gateway_tabs->count(), 3);
        QCOMPARE(g.gateway_tabs->tabText(0), QString("Radio TX Control"));
        QCOMPARE(g.gateway_tabs->tabText(1), QString("Radio RX Control"));
        // Shown as "Status & Logs": the doubled "&" is no shortcut mark.
        QCOMPARE(g.gateway_tabs->tabText(2), QString("Status && Logs"));
        // The page opens on the first tab. This relies on running before the tests that switch
        // tabs on the shared window.
        QCOMPARE(g.gateway_tabs->currentIndex(), 0);
        // The next three checks tie each caption to its content by one widget per tab; the right
        // captions over swapped pages would fail here.
        QVERIFY(g.gateway_tabs->widget(0)->isAncestorOf(g.gateway_ptt_test));
        QVERIFY(g.gateway_tabs->widget(1)->isAncestorOf(g.gateway_rx_mode));
        QVERIFY(g.gateway_tabs->widget(2)->isAncestorOf(g.gateway_log_view));
        QVERIFY(g.gateway_log_view->isReadOnly());
        // Release lies 3 dB below activation, so a level that hovers around one marker does not
        // switch back and forth.
        QCOMPARE(g.gateway_vox_meter->activation_db, -55.0);
        QCOMPARE(g.gateway_vox_meter->release_db, -58.0);
    }

    void carriers_hidden_and_manual_panel_only()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        // The window is really shown, because isVisible is false for everything in a window that
        // is not. The RX tab is made current so that its panels could be seen.
        window->show();
        window->_select_page(PAGE_GATEWAY);
        g.gateway_tabs->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The list type is spelled out because the pointers are of different classes, and no
        // common type would be deduced from them.
        for (QWidget* carrier : std::initializer_list<QWidget*>{
                 g.gateway_name, g.gateway_callsign, g.gateway_location, g.gateway_description, g.gateway_auto_connect,
                 g.gateway_auto_reconnect, g.gateway_invert, g.gateway_vox_send_live}) {
            // isHidden proves that the widget itself was hidden; isVisible adds that nothing has
            // brought it on screen with the page.
            QVERIFY(carrier->isHidden());
            QVERIFY(!carrier->isVisible());
        }
        QVERIFY(!g.gateway_vox_send_live->isChecked());
        // Exactly one of the four detection panels is open at a time; with Manual as the starting
        // method it is this one.
        QVERIFY(!g.gateway_manual_rx_panel->isHidden());
        QVERIFY(g.gateway_vox_panel->isHidden());
        QVERIFY(g.gateway_cat_rx_panel->isHidden());
        QVERIFY(g.gateway_serial_cos_panel->isHidden());

        // Showing a COS method: its panel and texts, the signal set silently.
        QSignalSpy signal_changes(g.gateway_cos_signal, &QComboBox::currentTextChanged);
        test::gateway_of(*window).show_rx_detection_for("Serial COS - DCD");
        QVERIFY(g.gateway_manual_rx_panel->isHidden());
        QVERIFY(!g.gateway_serial_cos_panel->isHidden());
        // The title is put together from the signal name: the method text has a plain hyphen, the
        // title a dash. The status box below shortens the same method to COS-DCD.
        QCOMPARE(g.gateway_cos_title->text(), QString::fromUtf8("COS \u2014 DCD"));
        QCOMPARE(g.gateway_cos_help->text(), QString("Tarvex monitors the serial DCD line. When the radio asserts this "
                                                     "signal, Tarvex treats the radio receiver as active."));
        QCOMPARE(g.gateway_cos_signal->currentText(), QString("DCD"));
        QCOMPARE(signal_changes.size(), 0);
        QCOMPARE(g.gateway_rx_method_status->text(), QString("Detection Method\nCOS-DCD"));
        test::gateway_of(*window).show_rx_detection_for("CAT Busy");
        QVERIFY(!g.gateway_cat_rx_panel->isHidden());
        QVERIFY(g.gateway_serial_cos_panel->isHidden());
        QCOMPARE(g.gateway_rx_method_status->text(), QString("Detection Method\nCAT"));
        // No argument: the page selector's value.
        test::gateway_of(*window).show_rx_detection_for();
        QVERIFY(!g.gateway_manual_rx_panel->isHidden());
        QVERIFY(g.gateway_cat_rx_panel->isHidden());
        QCOMPARE(g.gateway_rx_state_status->text(), QString("RX State\nIdle"));
        // Hidden again, so that later tests meet the window in the state in which it was built.
        window->hide();
    }

    void key_editor_keeps_one_combination()
    {
        QKeySequenceEdit* edit = test::gateway_of(*window).page().gateway_manual_ptt_shortcut;
        // Watches when the editor calls a recording finished. The counts below are read straight
        // after the key events, so the end may not wait for a timer.
        QSignalSpy finished(edit, &QKeySequenceEdit::editingFinished);
        QTest::keyPress(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyRelease(edit, Qt::Key_A, Qt::ControlModifier);
        // count() is the number of key combinations in the sequence. Ctrl+A is one combination,
        // although two keys are held.
        QCOMPARE(edit->keySequence().count(), 1);
        QCOMPARE(edit->keySequence().toString(), QString("Ctrl+A"));
        QCOMPARE(finished.size(), 1);
        // The next press starts a new recording; "Ctrl+A, B" is never held.
        QTest::keyPress(edit, Qt::Key_B);
        QTest::keyRelease(edit, Qt::Key_B);
        QCOMPARE(edit->keySequence().count(), 1);
        QCOMPARE(edit->keySequence().toString(), QString("B"));
        QCOMPARE(finished.size(), 2);
        // A modifier alone records nothing yet.
        QTest::keyPress(edit, Qt::Key_Shift);
        // F5 arrives with the Shift modifier set, and the pair is taken as one combination,
        // Shift+F5. The lone Shift before it must not have used up the recording.
        QTest::keyPress(edit, Qt::Key_F5, Qt::ShiftModifier);
        QCOMPARE(edit->keySequence().toString(), QString("Shift+F5"));
        // Puts back the shortcut the page started with, since the editor is shared with the tests
        // that follow.
        edit->setKeySequence(QKeySequence("Space"));
    }

    // Sizes are compared through scaled_px instead of bare pixel numbers, so the test holds at
    // whatever scale the interface runs. Equal minimum and maximum sizes mean that a widget is
    // fixed.
    void fixed_sizes_are_scaled()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        QWidget* page = window->shell_ui.pages->widget(PAGE_GATEWAY);
        QCOMPARE(g.gateway_refresh_ports->minimumSize(), QSize(scaled_px(42), scaled_px(42)));
        QCOMPARE(g.gateway_refresh_ports->maximumSize(), QSize(scaled_px(42), scaled_px(42)));
        for (QLabel* icon : page->findChildren<QLabel*>("GatewaySettingIcon")) {
            QCOMPARE(icon->maximumSize(), QSize(scaled_px(42), scaled_px(42)));
            QCOMPARE(icon->minimumSize(), QSize(scaled_px(42), scaled_px(42)));
        }
        // Nine icons for the nine setting cards that icons_are_painted_data lists by title, and
        // three header icons for its last three rows. A new card with an icon changes this count
        // and needs a row there too.
        QCOMPARE(page->findChildren<QLabel*>("GatewaySettingIcon").size(), 9);
        const QList<QLabel*> headers = page->findChildren<QLabel*>("GatewayHeaderIcon");
        QCOMPARE(headers.size(), 3);
        for (QLabel* header : headers) {
            QCOMPARE(header->maximumSize(), QSize(scaled_px(46), scaled_px(46)));
        }
        QCOMPARE(page->findChild<QPushButton*>("GatewayInfoButton")->maximumSize(), QSize(scaled_px(23), scaled_px(23)));
        QVERIFY(g.gateway_method_combo->minimumHeight() >= scaled_px(38));  // the window sheet may add its border
        QVERIFY(g.gateway_tot->minimumHeight() >= scaled_px(38));  // the window sheet may add its border
        QCOMPARE(g.gateway_tot->maximumWidth(), scaled_px(220));
        QVERIFY(g.gateway_hang->minimumHeight() >= scaled_px(38));  // the window sheet may add its border
        QCOMPARE(g.gateway_hang->maximumWidth(), scaled_px(220));
        QCOMPARE(g.gateway_ptt_test->minimumHeight(), scaled_px(88));
        QCOMPARE(g.gateway_test_status->minimumHeight(), scaled_px(70));
        QCOMPARE(g.gateway_rx_method_status->minimumHeight(), scaled_px(70));
        QCOMPARE(g.gateway_rx_state_status->minimumHeight(), scaled_px(70));
        QCOMPARE(g.gateway_rx_mode->minimumWidth(), scaled_px(560));
        // QWIDGETSIZE_MAX is Qt's value for no upper limit: the selector has a least width but may
        // grow with the page.
        QCOMPARE(g.gateway_rx_mode->maximumWidth(), QWIDGETSIZE_MAX);
        QCOMPARE(g.gateway_vox_meter->minimumHeight(), scaled_px(112));
        const QMargins card = g.gateway_com_port_card->layout()->contentsMargins();
        // The order is left, top, right, bottom. Cards keep 14 at the sides and 12 above and
        // below; the RX panels keep 2 more on each side.
        QCOMPARE(card, QMargins(scaled_px(14), scaled_px(12), scaled_px(14), scaled_px(12)));
        const QMargins panel = g.gateway_vox_panel->layout()->contentsMargins();
        QCOMPARE(panel, QMargins(scaled_px(16), scaled_px(14), scaled_px(16), scaled_px(14)));
    }

    // Card, header and button icons are painted by the program: no symbol character that a
    // desktop font may lack and draw as an empty box.
    void icons_are_painted_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("kind");
        QTest::newRow("com port") << "COM PORT" << "com-port";
        QTest::newRow("baud rate") << "BAUD RATE" << "baud-rate";
        QTest::newRow("method") << "EXTERNAL PTT METHOD" << "external-ptt-method";
        QTest::newRow("command format") << "COMMAND FORMAT" << "command-format";
        // The CAT card shares its picture with the command format card, so the kinds are not
        // unique and a card has to be found by its title.
        QTest::newRow("cat radio") << "CAT RADIO" << "command-format";
        QTest::newRow("ptt on") << "PTT ON COMMAND" << "ptt-on";
        QTest::newRow("ptt off") << "PTT OFF COMMAND" << "ptt-off";
        QTest::newRow("tot") << "TX TIMEOUT (TOT)" << "tx-timeout";
        QTest::newRow("hang") << "HANG TIME" << "hang-time";
        QTest::newRow("manual test header") << "Manual Test" << "manual-test";
        QTest::newRow("rx detection header") << "Radio RX Detection" << "rx-detection";
        QTest::newRow("rx status header") << "RX Status" << "rx-status";
    }

    void icons_are_painted()
    {
        QFETCH(QString, title);
        QFETCH(QString, kind);
        QWidget* page = window->shell_ui.pages->widget(PAGE_GATEWAY);
        QLabel* icon = nullptr;
        // Goes through all labels with the wanted title and takes one of two ways to the icon: up
        // to the enclosing card for a setting title, or across to a sibling for a header title.
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text() != title) continue;
            if (label->objectName() == "GatewaySettingTitle") {
                // The loop ends at the first card that yields an icon, so an outer frame cannot
                // replace it.
                for (QWidget* up = label; up && !icon; up = up->parentWidget()) {
                    if (up->objectName() == "GatewaySettingCard") icon = up->findChild<QLabel*>("GatewaySettingIcon");
                }
            } else if (label->objectName() == "GatewayCardTitle") {
                // Only direct children of the title's own holder are searched, so the icon of
                // another header deeper in the page cannot be picked by mistake.
                icon = label->parentWidget()->findChild<QLabel*>("GatewayHeaderIcon", Qt::FindDirectChildrenOnly);
            }
        }
        QVERIFY2(icon, qPrintable(title));
        QVERIFY2(icon->text().isEmpty(), qPrintable(icon->text()));
        // The painted picture cannot tell what it stands for, so its kind is read from a property
        // set along with it.
        QCOMPARE(icon->property("symbolIcon").toString(), kind);
        const QImage picture = icon->pixmap().toImage();
        QVERIFY(!picture.isNull());
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // Counts the pixels that are more than half opaque; the faint edges left by
                // smoothing are not counted.
                inked += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        // Strokes, not an empty square and not a filled one.
        const int area = picture.width() * picture.height();
        // A picture of 42 by 42 has 1764 pixels, so between 45 and 881 of them must be inked. An
        // empty picture has 0 and a filled one 1764, and both fail.
        QVERIFY2(inked > area / 40 && inked < area / 2, qPrintable(QString("%1 of %2").arg(inked).arg(area)));
    }

    void button_marks_are_painted()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        // The buttons are held by their common base class, so one loop can check the property and
        // the icon of all four.
        const std::pair<QAbstractButton*, const char*> marks[] = {
            {g.gateway_refresh_ports, "refresh"},
            {g.gateway_cancel_btn, "cancel"},
            {g.gateway_save_btn, "save"},
            {g.gateway_ptt_test, "ptt-test"},
        };
        for (const auto& [button, kind] : marks) {
            QCOMPARE(button->property("symbolIcon").toString(), QString(kind));
            QVERIFY(!button->icon().isNull());
        }
        QCOMPARE(g.gateway_test_status->icon_kind(), QString("info"));
        QCOMPARE(g.gateway_rx_method_status->icon_kind(), QString("info"));
        QCOMPARE(g.gateway_rx_state_status->icon_kind(), QString("dot"));
        // The painted mark has a room of its own: both text lines start after it.
        for (IconLabel* label : {g.gateway_test_status, g.gateway_rx_method_status, g.gateway_rx_state_status}) {
            // The mark must end left of where the text area starts. As the whole text area is
            // moved, the second line is indented like the first and does not run under the mark.
            QVERIFY(label->icon_rect().right() < label->contentsRect().left());
            QVERIFY(label->icon_rect().left() >= 0);
        }
    }

    // Whatever method is chosen, every text of every tab draws in each desktop family alone.
    void no_text_needs_a_fallback_font_data()
    {
        QTest::addColumn<QString>("tx_method");
        QTest::addColumn<QString>("rx_method");
        // Each row pairs a transmit method with a detection method, so that the cards and panels
        // with texts of their own all get a turn.
        QTest::newRow("RTS, manual") << "RTS" << "Manual";
        QTest::newRow("serial bytes, VOX") << "Serial Bytes" << "VOX";
        QTest::newRow("CAT, CAT busy") << "CAT Command" << "CAT Busy";
        QTest::newRow("VOX, serial COS") << "VOX" << "Serial COS - DCD";
    }

    void no_text_needs_a_fallback_font()
    {
        QFETCH(QString, tx_method);
        QFETCH(QString, rx_method);
        for (const QString& family : test::desktop_families()) {
            // Checked first, because Qt quietly uses another font for a family that is missing,
            // and the glyph check would then say nothing about the family it names.
            QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + " is not installed"));
        }
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        g.gateway_method_combo->setCurrentIndex(g.gateway_method_combo->findData(tx_method));
        test::gateway_of(*window).show_rx_detection_for(rx_method);
        QWidget* page = window->shell_ui.pages->widget(PAGE_GATEWAY);
        QStringList faults;
        // Faults are gathered over all tabs before any check, so one run lists them all.
        for (int tab = 0; tab < g.gateway_tabs->count(); ++tab) {
            g.gateway_tabs->setCurrentIndex(tab);
            faults << test::texts_missing_glyphs(page);
        }
        // The method, the tab and the panel are put back before the check below: a failing
        // QVERIFY2 leaves the function at once and would skip the way back.
        g.gateway_tabs->setCurrentIndex(0);
        g.gateway_method_combo->setCurrentIndex(0);
        test::gateway_of(*window).show_rx_detection_for("Manual");
        // The whole page is searched once per tab, so the same text can be reported several times.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void empty_help_lines_are_hidden()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        QVERIFY(g.gateway_manual_ptt_save_status->isHidden());
        // An empty text hides the line, so it takes up no room in the card. The helper is called
        // directly, because the page itself fills this line as soon as a COS method is shown.
        set_gateway_help_text(g.gateway_cos_help, QString());
        QVERIFY(g.gateway_cos_help->isHidden());
        test::gateway_of(*window).cancel_manual_ptt_shortcut();
        // The same label was hidden while empty and shows up now that it has something to say;
        // hiding is not for good.
        QVERIFY(!g.gateway_manual_ptt_save_status->isHidden());
        QVERIFY(g.gateway_manual_ptt_save_status->text().startsWith("Cancelled"));
        test::gateway_of(*window).show_rx_detection_for("Serial COS - CTS");
        QVERIFY(!g.gateway_cos_help->isHidden());
        // Back to the starting panel, as the window is shared.
        test::gateway_of(*window).show_rx_detection_for("Manual");
    }

    // Under the desktop's sheet every bare widget is page grey; the holders inside a card
    // must let the card's white through, and the cards keep their own height in a tall window.
    void cards_show_no_grey_boxes()
    {
        // The sheet belongs to the application, not to this window, so the old one is kept and put
        // back at the end.
        const QString saved = qApp->styleSheet();
        qApp->setStyleSheet(dialog_style_sheet());
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        // Taller than the page needs, so that cards which stretch to fill the spare height would
        // be caught by the height check below.
        window->resize(1400, 1200);
        window->show();
        window->_select_page(PAGE_GATEWAY);
        g.gateway_tabs->setCurrentIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Lets the pending layout and style events run, so that the grabbed picture shows the
        // final state.
        QCoreApplication::processEvents();
        QFrame* card = g.gateway_com_port_card;
        const QImage picture = card->grab().toImage();
        // The reference point lies within the card's top margin, which is 12 scaled pixels deep,
        // so no child widget covers it.
        const QColor card_white = picture.pixelColor(card->width() / 2, scaled_px(6));
        // The gap between the port list and the refresh button belongs to the holder.
        const QPoint gap = g.gateway_port_combo->mapTo(card, QPoint(g.gateway_port_combo->width() + scaled_px(4),
                                                                     g.gateway_port_combo->height() / 2));
        const QColor holder = picture.pixelColor(gap * picture.devicePixelRatio());
        QCOMPARE(holder.name(), card_white.name());
        // RTS needs no baud rate: only that card is greyed, the titles of the others are not.
        QVERIFY(g.gateway_com_port_card->isEnabled());
        // The page's method is RTS again at this point, because the font test before this one set
        // the method list back to its first row.
        QVERIFY(!g.gateway_baud_rate_card->isEnabled());
        // Measures how strongly a title is drawn: the brightness of its darkest pixel, from 0 for
        // black to 255 for white. A greyed title has a higher value than a live one.
        const auto title_ink = [](QFrame* setting_card) {
            QLabel* title = setting_card->findChild<QLabel*>("GatewaySettingTitle");
            const QImage image = setting_card->grab().toImage();
            // The label's place and size are scaled by the picture's pixel ratio, as the grabbed
            // picture is measured in device pixels and the widget is not.
            const QRect area(title->mapTo(setting_card, QPoint(0, 0)) * image.devicePixelRatio(),
                             title->size() * image.devicePixelRatio());
            int darkest = 255;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) darkest = std::min(darkest, image.pixelColor(x, y).value());
            }
            return darkest;
        };
        // The live title must be darker by more than 40 steps. With 30 against 80 it passes, as 70
        // is below 80; with 30 against 60 it does not.
        QVERIFY2(title_ink(g.gateway_com_port_card) + 40 < title_ink(g.gateway_baud_rate_card),
                 qPrintable(QString("%1 vs %2").arg(title_ink(g.gateway_com_port_card)).arg(title_ink(g.gateway_baud_rate_card))));
        for (QFrame* shown : {g.gateway_com_port_card, g.gateway_method_card}) {
            // Two pixels are allowed for rounding; a card stretched by the tall window would be
            // far beyond that.
            QVERIFY2(shown->height() <= shown->sizeHint().height() + 2,
                     qPrintable(QString("%1 > %2").arg(shown->height()).arg(shown->sizeHint().height())));
        }
        window->hide();
        qApp->setStyleSheet(saved);
    }

    // An empty log shows a placeholder that tells what will appear there. Being no ordinary
    // content, the placeholder is checked for missing characters by itself, once for each desktop
    // family.
    void log_view_says_what_it_will_show()
    {
        QPlainTextEdit* log = test::gateway_of(*window).page().gateway_log_view;
        QVERIFY(log->toPlainText().isEmpty());
        QVERIFY(log->placeholderText().startsWith("Gateway events appear here"));
        QVERIFY(test::texts_missing_glyphs(log).isEmpty());
        for (const QString& family : test::desktop_families()) {
            QVERIFY(test::missing_characters(log->placeholderText(), family).isEmpty());
        }
    }

    void copy_log_copies_the_view()
    {
        // The tags are there to prove that text is copied as it stands: the view takes them as
        // plain characters, and the clipboard must return them unchanged, with the line break.
        test::gateway_of(*window).page().gateway_log_view->setPlainText("first line\nsecond <b>line</b>");
        test::gateway_of(*window).page().gateway_copy_log_btn->click();
        QCOMPARE(QApplication::clipboard()->text(), QString("first line\nsecond <b>line</b>"));
        // Empties the shared log view, so the two test lines do not stay behind in the window.
        test::gateway_of(*window).page().gateway_log_view->clear();
    }
};

// Test functions run in the order in which the class declares them. As they share a window, moving
// one can change the state that others start from.
TARVEX_TEST_MAIN(GatewayPageTest)
#include "tst_gateway_page.moc"
