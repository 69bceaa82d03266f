/*
 * Checks the text rules for station names, identities, roles and station types. Most tests come in
 * pairs: a function ending in _data fills a table, and QtTest calls its namesake once per row,
 * where QFETCH reads the columns by name, so names and types must agree in both. Tests that depend
 * on the environment pass one in, which keeps the results the same on every machine.
 */
#include "session/identity.h"

#include <QtTest>

using namespace tarvex;

class IdentityTest : public QObject {
    Q_OBJECT

private slots:
    void identity_parts_data()
    {
        QTest::addColumn<QVariant>("callsign");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("text");
        // Trimming and upper-casing come before the split: " wx1abc-l " becomes WX1ABC-L, then
        // base WX1ABC and letter L, and the text joins them again with a blank before the dash.
        QTest::newRow("link badge with blanks") << QVariant(" wx1abc-l ") << "WX1ABC" << "L" << "WX1ABC -L";
        QTest::newRow("repeater") << QVariant("K1ABC-R") << "K1ABC" << "R" << "K1ABC -R";
        // An empty base is kept as it is, so the joined text begins with the blank that otherwise
        // separates base and badge.
        QTest::newRow("badge only") << QVariant("-R") << "" << "R" << " -R";
        QTest::newRow("plain") << QVariant("n0call") << "N0CALL" << "" << "N0CALL";
        // Only a known badge letter is split off. X is none, so the suffix stays part of the base.
        QTest::newRow("other suffix") << QVariant("K1ABC-X") << "K1ABC-X" << "" << "K1ABC-X";
        QTest::newRow("null") << QVariant() << "" << "" << "";
    }

    void identity_parts()
    {
        QFETCH(QVariant, callsign);
        QFETCH(QString, base);
        QFETCH(QString, letter);
        QFETCH(QString, text);
        const auto parts = station_identity_parts(callsign);
        QCOMPARE(parts.first, base);
        QCOMPARE(parts.second, letter);
        QCOMPARE(station_identity_text(callsign), text);
    }

    void identity_html_escapes()
    {
        // The plain text is upper-cased but not escaped, so it must not be put into rich text; the
        // HTML form below is the one for that.
        QCOMPARE(station_identity_text("a&b<c>"), QString("A&B<C>"));
        QCOMPARE(station_identity_html("a&b<\"'"), QString("<b>A&amp;B&lt;&quot;&#x27;</b>"));
        const QString badge = station_identity_html("k1abc-l");
        // The badge markup is compared as a literal, so a change of colour or spacing in the code
        // has to be made here too.
        QVERIFY(badge.startsWith("<b>K1ABC</b>&nbsp;<span style=\"background:#2563eb;color:#ffffff;"
                                 "font-weight:700;padding:2px 6px;border-radius:5px\">-L</span>"));
    }

    void station_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // The length limits are tested on both sides: 2 fails and 3 passes, 16 passes and 17
        // fails.
        QTest::newRow("2 chars") << "AB" << false;
        QTest::newRow("3 chars") << "A/B" << true;
        // Ten letters, the three permitted signs and three digits make exactly 16, so one row
        // covers the whole range of character kinds at the upper limit.
        QTest::newRow("16 chars") << "ABCDEFGHIJ-/_123" << true;
        QTest::newRow("17 chars") << "ABCDEFGHIJKLMNOPQ" << false;
        QTest::newRow("blank") << "AB C" << false;
        QTest::newRow("dot") << "AB.C" << false;
        // A letter to Unicode, but outside the ASCII letters the rule allows.
        QTest::newRow("accented") << QStringLiteral("ABÉC") << false;
        // In a regular expression, $ also matches just before a final newline, so a pattern
        // anchored that way would let this name through.
        QTest::newRow("trailing newline") << "ABCD\n" << false;
        QTest::newRow("empty") << "" << false;
    }

    void station_names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(validate_station_name(name), valid);
    }

    // A name outside the callsign alphabet shows marked and written out, so that none of
    // the ways to make "N0DEMO" on screen from other text reads as N0DEMO.
    void shown_station_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("identity");  // shown_station_identity_text
        // The expected texts are built from the constant, so the table stays right if the mark is
        // reworded.
        const QString mark = NOT_A_CALLSIGN_MARK;
        QTest::newRow("callsign") << "N0DEMO" << "N0DEMO" << "N0DEMO";
        // The two forms differ for a proper name: the first leaves it untouched, lower case
        // included, while the identity form upper-cases it and sets the badge apart.
        QTest::newRow("link station") << "k1abc-l" << "k1abc-l" << "K1ABC -L";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("right-to-left override") << QStringLiteral("\u202EOMED0N") << mark + "[U+202E]OMED0N"
                                                << mark + "[U+202E]OMED0N";
        QTest::newRow("override inside") << QStringLiteral("N0\u202EOMED\u202C") << mark + "N0[U+202E]OMED[U+202C]"
                                         << mark + "N0[U+202E]OMED[U+202C]";
        QTest::newRow("zero-width space") << QStringLiteral("N0DEMO\u200B") << mark + "N0DEMO[U+200B]"
                                          << mark + "N0DEMO[U+200B]";
        QTest::newRow("zero-width joiner") << QStringLiteral("N0\u200DDEMO") << mark + "N0[U+200D]DEMO"
                                           << mark + "N0[U+200D]DEMO";
        QTest::newRow("byte order mark") << QStringLiteral("\uFEFFN0DEMO") << mark + "[U+FEFF]N0DEMO"
                                         << mark + "[U+FEFF]N0DEMO";
        QTest::newRow("soft hyphen") << QStringLiteral("N0D\u00ADEMO") << mark + "N0D[U+00AD]EMO"
                                     << mark + "N0D[U+00AD]EMO";
        // Blanks that trimming would drop, and a plain one.
        QTest::newRow("no-break space") << QStringLiteral("N0DEMO\u00A0") << mark + "N0DEMO[U+00A0]"
                                        << mark + "N0DEMO[U+00A0]";
        QTest::newRow("trailing blank") << "N0DEMO " << mark + "N0DEMO[U+0020]" << mark + "N0DEMO[U+0020]";
        QTest::newRow("control") << "\aN0DEMO" << mark + "[U+0007]N0DEMO" << mark + "[U+0007]N0DEMO";
        QTest::newRow("Cyrillic E") << QStringLiteral("N0D\u0415MO") << mark + "N0D[U+0415]MO"
                                    << mark + "N0D[U+0415]MO";
        // The character takes two UTF-16 units, D83D and DE00, but must be written as the single
        // code point 1F600. The next row has half of such a pair, which is written out under its
        // own value.
        QTest::newRow("beyond the BMP") << QStringLiteral("N0DEMO\U0001F600") << mark + "N0DEMO[U+1F600]"
                                        << mark + "N0DEMO[U+1F600]";
        QTest::newRow("lone surrogate") << QString("N0DEMO") + QChar(0xD800) << mark + "N0DEMO[U+D800]"
                                        << mark + "N0DEMO[U+D800]";
        // Written-out text sent as it is stays apart from the character it names.
        QTest::newRow("escape as text") << "N0DEMO[U+200B]" << mark + "N0DEMO[U+005B]U+200B]"
                                        << mark + "N0DEMO[U+005B]U+200B]";
        // Only the alphabet counts: a short or long name of its characters reads as itself.
        QTest::newRow("short") << "A" << "A" << "A";
        QTest::newRow("long") << "ABCDEFGHIJKLMNOPQ" << "ABCDEFGHIJKLMNOPQ" << "ABCDEFGHIJKLMNOPQ";
        // A dot is visible ASCII, so it is not written out, yet it lies outside the alphabet and
        // the name still gets the mark.
        QTest::newRow("dot") << "N0DEMO." << mark + "N0DEMO." << mark + "N0DEMO.";
        // A marked name is not split into base and badge. The -L stays plain text in both forms,
        // so a disguised name cannot gain a badge.
        QTest::newRow("badge after a hidden character")
            << QStringLiteral("N0DEMO\u200B-L") << mark + "N0DEMO[U+200B]-L" << mark + "N0DEMO[U+200B]-L";
        // The cut counts characters of the name, not of the result: 32 of the 40 are written out
        // at 8 characters each, giving 256, and the ellipsis stands for the rest.
        QTest::newRow("cut after 32") << QString(40, QChar(0x200B))
                                      << mark + QString("[U+200B]").repeated(32) + QStringLiteral("\u2026")
                                      << mark + QString("[U+200B]").repeated(32) + QStringLiteral("\u2026");
    }

    void shown_station_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, identity);
        QCOMPARE(shown_station_name(name), shown);
        QCOMPARE(shown_station_identity_text(name), identity);
        // The empty name is shown empty and without the mark, so it has to be left out of the
        // checks on marked names.
        if (!fits_callsign_alphabet(name) && !name.isEmpty()) {
            QCOMPARE(marked_station_name(name), shown);
            // Nothing invisible or direction-changing is left, and it is never a callsign.
            QVERIFY(!fits_callsign_alphabet(shown));
            // Skips the mark, which is not held to the range below.
            for (const QChar c : shown.mid(NOT_A_CALLSIGN_MARK.size())) {
                // The bounds leave out the blank (0x20) and delete (0x7f) as well as the control
                // characters. 0x2026 is the ellipsis put after a cut name.
                QVERIFY2((c.unicode() > 0x20 && c.unicode() < 0x7f) || c.unicode() == 0x2026,
                         qPrintable(QString::number(c.unicode(), 16)));
            }
        }
    }

    void look_alike_names_never_show_alike()
    {
        const QStringList names = {
            "N0DEMO",
            QStringLiteral("N0DEMO\u200B"),
            QStringLiteral("N0DEMO\u200C"),
            QStringLiteral("\u202EOMED0N"),
            QStringLiteral("N0DEMO\u00A0"),
            "N0DEMO ",
            QStringLiteral("N0D\u0415MO"),
            "N0DEMO[U+200B]",
        };
        // A set drops duplicates, so its size equals the number of names only if no two of them
        // are shown alike. The hardest pair is the name with a real U+200B and the one spelling
        // out "[U+200B]": the second has its opening bracket written out as [U+005B].
        QSet<QString> shown;
        for (const QString& name : names) {
            shown.insert(shown_station_name(name));
        }
        QCOMPARE(shown.size(), names.size());
    }

    void channel_roles_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("role");
        QTest::newRow("Owner with blanks") << QVariant(" Owner ") << "owner";
        QTest::newRow("ADMIN") << QVariant("ADMIN") << "admin";
        // A role that is not recognised gives the empty text instead of being passed through, and
        // so do null, numbers and booleans.
        QTest::newRow("moderator") << QVariant("moderator") << "";
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("zero") << QVariant(0) << "";
        QTest::newRow("false") << QVariant(false) << "";
    }

    void channel_roles()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, role);
        QCOMPARE(normalize_channel_role(value), role);
    }

    void transmission_types_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::newRow("Mobile-Phone") << QVariant("Mobile-Phone") << "cell";
        // "link" is a station type of its own in the list further down, but as a transmission type
        // it is another word for gateway.
        QTest::newRow("link") << QVariant("link") << "gateway";
        QTest::newRow("maritime-mobile") << QVariant("maritime-mobile") << "maritime";
        QTest::newRow("pc") << QVariant(" PC ") << "internet";
        QTest::newRow("base_station") << QVariant("base_station") << "base";
        QTest::newRow("satellite") << QVariant("Satellite") << "satellite";
        // Also a known station type but not a transmission type, so it falls back to the device
        // default like an empty or null value.
        QTest::newRow("bike") << QVariant("bike") << "internet";
        QTest::newRow("empty") << QVariant("") << "internet";
        QTest::newRow("null") << QVariant() << "internet";
    }

    void transmission_types()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        // The empty environment fixes the fallback at "internet", whatever is set where the test
        // runs.
        QCOMPARE(transmission_type_value(value, QProcessEnvironment()), type);
    }

    void mobile_platform_default()
    {
        QProcessEnvironment env;
        QCOMPARE(device_default_transmission_type(env), QString("internet"));
        env.insert("TARVEX_MOBILE_PLATFORM", "1");
        QCOMPARE(device_default_transmission_type(env), QString("cell"));
        // The fallback for unknown values follows the environment as well: "bike" gave "internet"
        // in the table above and gives "cell" here.
        QCOMPARE(transmission_type_value("bike", env), QString("cell"));
        QProcessEnvironment empty_flag;
        // A variable that is set but empty counts as not set.
        empty_flag.insert("TARVEX_MOBILE_PLATFORM", "");
        QCOMPARE(device_default_transmission_type(empty_flag), QString("internet"));
    }

    void station_types_merge_in_order()
    {
        const QStringList expected = {"base", "mobile", "portable", "cell", "computer", "repeater",
                                      "aeronautical", "satellite", "gateway", "internet", "link",
                                      "maritime", "bike", "hike", "bot", "ai"};
        QStringList keys;
        for (const auto& entry : STATION_TYPES()) {
            keys << entry.key;
        }
        // Comparing lists checks the order as well as the content, so a new type has to be added
        // here at its proper place.
        QCOMPARE(keys, expected);
        const auto& maritime = station_type_entry("maritime");
        QCOMPARE(maritime.icon, QString());
        // Maritime has no icon text and names a kind of icon instead; bike, below, is the other
        // way round. Code that draws an entry has to handle both.
        QCOMPARE(maritime.icon_kind, QString("ship"));
        QCOMPARE(maritime.suffix, QString("/MM"));
        QCOMPARE(maritime.tooltip, QString("/MM - Maritime mobile"));
        const auto& bike = station_type_entry("bike");
        QVERIFY(!bike.icon.isEmpty());
        QVERIFY(bike.icon_kind.isEmpty());
        // An unknown key gives the computer entry, so callers always get an entry they can read.
        QCOMPARE(station_type_entry("no-such-type").key, QString("computer"));
        // Nine against the sixteen station types above, so a station type key cannot be taken for
        // a transmission type without conversion.
        QCOMPARE(TRANSMISSION_TYPES().size(), size_t(9));
    }

    void locale_helpers()
    {
        // Language and country are both given, so the system's own locale does not affect the
        // name.
        QCOMPARE(_qlocale_region_name(QLocale(QLocale::French, QLocale::France)), QString("France"));
        const auto all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, _qlocale_any_region());
        // A loose lower bound, because the exact number depends on the locale data of the Qt in
        // use. It is enough to show that the region works as a wildcard and not as one country.
        QVERIFY(all.size() > 100);
    }
};

QTEST_GUILESS_MAIN(IdentityTest)
#include "tst_identity.moc"
