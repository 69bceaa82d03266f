/*
 * Turns typed PTT command text into bytes, CI-V address text into a number and radio names into
 * profiles, and compares each result with a table. A method ending in _data fills rows, and Qt
 * Test runs the method of the same name once per row, where QFETCH reads the columns by name. Byte
 * results are mostly compared as hex_text output, which keeps a failing row readable. The tests
 * share no state, so they can run in any order.
 */
#include "gateway/cat_profiles.h"
#include "gateway/ptt_commands.h"

#include <QtTest>

using namespace tarvex;

class PttCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void hex_commands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("prefixed list") << "0x01, 0x02" << "01 02";
        QTest::newRow("blank separated") << "AA FF" << "AA FF";
        QTest::newRow("upper 0X") << "0X01" << "01";
        QTest::newRow("backslash x") << "\\x01" << "01";
        QTest::newRow("upper backslash X") << "\\X7f" << "7F";
        QTest::newRow("single digit") << "1" << "01";
        // Digits without a separator form one group, padded on the left when their number is odd:
        // ABC is read as 0ABC and gives 0A BC, not AB 0C.
        QTest::newRow("odd run") << "ABC" << "0A BC";
        // Padding has to happen before groups are joined. Stripping the prefixes and joining first
        // would give 12, a single wrong byte.
        QTest::newRow("short prefixed groups stay apart") << "0x1, 0x2" << "01 02";
        QTest::newRow("groups padded one by one") << "1 23 456" << "01 23 04 56";
        QTest::newRow("comma without blank") << "1,2" << "01 02";
        QTest::newRow("tabs and newlines") << "\tFE\nFE  " << "FE FE";
        // A prefix also starts a new group, so escapes need no separator between them.
        QTest::newRow("glued escapes") << "\\x1C\\x00\\x01" << "1C 00 01";
        QTest::newRow("lower case") << "fe fd" << "FE FD";
        // Empty text is a valid command of no bytes, not an error.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only separators") << " , ,\t" << "";
    }

    void hex_commands()
    {
        QFETCH(QString, text);
        QFETCH(QString, bytes);
        QCOMPARE(hex_text(command_bytes(text, "HEX")), bytes);
        // Anything but ASCII reads as HEX.
        QCOMPARE(hex_text(command_bytes(text, "hex")), bytes);
        QCOMPARE(hex_text(command_bytes(text, "")), bytes);
    }

    void bad_hex_commands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letter G") << "0G";
        QTest::newRow("bad group among good") << "01 0Z 02";
        QTest::newRow("minus sign") << "-1";
        // These three bytes are the UTF-8 form of U+FF11, a digit in Unicode terms but not a
        // hexadecimal digit here. A parser relying on Unicode digit checks would let it through.
        QTest::newRow("full-width digit") << QString::fromUtf8("\xEF\xBC\x91");
        QTest::newRow("semicolon") << "01;02";
    }

    void bad_hex_commands()
    {
        QFETCH(QString, text);
        // The macro fails both when nothing is thrown and when the exception is of another type.
        QVERIFY_THROWS_EXCEPTION(GatewayError, command_bytes(text, "HEX"));
    }

    void ascii_commands_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("letters") << "ASCII" << "ON" << QByteArray("ON");
        QTest::newRow("mode in any case") << "ascii" << "TX;" << QByteArray("TX;");
        // The mode decides, not the look of the text: in ASCII mode the prefix, comma and blank
        // are payload.
        QTest::newRow("hex-looking text sent as typed") << "Ascii" << "0x01, 02" << QByteArray("0x01, 02");
        QTest::newRow("no line end added, blanks kept") << "ASCII" << " RX " << QByteArray(" RX ");
        // One character becomes two bytes, C3 A9. A Latin-1 conversion would send the single byte
        // E9.
        QTest::newRow("utf-8") << "ASCII" << QString::fromUtf8("\xC3\xA9") << QByteArray("\xC3\xA9");
    }

    void ascii_commands()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(command_bytes(text, mode), bytes);
    }

    void civ_addresses_data()
    {
        QTest::addColumn<QString>("text");
        // The column is an int because 00 to FF are all valid addresses, which leaves no byte
        // value free to mean refusal.
        QTest::addColumn<int>("value");  // -1: refused
        QTest::newRow("two digits") << "B2" << 0xB2;
        QTest::newRow("lower case") << "e0" << 0xE0;
        QTest::newRow("one digit") << "7" << 0x07;
        QTest::newRow("prefixed with blanks") << " 0xA2 " << 0xA2;
        QTest::newRow("zero") << "00" << 0;
        QTest::newRow("highest") << "FF" << 0xFF;
        // Hexadecimal 100 is 256, one more than a byte holds. It must be refused, not cut down to
        // 00.
        QTest::newRow("too big") << "100" << -1;
        QTest::newRow("not hex") << "G1" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("prefix only") << "0x" << -1;
        QTest::newRow("inner blank") << "A 2" << -1;
    }

    void civ_addresses()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        if (value < 0) {
            try {
                parse_civ_address(text);
                QFAIL("address accepted");
            } catch (const GatewayError& error) {
                QCOMPARE(error.text(), QString("Enter valid two-digit hexadecimal CI-V addresses."));
            }
        } else {
            QCOMPARE(int(parse_civ_address(text)), value);
        }
    }

    void civ_frame_layout()
    {
        // The length is passed because the payload holds a zero byte. Without it QByteArray would
        // stop there and keep just 1C.
        QCOMPARE(hex_text(civ_frame(0xA2, 0xE0, QByteArray("\x1C\x00\x01", 3))), QString("FE FE A2 E0 1C 00 01 FD"));
        QCOMPARE(hex_text(civ_frame(0x94, 0x00, QByteArray("\x03", 1))), QString("FE FE 94 00 03 FD"));
    }

    void profiles_in_dialog_order()
    {
        QStringList makers;
        QStringList models;
        for (const auto& maker : CAT_RADIO_PROFILES()) {
            makers << maker.manufacturer;
            for (const auto& model : maker.models) {
                models << model.model;
            }
        }
        // Order counts as well as content, and models are flattened across makers, so a radio
        // added or moved in the table needs the same change here.
        QCOMPARE(makers, QStringList({"Icom", "Kenwood", "Yaesu", "Custom / Other"}));
        QCOMPARE(models, QStringList({"ID-5100", "IC-9700", "Custom Icom CI-V", "Generic Kenwood CAT",
                                      "Generic Yaesu CAT", "Advanced Raw CAT"}));
    }

    void profile_lookup_data()
    {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ptt");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::newRow("ID-5100") << "Icom" << "ID-5100" << "CI-V" << "B2" << false << false << "" << "";
        // The command bytes are the bare payload. Preamble, addresses and the closing FD are added
        // by civ_frame.
        QTest::newRow("IC-9700") << "Icom" << "IC-9700" << "CI-V" << "A2" << true << false << "1C 00 01" << "1C 00 00";
        QTest::newRow("custom Icom") << "Icom" << "Custom Icom CI-V" << "CI-V" << "" << false << false << "" << "";
        QTest::newRow("Kenwood") << "Kenwood" << "Generic Kenwood CAT" << "Kenwood CAT" << "" << false << false << ""
                                 << "";
        QTest::newRow("Yaesu") << "Yaesu" << "Generic Yaesu CAT" << "Yaesu CAT" << "" << false << false << "" << "";
        // PTT is supported although both commands are empty, because a raw profile takes its
        // commands from the user's settings.
        QTest::newRow("raw") << "Custom / Other" << "Advanced Raw CAT" << "Raw CAT" << "" << true << true << "" << "";
        // Both names must match within one maker. A miss gives an empty profile with PTT off
        // instead of an exception.
        QTest::newRow("model of another maker") << "Kenwood" << "IC-9700" << "" << "" << false << false << "" << "";
        QTest::newRow("unknown maker") << "Acme" << "ID-5100" << "" << "" << false << false << "" << "";
        QTest::newRow("case matters") << "icom" << "ic-9700" << "" << "" << false << false << "" << "";
    }

    void profile_lookup()
    {
        QFETCH(QString, manufacturer);
        QFETCH(QString, model);
        const CatRadioProfile profile = cat_radio_profile(manufacturer, model);
        // QTEST compares with the current row's column of the given name, so these columns need no
        // QFETCH.
        QTEST(profile.protocol, "protocol");
        QTEST(profile.civ_address, "address");
        QTEST(profile.supports_ptt, "ptt");
        QTEST(profile.uses_raw_commands, "raw");
        QTEST(hex_text(profile.ptt_on), "on");
        QTEST(hex_text(profile.ptt_off), "off");
    }
};

QTEST_GUILESS_MAIN(PttCommandsTest)
#include "tst_ptt_commands.moc"
