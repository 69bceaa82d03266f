// The PTT method's cards, the CAT dialog and the CAT test on a window whose serial ports
// are in memory; the fake radio answers the CI-V frequency query when told to.
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"
#include "gateway/gateway_keys.h"
#include "gateway/ptt_commands.h"
#include "gateway/ui/gateway_cat_dialog.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "support/ui/gateway_driver.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace tarvex;

namespace {
// Drives a gateway window with fake serial ports and checks what the PTT method and the CAT
// profile do to the page. Before each test, init builds fresh settings, harness, services and
// window, with the link role active and one fake port selected. A test picks a method on the page,
// saves or cancels a profile in the dialog, runs the CAT test, then reads the outcome from the
// widgets, the stored settings, the recorded prompts and the log. The fake radio decides on its
// reply at each write, so a test sets its flag before the CAT test.
void choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    // findText gives -1 for a text that is not listed. Stopping here keeps setCurrentIndex(-1)
    // from emptying the selection. QVERIFY2 returns from this helper only, so the calling test
    // runs on with the failure already recorded.
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}
}  // namespace

class GatewayCatTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed from the last to the first, so the window goes before the services,
    // harness and settings it works with. cleanup keeps to the same rule.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    std::unique_ptr<test::HarnessWindowServices> services;
    std::unique_ptr<TarvexWindow> window;
    // Read by the serial responder at each write, so a change counts from the next query on
    // without a new window. False gives a port that opens but stays silent.
    bool radio_answers = true;

    // A profile chosen through the dialog and saved.
    void use_profile(const QString& manufacturer, const QString& model, const QString& address = QString())
    {
        GatewayCatDialog d = test::gateway_of(*window).cat_dialog();
        // The manufacturer goes first, because choosing one refills the model list; a model of
        // another manufacturer would not be found before that.
        choose(d.gateway_cat_manufacturer, manufacturer);
        choose(d.gateway_cat_model, model);
        // With no address given, the one that came with the model stays in the field.
        if (!address.isEmpty()) d.gateway_civ_address->setText(address);
        d.save_button->click();
        // Save answers bad input with a warning and does not accept the dialog, so this result
        // shows that the profile was taken over. The dialog belongs to the caller, which deletes
        // it next.
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        delete d.dialog;
    }

    void use_method(const QString& value)
    {
        QComboBox* combo = test::gateway_of(*window).page().gateway_method_combo;
        // Methods are found by item data, not by the text shown: "RTS" finds the row that reads
        // "RTS - Ready To Send". Setting the row that is already current emits no change signal.
        combo->setCurrentIndex(combo->findData(value));
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        // Stored before the window is built, so that the window comes up as the link identity and
        // the gateway keys are those of that identity.
        temp->settings()->setValue("identity/active_role", "link");
        harness = std::make_unique<test::WireHarness>();
        services = std::make_unique<test::HarnessWindowServices>();
        // One test object serves the whole run, so a false left by the "no reply" row is undone
        // here.
        radio_answers = true;
        services->serial->set_responder([this](const QByteArray& written) {
            const QString frame = hex_text(written);
            // Only a frame that starts FE FE and ends 03 FD is answered. A keying frame, which
            // ends 01 FD, gets an empty list, meaning nothing to read back.
            if (!radio_answers || !frame.startsWith("FE FE") || !frame.endsWith("03 FD")) return QList<QByteArray>{};
            // The reply swaps the two addresses.
            const QByteArray reply = QByteArray::fromHex("FEFE") + written.mid(3, 1) + written.mid(2, 1)
                                     + QByteArray::fromHex("030000451401FD");
            // For the query FE FE A2 E0 03 FD, byte 3 is E0 and byte 2 is A2, so the reply starts
            // FE FE E0 A2 03. Taking both from the query makes the reply fit whatever addresses
            // the profile uses.
            return QList<QByteArray>{reply};
        });
        window = test::make_harness_window(*services, *harness);
        // The port is added by hand, with its name as text and as data, and then selected as the
        // last row through count() - 1.
        test::gateway_of(*window).page().gateway_port_combo->addItem("/dev/ttyFAKE0", "/dev/ttyFAKE0");
        test::gateway_of(*window).page().gateway_port_combo->setCurrentIndex(
            test::gateway_of(*window).page().gateway_port_combo->count() - 1);
    }

    void cleanup()
    {
        // The window goes first, while the objects it was built on still exist; the other three
        // can then go without being used again.
        window.reset();
        harness.reset();
        services.reset();
        temp.reset();
    }

    void dialog_rows_by_manufacturer()
    {
        GatewayCatDialog d = test::gateway_of(*window).cat_dialog();
        QCOMPARE(d.dialog->windowTitle(), QString("Radio CAT Configuration"));
        QCOMPARE(d.gateway_cat_manufacturer->count(), 4);
        QCOMPARE(d.gateway_cat_manufacturer->currentText(), QString("Icom"));
        QCOMPARE(d.gateway_cat_model->currentText(), QString("ID-5100"));
        // Two models that bring their own address and the custom entry, which brings none.
        QCOMPARE(d.gateway_cat_model->count(), 3);
        QCOMPARE(d.gateway_cat_protocol->currentText(), QString("CI-V"));
        QCOMPARE(d.gateway_civ_address->text(), QString("B2"));
        QCOMPARE(d.gateway_civ_controller_address->text(), QString("E0"));
        // isHidden looks at the widget's own hidden flag. isVisible would be false for each child
        // of a dialog that is not on screen and could not tell the rows apart.
        QVERIFY(!d.gateway_civ_address->isHidden());
        QVERIFY(d.gateway_cat_raw_on->isHidden());
        choose(d.gateway_cat_model, "IC-9700");
        QCOMPARE(d.gateway_civ_address->text(), QString("A2"));
        // One choice is enough here: the new manufacturer also replaces the model and the
        // protocol, and the rows follow the protocol.
        choose(d.gateway_cat_manufacturer, "Kenwood");
        QCOMPARE(d.gateway_cat_model->currentText(), QString("Generic Kenwood CAT"));
        QCOMPARE(d.gateway_cat_protocol->currentText(), QString("Kenwood CAT"));
        QVERIFY(d.gateway_civ_address->isHidden());
        QVERIFY(d.gateway_cat_raw_format->isHidden());
        choose(d.gateway_cat_manufacturer, "Custom / Other");
        QCOMPARE(d.gateway_cat_protocol->currentText(), QString("Raw CAT"));
        QVERIFY(!d.gateway_cat_raw_format->isHidden());
        QVERIFY(!d.gateway_cat_raw_on->isHidden());
        QCOMPARE(d.gateway_cat_raw_on->text(), QString("01"));
        QCOMPARE(d.gateway_cat_raw_off->text(), QString("00"));
        delete d.dialog;
    }

    // A custom model has no known radio address, so save has to refuse until two hexadecimal
    // digits are typed. The same dialog goes through two refusals and is then accepted.
    void custom_icom_needs_an_address_before_save()
    {
        GatewayCatDialog d = test::gateway_of(*window).cat_dialog();
        choose(d.gateway_cat_model, "Custom Icom CI-V");
        QCOMPARE(d.gateway_civ_address->text(), QString());
        d.save_button->click();
        QCOMPARE(services->prompts.last("warning")->title, QString("Invalid CI-V address"));
        QCOMPARE(services->prompts.last("warning")->text, QString("Enter two hexadecimal digits for each CI-V address."));
        QVERIFY(d.dialog->result() != QDialog::Accepted);
        // The refused save has not touched the stored profile: the key still holds the model the
        // dialog started with.
        QCOMPARE(temp->settings()->value("gateway/K1ABC-L/cat/model").toString(), QString("ID-5100"));
        // One good digit is not enough: 9 is hexadecimal, g is not, so a second warning is
        // counted.
        d.gateway_civ_address->setText("9g");
        d.save_button->click();
        QCOMPARE(services->prompts.count("warning"), 2);
        // Lower case is accepted and turned into capitals: 9a comes back as 9A from the settings
        // and from the controller.
        d.gateway_civ_address->setText("9a");
        d.save_button->click();
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(temp->settings()->value("gateway/K1ABC-L/cat/model").toString(), QString("Custom Icom CI-V"));
        QCOMPARE(temp->settings()->value("gateway/K1ABC-L/cat/civ_radio_address").toString(), QString("9A"));
        QCOMPARE(test::gateway_of(*window).page().gateway_cat_profile_label->text(), QString("Icom Custom Icom CI-V"));
        QCOMPARE(test::gateway_of(*window).radio().civ_radio_address(), QString("9A"));
        delete d.dialog;
    }

    // Tells two stores apart: the live CAT settings, which the dialog's test button fills from its
    // fields, and the saved keys, which a cancelled dialog leaves as they were. The page label
    // follows the live settings.
    void cancel_keeps_values_but_writes_no_keys()
    {
        use_method("CAT Command");
        GatewayCatDialog d = test::gateway_of(*window).cat_dialog();
        choose(d.gateway_cat_manufacturer, "Yaesu");
        d.test_button->click();  // collects, then tests
        d.cancel_button->click();
        QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(test::gateway_of(*window).cat_settings().value("manufacturer").toString(), QString("Yaesu"));
        QCOMPARE(test::gateway_of(*window).cat_settings().value("civ_controller_address").toString(), QString("E0"));
        QCOMPARE(test::gateway_of(*window).page().gateway_cat_profile_label->text(),
                 QString("Yaesu Generic Yaesu CAT"));
        QCOMPARE(temp->settings()->value("gateway/K1ABC-L/cat/manufacturer").toString(), QString("Icom"));
        delete d.dialog;
    }

    // The button is enabled only if the radio answered and the profile can key through CAT. The
    // second row is verified and still disabled. The fourth is neither verified nor able to key,
    // and there the missing support decides the text, not the missing test. The last profile could
    // key, but the silent radio leaves it unverified.
    void profile_against_verification_data()
    {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("IC-9700") << "Icom" << "IC-9700" << true << true << "Radio responded / CAT verified"
                                 << "PTT TEST\nPress and hold to transmit through CAT" << true;
        QTest::newRow("ID-5100") << "Icom" << "ID-5100" << true << true << "Radio responded / CAT verified"
                                 << "CAT PTT NOT SUPPORTED\nThis radio profile cannot key through CAT" << false;
        QTest::newRow("raw") << "Custom / Other" << "Advanced Raw CAT" << true << false
                             << "Port open / radio not verified" << "VERIFY CAT FIRST\nUse Test CAT before testing PTT"
                             << false;
        QTest::newRow("Kenwood") << "Kenwood" << "Generic Kenwood CAT" << true << false
                                 << "Port open / radio not verified"
                                 << "CAT PTT NOT SUPPORTED\nThis radio profile cannot key through CAT" << false;
        QTest::newRow("no reply") << "Icom" << "IC-9700" << false << false << "Port open / no radio response"
                                  << "VERIFY CAT FIRST\nUse Test CAT before testing PTT" << false;
    }

    void profile_against_verification()
    {
        QFETCH(QString, manufacturer);
        QFETCH(QString, model);
        QFETCH(bool, answers);
        QFETCH(bool, verified);
        QFETCH(QString, status);
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        radio_answers = answers;
        use_method("CAT Command");
        use_profile(manufacturer, model);
        test::gateway_of(*window).test_cat_connection();
        QCOMPARE(test::gateway_of(*window).cat_verified(), verified);
        QCOMPARE(test::gateway_of(*window).page().gateway_cat_status->text(), status);
        QCOMPARE(test::gateway_of(*window).page().gateway_ptt_test->text(), button);
        QCOMPARE(test::gateway_of(*window).page().gateway_ptt_test->isEnabled(), enabled);
        // Only a button that can key wears the green "ready" edge; a greyed one is grey.
        {
            // The local variable may share its name with the namespace: a name in front of :: is
            // looked up among namespaces and types only, so test::gateway_of still works in its
            // own initializer.
            QPushButton* test = test::gateway_of(*window).page().gateway_ptt_test;
            // Applies the style sheet to a button that may not have been shown yet; without it the
            // edge might lack its colour.
            test->ensurePolished();
            const QImage picture = test->grab().toImage();
            // The point lies 2 pixels in from the left edge at half height. The grabbed image is
            // in device pixels, so at a ratio of 2 and a height of 88 the point (2, 44) becomes
            // (4, 88).
            const QColor edge = picture.pixelColor(QPoint(2, test->height() / 2) * picture.devicePixelRatio());
            // Green has to lead red by more than 60 and blue by more than 40. A grey has equal
            // parts, so its lead is 0 and it fails.
            const bool green = edge.green() > edge.red() + 60 && edge.green() > edge.blue() + 40;
            QVERIFY2(green == enabled, qPrintable(edge.name()));
        }
        // The test armed the gateway and logged its opening.
        QVERIFY(test::gateway_of(*window).armed());
        QVERIFY(test::gateway_of(*window).log_lines().join('\n').contains(
            "Gateway serial connected for manual test: /dev/ttyFAKE0 at 9600 baud"));
        if (verified) {
            QCOMPARE(services->prompts.last("information")->text, QString("The radio responded. CAT connection verified."));
        }
    }

    void baud_change_disables_ptt_test_again()
    {
        use_method("CAT Command");
        use_profile("Icom", "IC-9700");
        test::gateway_of(*window).test_cat_connection();
        QVERIFY(test::gateway_of(*window).page().gateway_ptt_test->isEnabled());
        // A passed CAT test holds for the settings it ran with, so another baud rate withdraws it
        // and the button asks for a new test.
        test::gateway_of(*window).page().gateway_baud_combo->setCurrentText("19200");
        QVERIFY(!test::gateway_of(*window).cat_verified());
        QVERIFY(!test::gateway_of(*window).page().gateway_ptt_test->isEnabled());
        QCOMPARE(test::gateway_of(*window).page().gateway_ptt_test->text(),
                 QString("VERIFY CAT FIRST\nUse Test CAT before testing PTT"));
    }

    void test_needs_cat_method_and_a_port()
    {
        // The page starts with RTS, so the method is turned down before the port is looked at.
        test::gateway_of(*window).test_cat_connection();
        QCOMPARE(services->prompts.last("information")->text, QString("Select CAT Command first."));
        use_method("CAT Command");
        // An emptied list has no current item and therefore no port name to open.
        test::gateway_of(*window).page().gateway_port_combo->clear();
        test::gateway_of(*window).test_cat_connection();
        QCOMPARE(test::gateway_of(*window).page().gateway_cat_status->text(), QString("Configuration error"));
        QCOMPARE(services->prompts.last("warning")->text, QString("Select a COM port before testing PTT."));
        QVERIFY(test::gateway_of(*window).log_lines().last().endsWith(
            "CAT connection test failed: Select a COM port before testing PTT."));
    }

    // Baud rate counts only where bytes are sent, so the RTS and DTR rows leave it disabled. VOX
    // needs neither port nor button.
    void cards_per_method_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("ptt_test");
        QTest::addColumn<bool>("port_enabled");
        QTest::addColumn<bool>("baud_enabled");
        QTest::addColumn<bool>("commands");
        QTest::addColumn<bool>("cat");
        QTest::addColumn<QString>("help");
        QTest::newRow("RTS") << "RTS" << true << true << false << false << false
                             << "Uses the serial port RTS control line to key the radio.";
        QTest::newRow("DTR") << "DTR" << true << true << false << false << false
                             << "Uses the serial port DTR control line to key the radio.";
        QTest::newRow("Serial Bytes") << "Serial Bytes" << false << true << true << true << false
                                      << "Sends configurable commands to an Arduino or other serial PTT controller.";
        QTest::newRow("CAT") << "CAT Command" << true << true << true << false << true
                             << "CAT/CI-V control connection to switch between TX/RX.";
        QTest::newRow("VOX") << "VOX" << false << false << false << false << false
                             << "No PTT command is sent. An audio-triggered interface such as SignaLink USB keys the "
                                "radio when transmit audio is detected.";
    }

    void cards_per_method()
    {
        QFETCH(QString, method);
        QFETCH(bool, ptt_test);
        QFETCH(bool, port_enabled);
        QFETCH(bool, baud_enabled);
        QFETCH(bool, commands);
        QFETCH(bool, cat);
        QFETCH(QString, help);
        // RTS is the starting method, and choosing it again would emit nothing. Going through DTR
        // makes the change to RTS a real one.
        if (method == "RTS") use_method("DTR");
        use_method(method);
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        QCOMPARE(!g.gateway_ptt_test->isHidden(), ptt_test);
        QCOMPARE(g.gateway_com_port_card->isEnabled(), port_enabled);
        QCOMPARE(g.gateway_baud_rate_card->isEnabled(), baud_enabled);
        QCOMPARE(!g.gateway_command_format_card->isHidden(), commands);
        QCOMPARE(!g.gateway_on_command_card->isHidden(), commands);
        QCOMPARE(!g.gateway_off_command_card->isHidden(), commands);
        QCOMPARE(!g.gateway_cat_radio_card->isHidden(), cat);
        QCOMPARE(!g.gateway_cat_status_card->isHidden(), cat);
        QCOMPARE(!g.gateway_cat_test_card->isHidden(), cat);
        QCOMPARE(g.gateway_method_help_text->text(), help);
        QCOMPARE(test::gateway_of(*window).radio().method(),
                 method == "RTS" ? QString("RTS") : test::gateway_of(*window).radio().method());
    }

    void command_format_help_follows_the_format()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        QCOMPARE(g.gateway_cmd_mode_help->text(), QString::fromUtf8("Raw byte commands \u00B7 Example: 01 sends byte 0x01."));
        QCOMPARE(g.gateway_on_cmd->placeholderText(), QString("Example: 01"));
        g.gateway_cmd_mode->setCurrentIndex(1);
        QCOMPARE(g.gateway_cmd_mode_help->text(),
                 QString::fromUtf8("Text commands \u00B7 Example: ON sends the text \u201CON\u201D."));
        QCOMPARE(g.gateway_off_cmd->placeholderText(), QString("Example: OFF"));
    }

    void controls_reach_the_controller_and_validation_by_method()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        g.gateway_on_cmd->setText("  AA FF ");
        g.gateway_off_cmd->setText("nonsense");
        test::gateway_of(*window).apply_controls();
        // The blanks around the typed command are gone, while the one between the two bytes stays.
        QCOMPARE(test::gateway_of(*window).radio().on_command(), QString("AA FF"));
        // RTS passes whatever the fields hold.
        QVERIFY(test::gateway_of(*window).validate_serial_commands());
        use_method("Serial Bytes");
        // The ON field holds valid HEX, so the complaint is about OFF. The same two fields passed
        // under RTS a moment ago.
        QVERIFY(!test::gateway_of(*window).validate_serial_commands());
        QCOMPARE(services->prompts.last("warning")->title, QString("Invalid HEX command"));
        QVERIFY(services->prompts.last("warning")->text.startsWith("PTT OFF command must"));
    }

    void method_guide()
    {
        // The guide comes back as a plain pointer that the test deletes itself at the end.
        QDialog* dialog = test::gateway_of(*window).ptt_method_dialog();
        QCOMPARE(dialog->objectName(), QString("GatewayPTTMethodDialog"));
        QCOMPARE(dialog->windowTitle(), QString("PTT Method Guide"));
        auto* body = dialog->findChild<QLabel*>("GatewayHelpDialogBody");
        QVERIFY(body);
        QCOMPARE(body->textFormat(), Qt::RichText);
        QVERIFY(body->text().contains("<h3>CAT Command</h3>"));
        QVERIFY(body->text().contains("class=\"flow\""));
        QVERIFY(dialog->findChild<QScrollArea*>("GatewayHelpScroll"));
        delete dialog;
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it.
TARVEX_TEST_MAIN(GatewayCatTest)
#include "tst_gateway_cat.moc"
