/*
 * Checks the text that value_as_text() makes of each kind of JSON value, by parsing a row's JSON
 * as the field "v" of an object and converting that field.
 */
#include "session/wire_values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tarvex;

class WireValuesTest : public QObject {
    Q_OBJECT

private slots:
    void value_as_text_data()
    {
        QTest::addColumn<QByteArray>("json");  // the value of "v"
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QByteArray("\"ticket 1\"") << QStringLiteral("ticket 1");
        QTest::newRow("empty text") << QByteArray("\"\"") << QString();
        QTest::newRow("whole number") << QByteArray("42") << QStringLiteral("42");
        QTest::newRow("negative") << QByteArray("-7") << QStringLiteral("-7");
        // Reading this as a double would give 9007199254740992.
        QTest::newRow("beyond double precision") << QByteArray("9007199254740993") << QStringLiteral("9007199254740993");
        // A whole value drops its fraction, while 2.5 keeps it.
        QTest::newRow("whole number written with a fraction") << QByteArray("3.0") << QStringLiteral("3");
        QTest::newRow("fraction") << QByteArray("2.5") << QStringLiteral("2.5");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
        QTest::newRow("false") << QByteArray("false") << QStringLiteral("false");
        QTest::newRow("null") << QByteArray("null") << QString();
        QTest::newRow("list") << QByteArray("[1, \"a\"]") << QStringLiteral("[1,\"a\"]");
        QTest::newRow("object") << QByteArray("{\"k\": 1}") << QStringLiteral("{\"k\":1}");
    }

    void value_as_text()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        // QJsonDocument takes only an object or a list at the top, so a bare 42 has to be wrapped
        // first.
        const QJsonObject holder = QJsonDocument::fromJson("{\"v\":" + json + "}").object();
        QVERIFY(holder.contains("v"));
        QCOMPARE(tarvex::value_as_text(holder.value("v")), text);
        // A missing field gives an undefined value, which must read as empty, like null.
        QCOMPARE(tarvex::value_as_text(holder.value("absent")), QString());
    }
};

QTEST_GUILESS_MAIN(WireValuesTest)
#include "tst_wire_values.moc"
