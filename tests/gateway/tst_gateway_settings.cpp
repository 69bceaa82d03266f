/*
 * Checks how gateway settings are read from a stored JSON record, written back in full, merged in
 * part, and completed with CAT settings that can lie in several places. It also checks the texts
 * of PTT commands and the labels of CAT profiles. Reading has to give a usable value for whatever
 * is stored, so most rows feed one damaged, old or missing value and look at a single field. The
 * merges work on the record itself instead, because a part of the program that saves its own
 * fields must leave the others as they were. Tests that need a settings store create their own
 * TempSettings and fill it first.
 */
#include "gateway/gateway_keys.h"
#include "gateway/gateway_settings.h"
#include "support/temp_settings.h"

#include <QJsonDocument>
#include <QtTest>

using namespace tarvex;

namespace {
// Text that does not parse gives an empty object without any error, so a slip in a literal shows
// up as missing fields in the test that uses it.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
}  // namespace

class GatewaySettingsTest : public QObject {
    Q_OBJECT

private slots:
    void restore_defaults_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        // The value is a QVariant so that texts, whole numbers, reals and flags fit in one table;
        // a plain literal such as "RTS" is stored as a QString.
        const auto row = [](const char* name, const char* stored, const char* field, const QVariant& value) {
            QTest::newRow(name) << QString(stored) << QString(field) << value;
        };
        // Empty text is not a JSON document, so the rows for a new identity read an empty object
        // and show the default of each field.
        row("new identity method", "", "method", "RTS");
        row("new identity baud", "", "baud", "9600");
        row("new identity format", "", "cmd_mode", "HEX");
        row("new identity on", "", "on_cmd", "01");
        row("new identity off", "", "off_cmd", "00");
        row("new identity tot", "", "tot", 180);
        row("new identity hang", "", "hang", 400);
        row("new identity rx", "", "rx_mode", "Manual");
        row("new identity activation", "", "vox_activation_db", -55.0);
        row("new identity release", "", "vox_release_db", -58.0);
        row("new identity attack", "", "vox_attack", 100);
        row("new identity release time", "", "vox_release", 300);
        row("new identity anti-trip", "", "vox_anti_trip", 800);
        row("new identity key", "", "manual_ptt_shortcut", "Space");
        row("new identity not armed", "", "armed", false);
        row("new identity name", "", "name", "Tarvex Gateway");
        row("not JSON", "{oops", "method", "RTS");
        row("JSON list", "[1,2]", "tot", 180);
        // The old method name is replaced while reading; migration_is_noticed() checks that such a
        // record is also reported.
        row("old serial method", R"({"method":"External Serial Controller"})", "method", "Serial Bytes");
        // A plain conversion of "soon" to a number would give 0. The default of 180 has to come
        // back instead.
        row("tot of the wrong kind", R"({"tot":"soon"})", "tot", 180);
        row("tot stored as real", R"({"tot":240.0})", "tot", 240);
        // One of the three flags is enough for armed(), and the next two rows show the same for
        // the others. With all three false it is not armed.
        row("armed by enabled", R"({"enabled":true})", "armed", true);
        row("armed by auto_connect", R"({"auto_connect":true})", "armed", true);
        row("armed by auto_reconnect", R"({"auto_reconnect":true})", "armed", true);
        row("all off", R"({"enabled":false,"auto_connect":false,"auto_reconnect":false})", "armed", false);
        // The attack time goes to a step of 100 between 0 and 1000: 149 falls to 100, the halfway
        // 150 rises to 200, 1400 stops at 1000 and -80 at 0. Text that is no number gives the
        // default 100.
        row("attack 149", R"({"vox_attack":149})", "vox_attack", 100);
        row("attack 150", R"({"vox_attack":150})", "vox_attack", 200);
        row("attack 1400", R"({"vox_attack":1400})", "vox_attack", 1000);
        row("attack -80", R"({"vox_attack":-80})", "vox_attack", 0);
        row("attack x", R"({"vox_attack":"x"})", "vox_attack", 100);
        row("empty key", R"({"manual_ptt_shortcut":""})", "manual_ptt_shortcut", "Space");
        // The name cat_empty is no stored field; restore_defaults() computes it from the cat map.
        // Text where a record belongs leaves that map empty.
        row("cat not a record", R"({"cat":"Icom"})", "cat_empty", true);
    }

    void restore_defaults()
    {
        QFETCH(QString, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        // Both a failed parse and a JSON list leave no object here and are read as an empty
        // record, which is why "{oops" and "[1,2]" expect defaults.
        const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
        const GatewaySettings s = read_gateway_settings(doc.isObject() ? doc.object() : QJsonObject());
        // Lets a row pick the field it checks by name. A row for a new field needs an entry here
        // as well, or the contains() check below stops it and prints the name.
        const QVariantMap seen = {
            {"method", s.method}, {"baud", s.baud}, {"cmd_mode", s.cmd_mode}, {"on_cmd", s.on_cmd},
            {"off_cmd", s.off_cmd}, {"tot", s.tot}, {"hang", s.hang}, {"rx_mode", s.rx_mode},
            {"vox_activation_db", s.vox_activation_db}, {"vox_release_db", s.vox_release_db},
            {"vox_attack", s.vox_attack}, {"vox_release", s.vox_release}, {"vox_anti_trip", s.vox_anti_trip},
            {"manual_ptt_shortcut", s.manual_ptt_shortcut}, {"armed", s.armed()}, {"name", s.name},
            {"cat_empty", s.cat.isEmpty()},
        };
        QVERIFY2(seen.contains(field), qPrintable(field));
        QCOMPARE(seen.value(field), value);
    }

    void migration_is_noticed()
    {
        QVERIFY(gateway_method_needs_migration(json(R"({"method":"External Serial Controller"})")));
        QVERIFY(!gateway_method_needs_migration(json(R"({"method":"Serial Bytes"})")));
    }

    void full_save_in_key_order()
    {
        GatewaySettings s;
        s.port = "/dev/ttyUSB0";
        // The endsWith() check below expects exactly this profile at the end of the text, closed
        // by the brace of the whole record.
        s.cat = default_cat_settings();
        const QByteArray text = gateway_settings_json(s);
        // QJsonObject keeps its keys sorted, so this order cannot come from serialising one. A new
        // field needs a place in this list to be covered.
        const QStringList order = {"enabled", "port", "baud", "method", "cmd_mode", "on_cmd", "off_cmd", "invert",
                                   "tot", "hang", "name", "callsign", "location", "description", "auto_connect",
                                   "auto_reconnect", "rx_mode", "vox_activation_db", "vox_release_db", "vox_attack",
                                   "vox_release", "vox_anti_trip", "vox_send_live", "cos_port", "cos_active_state",
                                   "manual_ptt_shortcut", "cat"};
        // Each key has to be found after the one before it. A missing key gives -1 and fails as
        // well, even the first, because the search starts from -1. The opening quote in the
        // pattern keeps "port" from matching inside "cos_port".
        qsizetype at = -1;
        for (const QString& key : order) {
            const qsizetype found = text.indexOf("\"" + key.toUtf8() + "\":");
            QVERIFY2(found > at, qPrintable(key));
            at = found;
        }
        // Fixes the form of the text too: no blanks, the flag as a bare false, and the baud rate
        // as quoted text.
        QVERIFY(text.startsWith("{\"enabled\":false,\"port\":\"/dev/ttyUSB0\",\"baud\":\"9600\""));
        QVERIFY(text.endsWith("\"cat\":{\"manufacturer\":\"Icom\",\"model\":\"ID-5100\",\"protocol\":\"CI-V\","
                              "\"civ_radio_address\":\"B2\",\"civ_controller_address\":\"E0\"}}"));
        // What was written reads back the same.
        const GatewaySettings back = read_gateway_settings(QJsonDocument::fromJson(text).object());
        QCOMPARE(back.port, s.port);
        QCOMPARE(back.vox_activation_db, -55.0);
        QCOMPARE(back.cat, default_cat_settings());
    }

    void merges_keep_the_other_fields()
    {
        QJsonObject record = json(R"({"enabled":true,"manual_ptt_shortcut":"F5","cat":{"model":"IC-9700"}})");
        // The page differs from the record in the method, in enabled and in the shortcut. Only the
        // method may be carried over, and the cat record must survive although the page does not
        // set one.
        GatewaySettings page;
        page.method = "DTR";
        page.enabled = false;
        page.manual_ptt_shortcut = "Space";
        merge_page_fields(record, page);
        QCOMPARE(record.value("method").toString(), QString("DTR"));
        QCOMPARE(record.value("enabled").toBool(), true);
        QCOMPARE(record.value("manual_ptt_shortcut").toString(), QString("F5"));
        QCOMPARE(record.value("cat").toObject().value("model").toString(), QString("IC-9700"));
        // The flag passed as false now clears enabled, which the page merge had left true, so this
        // is the call that may change it. Port and baud are taken as text.
        merge_serial_state(record, false, "COM5", "19200");
        QCOMPARE(record.value("enabled").toBool(), false);
        QCOMPARE(record.value("auto_connect").toBool(), false);
        QCOMPARE(record.value("port").toString(), QString("COM5"));
        QCOMPARE(record.value("baud").toString(), QString("19200"));
    }

    void partial_saves_start_from_the_legacy_record()
    {
        test::TempSettings temp;
        auto store = temp.settings();
        // Only the older shared key is filled at first, so the lookup for K1ABC-L finds nothing of
        // its own and falls back to this record.
        store->setValue(keys::GATEWAY_LEGACY_RECORD, R"({"manual_ptt_shortcut":"F9","enabled":true})");
        const QString key = gateway_settings_key("K1ABC-L");
        QCOMPARE(stored_gateway_record(*store, key).value("manual_ptt_shortcut").toString(), QString("F9"));
        // An empty record still counts as stored. Its presence ends the fallback, so F9 must not
        // come back once the identity has a record of its own.
        store->setValue(key, "{}");
        QVERIFY(stored_gateway_record(*store, key).isEmpty());
    }

    void cat_precedence_data()
    {
        QTest::addColumn<QString>("method");
        // The three places a CAT value can come from: the cat part of the gateway record, separate
        // keys of the identity, and older keys shared by all identities, which are given by their
        // full names.
        QTest::addColumn<QVariantMap>("record_cat");
        QTest::addColumn<QVariantMap>("own_keys");
        QTest::addColumn<QVariantMap>("legacy_keys");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("radio");
        const QVariantMap none;
        QTest::newRow("nothing stored: the fallback") << "RTS" << none << none << none << "Icom" << "ID-5100" << "B2";
        // With CAT Command as the method and nothing stored, the result is the raw profile with no
        // radio address, not the Icom fallback that the row above gets.
        QTest::newRow("CAT Command with nothing stored: raw")
            << "CAT Command" << none << none << none << "Custom / Other" << "Advanced Raw CAT" << "";
        QTest::newRow("record cat")
            << "RTS" << QVariantMap{{"manufacturer", "Icom"}, {"model", "IC-9700"}, {"civ_radio_address", "A2"}}
            << none << none << "Icom" << "IC-9700" << "A2";
        // The sources are combined key by key: manufacturer and model come from the identity's own
        // keys, while the address, found in none of the sources, is still filled with B2 from the
        // fallback.
        QTest::newRow("own keys win over the record")
            << "CAT Command" << QVariantMap{{"manufacturer", "Icom"}, {"model", "IC-9700"}}
            << QVariantMap{{"manufacturer", "Kenwood"}, {"model", "Generic Kenwood CAT"}} << none << "Kenwood"
            << "Generic Kenwood CAT" << "B2";
        QTest::newRow("legacy keys last")
            << "RTS" << none << none
            << QVariantMap{{"gateway/cat_manufacturer", "Yaesu"}, {"gateway/cat_model", "Generic Yaesu CAT"},
                           {"gateway/civ_radio_address", "10"}}
            << "Yaesu" << "Generic Yaesu CAT" << "10";
        // IC-705 is not accepted as an Icom model here, so manufacturer and model turn into the
        // raw pair. The stored address A4 is kept, unlike the empty one when nothing was stored.
        QTest::newRow("unknown Icom model: raw, keeping the address")
            << "RTS" << QVariantMap{{"manufacturer", "Icom"}, {"model", "IC-705"}, {"civ_radio_address", "A4"}}
            << none << none << "Custom / Other" << "Advanced Raw CAT" << "A4";
    }

    void cat_precedence()
    {
        QFETCH(QString, method);
        QFETCH(QVariantMap, record_cat);
        QFETCH(QVariantMap, own_keys);
        QFETCH(QVariantMap, legacy_keys);
        QFETCH(QString, manufacturer);
        QFETCH(QString, model);
        QFETCH(QString, radio);
        test::TempSettings temp;
        auto store = temp.settings();
        // These names are short and get the identity's prefix from gateway_cat_key(); the legacy
        // names in the next loop are complete and are used as they are.
        for (auto it = own_keys.begin(); it != own_keys.end(); ++it) {
            store->setValue(gateway_cat_key("K1ABC-L", it.key()), it.value());
        }
        for (auto it = legacy_keys.begin(); it != legacy_keys.end(); ++it) {
            store->setValue(it.key(), it.value());
        }
        const QVariantMap cat = restore_cat_settings(*store, "K1ABC-L", method, record_cat, default_cat_settings());
        QCOMPARE(cat.value("manufacturer").toString(), manufacturer);
        QCOMPARE(cat.value("model").toString(), model);
        QCOMPARE(cat.value("civ_radio_address").toString(), radio);
        write_cat_settings(*store, "K1ABC-L", cat);
        // The key is spelt out instead of built with gateway_cat_key(), so a change to the key
        // layout, which would orphan settings already saved, fails here.
        QCOMPARE(store->value("gateway/K1ABC-L/cat/model").toString(), model);
    }

    void command_checks_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");  // empty: passes
        // Only the beginning of the message is compared, so a row may leave out the rest.
        QTest::addColumn<QString>("start");
        QTest::newRow("HEX pairs") << "HEX" << "AA FF" << "" << "";
        QTest::newRow("HEX prefixed list") << "HEX" << "0x01,0x02" << "" << "";
        // The doubled backslashes put real backslashes into the text, so this is the typed form
        // \x1C\x00\x01, accepted without separators between the bytes.
        QTest::newRow("HEX glued escapes") << "HEX" << "\\x1C\\x00\\x01" << "" << "";
        QTest::newRow("HEX single digit") << "HEX" << "1" << "Invalid HEX command"
                                          << "PTT ON command must contain complete hexadecimal byte pairs.";
        QTest::newRow("HEX not a digit") << "HEX" << "0G" << "Invalid HEX command" << "PTT ON command must";
        // Joined together, the digits 1 and 2 would pass as the byte 12. Each group has to be a
        // complete byte by itself, so the text is refused.
        QTest::newRow("HEX short groups") << "HEX" << "0x1, 0x2" << "Invalid HEX command" << "PTT ON command must";
        // Blank text is refused with a title and message of its own, not as a faulty HEX value.
        QTest::newRow("empty") << "HEX" << "   " << "Tarvex" << "Enter a PTT ON command.";
        QTest::newRow("ASCII ON") << "ASCII" << "ON" << "" << "";
        QTest::newRow("ASCII PTT1") << "ASCII" << "PTT1" << "" << "";
        QTest::newRow("ASCII with a blank") << "ASCII" << "PTT ON" << "" << "";
        // CAFE consists only of hexadecimal digits and is refused as a probable mix-up of the
        // formats. ON and PTT1 hold other letters and pass.
        QTest::newRow("ASCII CAFE") << "ASCII" << "CAFE" << "ASCII command looks like HEX"
                                    << "PTT ON command looks like a raw HEX value.";
        QTest::newRow("ASCII 01") << "ASCII" << "01" << "ASCII command looks like HEX" << "PTT ON command looks";
        // A blank is allowed in ASCII commands, as in "PTT ON", but a tab is a control character
        // and is refused.
        QTest::newRow("ASCII tab") << "ASCII" << "P\tT" << "Invalid ASCII command"
                                   << "PTT ON command must contain printable text characters.";
    }

    void command_checks()
    {
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, start);
        const std::optional<CommandRefusal> refusal = check_gateway_command("PTT ON command", text, format);
        // No refusal means that the command passes. The return is needed because the checks below
        // read the refusal, which is empty in this case.
        if (title.isEmpty()) {
            QVERIFY2(!refusal, refusal ? qPrintable(refusal->text) : "");
            return;
        }
        QVERIFY(refusal);
        QCOMPARE(refusal->title, title);
        QVERIFY2(refusal->text.startsWith(start), qPrintable(refusal->text));
    }

    void profile_labels()
    {
        QCOMPARE(cat_profile_label(default_cat_settings()), QString("Icom ID-5100"));
        QCOMPARE(cat_profile_label(raw_cat_settings()), QString("Custom Raw CAT"));
        // An empty map gets the label of the default profile, not the raw one.
        QCOMPARE(cat_profile_label({}), QString("Icom ID-5100"));
    }
};

QTEST_GUILESS_MAIN(GatewaySettingsTest)
#include "tst_gateway_settings.moc"
