/*
 * Checks the JSON writer used for messages whose field order must be kept, which QJsonObject does
 * not do because it sorts its keys. Values are built as JsonObject, JsonArray or JsonValue and
 * turned into compact bytes. The expected bytes are compared exactly, and some results are also
 * read back with QJsonDocument to show that an independent parser agrees.
 */
#include "session/json_writer.h"

#include <QJsonDocument>
#include <QtTest>

using namespace tarvex;

namespace {
// Expected JSON with ' standing for " keeps the cases readable.
QByteArray q(const char* text)
{
    QByteArray out(text);
    // Every apostrophe is replaced, so an expected text cannot contain a real one.
    out.replace('\'', '"');
    return out;
}
}  // namespace

class JsonWriterTest : public QObject {
    Q_OBJECT

private slots:
    void keeps_field_order()
    {
        // The names are deliberately out of alphabetical order, so a sorting container would fail
        // here.
        JsonObject msg{{"type", "voice"}, {"zeta", 1}, {"alpha", true}, {"mid", nullptr}};
        QCOMPARE(msg.to_json(), (q("{'type':'voice','zeta':1,'alpha':true,'mid':null}")));
        msg.set("zeta", 2);  // replacing keeps its place
        msg.set("new", "x");
        QCOMPARE(msg.to_json(), (q("{'type':'voice','zeta':2,'alpha':true,'mid':null,'new':'x'}")));
    }

    void strings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << "abc" << (q("'abc'"));
        QTest::newRow("quote and backslash") << "a\"b\\c" << (q("'a\\'b\\\\c'"));
        QTest::newRow("short escapes") << "\n\r\t\b\f" << (q("'\\n\\r\\t\\b\\f'"));
        QTest::newRow("control") << QString(QChar(0x01)) + QChar(0x1f) << (q("'\\u0001\\u001f'"));
        QTest::newRow("accented") << QString::fromUtf8("é") << (q("'\\u00e9'"));
        QTest::newRow("outside BMP") << QString::fromUtf8("\U0001F600") << (q("'\\ud83d\\ude00'"));
        QTest::newRow("delete") << QString(QChar(0x7f)) << (q("'\\u007f'"));
        QTest::newRow("slash") << "a/b" << (q("'a/b'"));
    }

    void strings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QByteArray out;
        write_json_string(out, text);
        QCOMPARE(out, json);
        // Whatever is written reads back as the same text.
        const auto doc = QJsonDocument::fromJson("[" + out + "]");
        // The text was wrapped in an array because QJsonDocument takes no bare string at the top
        // level.
        QCOMPARE(doc.array().at(0).toString(), text);
    }

    void numbers()
    {
        QCOMPARE(to_json(JsonValue(0)), QByteArray("0"));
        // The magnitude is 2^53 + 1, which a double cannot hold; passing through one would end in
        // 992 instead of 993.
        QCOMPARE(to_json(JsonValue(qint64(-9007199254740993LL))), QByteArray("-9007199254740993"));
        QCOMPARE(to_json(JsonValue(0.35)), QByteArray("0.35"));
        // A whole double is written without a fraction or exponent.
        QCOMPARE(to_json(JsonValue(1700000000.0)), QByteArray("1700000000"));
        QCOMPARE(to_json(JsonValue(1700000000.25)), QByteArray("1700000000.25"));
        QCOMPARE(to_json(JsonValue(-0.00001)), QByteArray("-1e-05"));
        QCOMPARE(to_json(JsonValue(1e300)), QByteArray("1e+300"));
        // JSON has no notation for NaN or infinity, so both become null.
        QCOMPARE(to_json(JsonValue(std::numeric_limits<double>::quiet_NaN())), QByteArray("null"));
        QCOMPARE(to_json(JsonValue(std::numeric_limits<double>::infinity())), QByteArray("null"));
        const auto doc = QJsonDocument::fromJson("[" + to_json(JsonValue(1.0 / 3.0)) + "]");
        QCOMPARE(doc.array().at(0).toDouble(), 1.0 / 3.0);
    }

    void nested_and_from_qjson()
    {
        JsonObject inner{{"b", 2}, {"a", 1}};
        JsonObject outer{{"type", "x"}, {"list", JsonArray{1, "two", JsonArray{}}}, {"inner", inner}};
        QCOMPARE(outer.to_json(), (q("{'type':'x','list':[1,'two',[]],'inner':{'b':2,'a':1}}")));

        const auto doc = QJsonDocument::fromJson(q("{'z':[1.5,null,false],'a':{'k':'v'},'n':3}"));
        // The fields come out as a, n, z although the source had z first: QJsonObject had already
        // sorted them, and the conversion cannot bring the old order back.
        QCOMPARE(to_json(JsonValue::from_qjson(doc.object())),
                 (q("{'a':{'k':'v'},'n':3,'z':[1.5,null,false]}")));
    }
};

QTEST_GUILESS_MAIN(JsonWriterTest)
#include "tst_json_writer.moc"
