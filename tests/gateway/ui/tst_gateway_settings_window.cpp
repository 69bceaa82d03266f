// Saving, restoring and logging the gateway settings of a real window.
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
#include "support/ui/gateway_driver.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QJsonDocument>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tarvex;

// Changes gateway settings on a window's page and compares them with what lands in a temporary
// settings store, then with what a later window or another identity reads back. Tests that need
// older data write it to the store before they build the window, because the restore happens while
// it is being made. Saving takes two routes: save_settings checks the fields and writes a log
// line, while save_vox_preferences stores them unchecked, as the delayed save does. The last tests
// cover the log: its length limit, export, copying and plain text.
class GatewaySettingsWindowTest : public QObject {
    Q_OBJECT

private:
    // The windows are locals of the tests and so are gone before cleanup runs; only what they were
    // built on is kept here.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    std::unique_ptr<test::HarnessWindowServices> services;

    // Hands the window over to the caller. A second call replaces services, so an earlier window
    // must be destroyed first; the settings in temp stay, which lets the next window restore them.
    std::unique_ptr<TarvexWindow> make_window(const QString& role = "link")
    {
        temp->settings()->setValue("identity/active_role", role);
        services = std::make_unique<test::HarnessWindowServices>();
        return test::make_harness_window(*services, *harness);
    }

    // Reads the record from the settings store and not from the window, so it shows what was
    // really written for that callsign.
    QJsonObject stored(const QString& callsign) const
    {
        return read_json_object_setting(*temp->settings(), gateway_settings_key(callsign));
    }

private slots:
    // Builds no window, so a test can first put older records into the settings.
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
    }

    void cleanup()
    {
        harness.reset();
        services.reset();
        temp.reset();
    }

    // Only the role is stored beforehand, so the values on the page are the defaults for a new
    // identity.
    void new_identity_restores_defaults()
    {
        auto window = make_window();
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC-L"));
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        QCOMPARE(g.gateway_method_combo->currentData().toString(), QString("RTS"));
        QCOMPARE(g.gateway_baud_combo->currentText(), QString("9600"));
        QCOMPARE(g.gateway_hang->currentData().toInt(), 400);
        QCOMPARE(g.gateway_tot->currentData().toInt(), 180);
        QCOMPARE(g.gateway_manual_ptt_shortcut->keySequence().toString(), QString("Space"));
        QVERIFY(!test::gateway_of(*window).serial_auto_enabled());
        // The restore writes the CAT keys of the identity, and no record.
        QCOMPARE(temp->settings()->value("gateway/K1ABC-L/cat/model").toString(), QString("ID-5100"));
        // Asks for the key itself, since reading a missing record could look the same as reading
        // an empty one.
        QVERIFY(!temp->settings()->contains(gateway_settings_key("K1ABC-L")));
    }

    // Changes a few fields, saves, and then follows them into the JSON record, the separate CAT
    // keys, the log and a second window.
    void full_save_writes_record_cat_keys_and_log()
    {
        auto window = make_window();
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        g.gateway_method_combo->setCurrentIndex(g.gateway_method_combo->findData("Serial Bytes"));
        g.gateway_on_cmd->setText("AA FF");
        // Entry 7 is the 3000 ms hang, as the record shows below.
        g.gateway_hang->setCurrentIndex(7);
        g.gateway_manual_ptt_shortcut->setKeySequence(QKeySequence("F5"));
        g.gateway_vox_meter->set_thresholds(-30.0, -40.0);
        test::gateway_of(*window).save_settings();
        const QJsonObject record = stored("K1ABC-L");
        QCOMPARE(record.value("method").toString(), QString("Serial Bytes"));
        QCOMPARE(record.value("on_cmd").toString(), QString("AA FF"));
        QCOMPARE(record.value("hang").toInt(), 3000);
        QCOMPARE(record.value("manual_ptt_shortcut").toString(), QString("F5"));
        QCOMPARE(record.value("vox_activation_db").toDouble(), -30.0);
        QCOMPARE(record.value("cat").toObject().value("model").toString(), QString("ID-5100"));
        // Checks the raw text because the order of the keys counts. QJsonObject sorts its keys,
        // which would put cat before enabled, so the record has to be written in an order of its
        // own.
        QVERIFY(temp->settings()->value(gateway_settings_key("K1ABC-L")).toString().startsWith("{\"enabled\":false,"));
        QCOMPARE(temp->settings()->value("gateway/K1ABC-L/cat/manufacturer").toString(), QString("Icom"));
        QVERIFY(test::gateway_of(*window).log_lines().last().endsWith("  Gateway settings saved"));
        QVERIFY(test::gateway_of(*window).page().gateway_log_view->toPlainText().endsWith("Gateway settings saved"));
        // The next window restores what was saved.
        window.reset();
        // The first window had to go before this call, which replaces the services it was using.
        // The settings are the same, so the values below come from the store.
        auto again = make_window();
        QCOMPARE(test::gateway_of(*again).page().gateway_method_combo->currentData().toString(),
                 QString("Serial Bytes"));
        QCOMPARE(test::gateway_of(*again).page().gateway_hang->currentData().toInt(), 3000);
        QCOMPARE(test::gateway_of(*again).page().gateway_manual_ptt_shortcut->keySequence().toString(), QString("F5"));
        QCOMPARE(test::gateway_of(*again).page().gateway_vox_meter->activation_db, -30.0);
    }

    // Two saves meet the same bad text: the first stores it, the second refuses it with a warning.
    // Neither may lose the fields that were in the record before.
    void invalid_hex_save_keeps_the_stored_fields()
    {
        temp->settings()->setValue(gateway_settings_key("K1ABC-L"),
                                   R"({"enabled":true,"manual_ptt_shortcut":"F7","method":"Serial Bytes",)"
                                   R"("cat":{"manufacturer":"Icom","model":"IC-9700"}})");
        auto window = make_window();
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        // G is not a hex digit, so the checked save has to reject this command.
        g.gateway_on_cmd->setText("0G");
        test::gateway_of(*window).save_vox_preferences();  // the debounce stores the text unchecked
        test::gateway_of(*window).save_settings();
        QCOMPARE(services->prompts.last("warning")->title, QString("Invalid HEX command"));
        const QJsonObject record = stored("K1ABC-L");
        // This text was put there by the unchecked save, not by the refused one.
        QCOMPARE(record.value("on_cmd").toString(), QString("0G"));
        QCOMPARE(record.value("enabled").toBool(), true);
        QCOMPARE(record.value("manual_ptt_shortcut").toString(), QString("F7"));
        QCOMPARE(record.value("cat").toObject().value("model").toString(), QString("IC-9700"));
    }

    // With no record of its own, the identity starts from the legacy one. The first save must
    // carry the custom key and the enabled flag over into the new record, not just the field that
    // changed.
    void legacy_base_keeps_a_custom_key()
    {
        temp->settings()->setValue(keys::GATEWAY_LEGACY_RECORD, R"({"manual_ptt_shortcut":"F9","enabled":true})");
        auto window = make_window();
        QCOMPARE(test::gateway_of(*window).page().gateway_manual_ptt_shortcut->keySequence().toString(), QString("F9"));
        QVERIFY(test::gateway_of(*window).serial_auto_enabled());
        // Entry 0 is the 60 second limit, as the stored record shows.
        test::gateway_of(*window).page().gateway_tot->setCurrentIndex(0);
        test::gateway_of(*window).save_vox_preferences();
        const QJsonObject record = stored("K1ABC-L");
        QCOMPARE(record.value("tot").toInt(), 60);
        QCOMPARE(record.value("manual_ptt_shortcut").toString(), QString("F9"));
        QCOMPARE(record.value("enabled").toBool(), true);
    }

    // Building the window is enough to replace the old method name in the store; no save is called
    // here.
    void old_method_is_rewritten_first()
    {
        temp->settings()->setValue(gateway_settings_key("K1ABC-L"), R"({"method":"External Serial Controller"})");
        auto window = make_window();
        QCOMPARE(test::gateway_of(*window).page().gateway_method_combo->currentData().toString(),
                 QString("Serial Bytes"));
        QCOMPARE(stored("K1ABC-L").value("method").toString(), QString("Serial Bytes"));
    }

    // The two identities get different methods, hangs and CAT models, so a value that ends up
    // under the wrong callsign shows.
    void switch_writes_nothing_of_one_identity_under_another()
    {
        temp->settings()->setValue(gateway_settings_key("K1ABC-R"), R"({"method":"DTR","hang":800})");
        temp->settings()->setValue("gateway/K1ABC-R/cat/model", "IC-9700");
        auto window = make_window();
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        g.gateway_method_combo->setCurrentIndex(g.gateway_method_combo->findData("VOX"));
        g.gateway_hang->setCurrentIndex(5);
        // A delayed save is now pending with the values of K1ABC-L. If it ran after the switch, it
        // would write VOX into the record of K1ABC-R.
        QVERIFY(test::gateway_of(*window).save_timer()->isActive());
        window->_switch_station_identity("K1ABC-R");
        // The switch writes the pending change first, while the old identity is still the active
        // one.
        QCOMPARE(stored("K1ABC-L").value("method").toString(), QString("VOX"));
        QCOMPARE(stored("K1ABC-R").value("method").toString(), QString("DTR"));
        QCOMPARE(stored("K1ABC-R").value("hang").toInt(), 800);
        QCOMPARE(g.gateway_method_combo->currentData().toString(), QString("DTR"));
        QCOMPARE(g.gateway_hang->currentData().toInt(), 800);
        QCOMPARE(test::gateway_of(*window).cat_settings().value("model").toString(), QString("IC-9700"));
        // Nothing may be left to fire for the identity that was left.
        QVERIFY(!test::gateway_of(*window).save_timer()->isActive());
        // A save after the switch takes its values from the page, so this also proves that the
        // page was fully reloaded for K1ABC-R.
        test::gateway_of(*window).save_vox_preferences();
        QCOMPARE(stored("K1ABC-R").value("method").toString(), QString("DTR"));
        QCOMPARE(temp->settings()->value("gateway/K1ABC-L/cat/model").toString(), QString("ID-5100"));
    }

    // Saves an empty key and a real one, then cancels a third. Cancelling goes back to the last
    // saved key, not to the default.
    void manual_key_save_and_cancel()
    {
        auto window = make_window();
        QKeySequenceEdit* editor = test::gateway_of(*window).page().gateway_manual_ptt_shortcut;
        // An empty sequence is not stored as no key: saving it falls back to Space.
        editor->setKeySequence(QKeySequence());
        test::gateway_of(*window).save_manual_ptt_shortcut();
        QCOMPARE(editor->keySequence().toString(), QString("Space"));
        QCOMPARE(test::gateway_of(*window).page().gateway_manual_ptt_save_status->text(),
                 QString::fromUtf8("Saved \u2014 Space is now the Manual PTT key."));
        editor->setKeySequence(QKeySequence("Ctrl+F2"));
        test::gateway_of(*window).save_manual_ptt_shortcut();
        QCOMPARE(stored("K1ABC-L").value("manual_ptt_shortcut").toString(), QString("Ctrl+F2"));
        // F3 is only typed in and never saved, so the cancel has to bring back Ctrl+F2.
        editor->setKeySequence(QKeySequence("F3"));
        test::gateway_of(*window).cancel_manual_ptt_shortcut();
        QCOMPARE(editor->keySequence().toString(), QString("Ctrl+F2"));
        QCOMPARE(test::gateway_of(*window).page().gateway_manual_ptt_save_status->text(),
                 QString::fromUtf8("Cancelled \u2014 restored Ctrl+F2."));
    }

    void log_keeps_2000_lines_and_exports_them()
    {
        auto window = make_window();
        // Removes what the window logged while starting, so that the counts below are exact.
        test::gateway_of(*window).clear_log();
        for (int i = 1; i <= 2001; ++i) {
            test::gateway_of(*window).log_line(QString("line %1").arg(i));
        }
        // A reference to the panel's own list, so the size check after the failed export reads the
        // current log and not a copy.
        const QStringList& lines = test::gateway_of(*window).log_lines();
        QCOMPARE(lines.size(), 2000);
        QVERIFY(lines.first().endsWith("  line 2"));
        QVERIFY(lines.last().endsWith("  line 2001"));
        // The view has to drop old lines at the same limit, or it would drift apart from the list.
        QCOMPARE(test::gateway_of(*window).page().gateway_log_view->blockCount(), 2000);
        QVERIFY(test::gateway_of(*window).page().gateway_log_view->toPlainText().startsWith(lines.first()));
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  line 2$").match(lines.first()).hasMatch());

        QTemporaryDir dir;
        const QString path = dir.filePath("tarvex_gateway.log");
        // Queues the answer for the file dialog, which must be done before the export asks for it.
        services->prompts.file_answers.enqueue(path);
        test::gateway_of(*window).export_log();
        QCOMPARE(services->prompts.last("save_file_name")->title, QString("Export Gateway Log"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The lines are joined by line feeds, with none after the last. The file is read without
        // text mode, so a changed line ending would show.
        QCOMPARE(bytes, lines.join('\n').toUtf8());
        QVERIFY(!bytes.endsWith('\n'));

        // Copy Log: the view's text.
        test::gateway_of(*window).copy_log();
        QCOMPARE(QApplication::clipboard()->text(), test::gateway_of(*window).page().gateway_log_view->toPlainText());

        // A folder cannot be written: a warning, and the log stays.
        services->prompts.file_answers.enqueue(dir.path());
        test::gateway_of(*window).export_log();
        QCOMPARE(services->prompts.last("warning")->title, QString("Tarvex"));
        QVERIFY(services->prompts.last("warning")->text.startsWith("Unable to export log: "));
        QCOMPARE(lines.size(), 2000);

        // Cancelled: nothing; cleared and exported: an empty file.
        const int warnings = services->prompts.count("warning");
        // The answers queued before are used up, so this dialog counts as cancelled.
        test::gateway_of(*window).export_log();
        QCOMPARE(services->prompts.count("warning"), warnings);
        test::gateway_of(*window).clear_log();
        QVERIFY(test::gateway_of(*window).page().gateway_log_view->toPlainText().isEmpty());
        services->prompts.file_answers.enqueue(path);
        test::gateway_of(*window).export_log();
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::ReadOnly));
        // The same path held 2000 lines before, so an empty result also shows that the export
        // replaces the old content instead of adding to it.
        QCOMPARE(empty.readAll(), QByteArray());
    }

    // Log text may contain a station name from outside. If the view took it as HTML, the tags
    // would vanish from the plain text and the name would turn bold.
    void log_lines_are_plain_text()
    {
        auto window = make_window();
        test::gateway_of(*window).log_line("Remote audio from <b>K2XYZ</b>");
        QVERIFY(test::gateway_of(*window).page().gateway_log_view->toPlainText().endsWith(
            "Remote audio from <b>K2XYZ</b>"));
    }
};

// Supplies the main function; the moc include below belongs to it, as the Q_OBJECT class is
// defined in this source file.
TARVEX_TEST_MAIN(GatewaySettingsWindowTest)
#include "tst_gateway_settings_window.moc"
