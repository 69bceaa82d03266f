/*
 * Checks how loosely typed JSON fields are turned into text, whole numbers, decimal numbers,
 * flags, records and lists. Samples are written as JSON with single quotes and parsed by
 * json_value() or json_record(), so the converters get the variants that real JSON yields. The
 * table-driven slots test the converters on single values, and the later slots test the readers
 * that look up a key in a record and apply a default. The two layers differ on failure: a
 * converter reports it with an empty optional, while a reader's default stands in for an absent
 * key, and for a bad value only in the lenient form.
 */
#include "session/record_fields.h"
#include "support/json_records.h"

#include <QJsonObject>
#include <QtTest>

using namespace tarvex;
using tarvex::test::json_record;
using tarvex::test::json_value;

class RecordFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void text_conversion_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text kept with blanks") << json_value("' Ab c '") << " Ab c ";
        QTest::newRow("whole number") << json_value("42") << "42";
        QTest::newRow("negative") << json_value("-7") << "-7";
        QTest::newRow("fraction") << json_value("2.5") << "2.5";
        // JSON does not separate 3 from 3.0, so a double without a fraction must read as "3", the
        // same text a whole number gives.
        QTest::newRow("integral double") << json_value("3.0") << "3";
        QTest::newRow("large") << json_value("12345678901") << "12345678901";
        // Null turns into empty text, not the word "null", so a null name shows as blank.
        QTest::newRow("null is empty") << json_value("null") << "";
        QTest::newRow("true") << json_value("true") << "true";
        QTest::newRow("false") << json_value("false") << "false";
        QTest::newRow("list as JSON") << json_value("[1,'a']") << "[1,\"a\"]";
        QTest::newRow("record as JSON") << json_value("{'a':1}") << "{\"a\":1}";
    }

    void text_conversion()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(field_text(value), text);
    }

    void whole_number_conversion_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<qint64>("number");
        QTest::newRow("3") << json_value("3") << true << qint64(3);
        // A JSON number loses its fraction toward zero, so 3.9 gives 3 and -3.9 gives -3, where
        // rounding down would give -4. The text '3.5' further down fails instead of being cut.
        QTest::newRow("3.9 cut toward zero") << json_value("3.9") << true << qint64(3);
        QTest::newRow("-3.9 cut toward zero") << json_value("-3.9") << true << qint64(-3);
        QTest::newRow("text 3") << json_value("'3'") << true << qint64(3);
        QTest::newRow("text with blanks") << json_value("' +12 '") << true << qint64(12);
        QTest::newRow("text -4") << json_value("'-4'") << true << qint64(-4);
        QTest::newRow("true") << json_value("true") << true << qint64(1);
        QTest::newRow("false") << json_value("false") << true << qint64(0);
        QTest::newRow("null fails") << json_value("null") << false << qint64(0);
        QTest::newRow("text fraction fails") << json_value("'3.5'") << false << qint64(0);
        QTest::newRow("word fails") << json_value("'three'") << false << qint64(0);
        QTest::newRow("empty text fails") << json_value("''") << false << qint64(0);
        QTest::newRow("list fails") << json_value("[3]") << false << qint64(0);
        QTest::newRow("record fails") << json_value("{}") << false << qint64(0);
        // 1e30 lies far above the largest qint64, about 9.2e18. The range has to be checked before
        // the cast, because converting such a double to an integer is undefined in C++.
        QTest::newRow("beyond 64 bits fails") << json_value("1e30") << false << qint64(0);
        QTest::newRow("text beyond 64 bits fails") << json_value("'99999999999999999999'") << false << qint64(0);
    }

    void whole_number_conversion()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, converts);
        QFETCH(qint64, number);
        const auto result = field_whole_number(value);
        // QCOMPARE leaves the slot on a mismatch, so the dereference below is reached only when a
        // value is present. The number in a failing row is a mere filler.
        QCOMPARE(result.has_value(), converts);
        if (converts) {
            QCOMPARE(*result, number);
        }
    }

    void number_conversion_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<double>("number");
        QTest::newRow("fraction") << json_value("1700000000.25") << true << 1700000000.25;
        QTest::newRow("text fraction") << json_value("' 2.5 '") << true << 2.5;
        QTest::newRow("text exponent") << json_value("'1e3'") << true << 1000.0;
        QTest::newRow("true") << json_value("true") << true << 1.0;
        QTest::newRow("text nan fails") << json_value("'nan'") << false << 0.0;
        QTest::newRow("text inf fails") << json_value("'inf'") << false << 0.0;
        QTest::newRow("word fails") << json_value("'soon'") << false << 0.0;
        QTest::newRow("null fails") << json_value("null") << false << 0.0;
    }

    void number_conversion()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, converts);
        QFETCH(double, number);
        const auto result = field_number(value);
        QCOMPARE(result.has_value(), converts);
        if (converts) {
            QCOMPARE(*result, number);
        }
    }

    void flag_conversion_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("flag");
        QTest::newRow("true") << json_value("true") << true;
        QTest::newRow("false") << json_value("false") << false;
        QTest::newRow("null") << json_value("null") << false;
        QTest::newRow("zero") << json_value("0") << false;
        QTest::newRow("zero point zero") << json_value("0.0") << false;
        QTest::newRow("one") << json_value("1") << true;
        QTest::newRow("empty text") << json_value("''") << false;
        // Text is judged by being empty or not, never by its words, so 'false' counts as true.
        // Lists and records follow the same rule: [0] is true because it has an item.
        QTest::newRow("text false is true") << json_value("'false'") << true;
        QTest::newRow("empty list") << json_value("[]") << false;
        QTest::newRow("list") << json_value("[0]") << true;
        QTest::newRow("empty record") << json_value("{}") << false;
        QTest::newRow("record") << json_value("{'a':0}") << true;
    }

    void flag_conversion()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, flag);
        QCOMPARE(field_flag(value), flag);
    }

    void defaults_apply_only_to_absent_keys()
    {
        // All three keys are present with unusable values, while "missing" is absent. A present
        // null gives empty text or false and does not bring in the default.
        const QVariantMap record = json_record("{'name': null, 'count': 'x', 'on': null}");
        QCOMPARE(text_field(record, "name", "fallback"), QString());
        QCOMPARE(text_field(record, "missing", "fallback"), QString("fallback"));
        // The strict reader reports 'x' as a failure even though a default of 5 was passed; the
        // lenient reader below returns that 5 for the same field.
        QVERIFY(!whole_number_field(record, "count", 5).has_value());
        QCOMPARE(*whole_number_field(record, "missing", 5), qint64(5));
        QCOMPARE(lenient_whole_number_field(record, "count", 5), qint64(5));
        QCOMPARE(flag_field(record, "on", true), false);
        QCOMPARE(flag_field(record, "missing", true), true);
    }

    void json_wrappers_read_like_plain_values()
    {
        // Builds variants that hold QJsonObject and QJsonArray, not QVariantMap and QVariantList,
        // since callers may pass either form.
        const QJsonObject object{{"name", "x"}, {"items", QJsonArray{1, QJsonObject{{"a", 1}}, "b"}}};
        QVERIFY(is_record(QVariant(object)));
        QCOMPARE(as_record(QVariant(object)).value("name").toString(), QString("x"));
        // Of the items 1, {"a":1} and "b", only the object is a record, so one remains.
        QCOMPARE(record_items(QVariant(object.value("items"))).size(), 1);
        // Text items keep their blanks and other items are converted, with null as "". No item is
        // dropped, so positions in the list stay the same.
        QCOMPARE(text_list_field(json_record("{'l': [' a ', 2, null]}"), "l"), QStringList({" a ", "2", ""}));
        QVERIFY(text_list_field(json_record("{'l': 'a'}"), "l").isEmpty());
    }

    void character_cuts_count_code_points_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
        QTest::newRow("shorter") << "abc" << 5 << "abc";
        QTest::newRow("cut") << "abcdef" << 4 << "abcd";
        // The limit counts code points, not QString units: "ab" plus the face is 3 characters but
        // 4 UTF-16 units. A plain left(3) would keep half of the surrogate pair and leave invalid
        // text.
        QTest::newRow("pair kept whole") << (QString("ab") + face + "c") << 3 << (QString("ab") + face);
        QTest::newRow("pair not split") << (QString("abc") + face) << 3 << "abc";
        QTest::newRow("pairs counted once") << (face + face + face) << 2 << (face + face);
        QTest::newRow("zero") << "abc" << 0 << "";
    }

    void character_cuts_count_code_points()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(first_characters(text, limit), expected);
    }

    void title_case_words()
    {
        QCOMPARE(title_case("pending"), QString("Pending"));
        // The rest of a word is lowered as well, so "ALWAYS" becomes "Always".
        QCOMPARE(title_case("ALWAYS allow"), QString("Always Allow"));
        QCOMPARE(title_case(""), QString());
    }
};

// Needs no window system, as the tested conversions work on plain data.
QTEST_GUILESS_MAIN(RecordFieldsTest)
#include "tst_record_fields.moc"
