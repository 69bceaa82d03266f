/*
 * Checks the timeout and hang choice lists, the search that maps a stored value to a place in such
 * a list, the reading of stored numbers, and the texts shown for durations and receive methods.
 * The search runs on the real hang values through hang_data(), so the indexes its rows expect are
 * positions in the list that option_lists() pins down. A change to that list therefore has to be
 * carried into both tests. QTest pairs a _data() function with the test of the same name and runs
 * that test once for each row.
 */
#include "gateway/gateway_options.h"

#include <QtTest>

using namespace tarvex;

namespace {
// Keeps only the values, in list order, so an index from the search is also a position in
// gateway_hang_options(): 0 ms is at 0, 200 at 1, 400 at 2, and so on up to 3000 at 7.
QVariantList hang_data()
{
    QVariantList data;
    for (const GatewayOption& option : gateway_hang_options()) {
        data << option.value;
    }
    return data;
}
}  // namespace

class GatewayOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void option_lists()
    {
        const QList<GatewayOption> timeouts = gateway_timeout_options();
        QCOMPARE(timeouts.size(), 10);
        QCOMPARE(timeouts.first().label, QString("1 minute"));
        QCOMPARE(timeouts.first().value, 60);
        QCOMPARE(timeouts.at(2).label, QString("3 minutes"));
        QCOMPARE(timeouts.last().label, QString("10 minutes"));
        QCOMPARE(timeouts.last().value, 600);
        // Label and value are joined so that one comparison covers the wording, the numbers, the
        // order and the length of the list.
        QStringList labels;
        for (const GatewayOption& option : gateway_hang_options()) {
            labels << QString("%1=%2").arg(option.label).arg(option.value);
        }
        QCOMPARE(labels, QStringList({"OFF=0", "200 ms=200", "400 ms=400", "600 ms=600", "800 ms=800",
                                      "1 second=1000", "2 seconds=2000", "3 seconds=3000"}));
    }

    void choose_on_hang_list_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("index");
        QTest::newRow("250 nearest 200") << QVariant(250) << 1;
        // 300 is 100 away from both 200 and 400. The earlier entry wins, so a later one may
        // replace it only when it is strictly nearer.
        QTest::newRow("300 tie goes to the first") << QVariant(300) << 1;
        QTest::newRow("5000 nearest 3 seconds") << QVariant(5000) << 7;
        QTest::newRow("text of a whole number") << QVariant(QString("400")) << 2;
        QTest::newRow("stored JSON real 400.0") << QVariant(400.0) << 2;
        QTest::newRow("real 180.0 nearest 200") << QVariant(180.0) << 1;
        QTest::newRow("negative nearest OFF") << QVariant(-50) << 0;
        // A real is used only when it is whole: 180.0 goes to 200, which is 20 away, but 150.5
        // gives -1, the answer for no choice.
        QTest::newRow("fraction changes nothing") << QVariant(150.5) << -1;
        QTest::newRow("not a number") << QVariant(QString("abc")) << -1;
        // An invalid QVariant converts to 0, which would select OFF at index 0; it has to give -1
        // instead.
        QTest::newRow("nothing") << QVariant() << -1;
        QTest::newRow("exact 0") << QVariant(0) << 0;
    }

    void choose_on_hang_list()
    {
        QFETCH(QVariant, value);
        QFETCH(int, index);
        QCOMPARE(choose_option_index(hang_data(), value), index);
    }

    void choose_by_text_and_without_numbers()
    {
        const QVariantList texts = {QString("RTS"), QString("DTR"), QString("400")};
        // Text data is compared exactly; whole numbers look only at numeric entries.
        QCOMPARE(choose_option_index(texts, QString("DTR")), 1);
        QCOMPARE(choose_option_index(texts, QString("dtr")), -1);
        QCOMPARE(choose_option_index(texts, 400), -1);
        QCOMPARE(choose_option_index(texts, QString("400")), 2);
        QCOMPARE(choose_option_index({}, 5), -1);
        // Mixed: the text entry is skipped for the nearest choice.
        QCOMPARE(choose_option_index({QString("x"), 100, QVariant(), 300}, 260), 3);
    }

    void timeout_and_hang_from_stored_values()
    {
        // A missing value gives the longest timeout, not the shortest. Stored numbers outside 60
        // to 600 stop at the nearer end, so 5 becomes 60 and 6000 becomes 600.
        QCOMPARE(gateway_timeout_seconds_from(QVariant()), 600);
        QCOMPARE(gateway_timeout_seconds_from(180), 180);
        QCOMPARE(gateway_timeout_seconds_from(5), 60);
        QCOMPARE(gateway_timeout_seconds_from(6000), 600);
        QCOMPARE(gateway_hang_milliseconds_from(QVariant()), 0);
        QCOMPARE(gateway_hang_milliseconds_from(2000), 2000);
    }

    void format_duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("ten minutes") << 600.0 << "10:00";
        QTest::newRow("under a minute") << 59.0 << "00:59";
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("negative") << -3.0 << "00:00";
        // Two digits are the least for the minutes, not the most: 6000 / 60 is 100 and stays
        // whole.
        QTest::newRow("over 99 minutes keeps all digits") << 6000.0 << "100:00";
        QTest::newRow("three minutes") << 180.0 << "03:00";
    }

    void format_duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(format_tot_duration(seconds), text);
    }

    void display_names_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("name");
        QTest::newRow("manual") << "Manual" << "Manual";
        QTest::newRow("vox") << "VOX" << "VOX";
        QTest::newRow("cat") << "CAT Busy" << "CAT";
        QTest::newRow("cts") << "Serial COS - CTS" << "COS-CTS";
        QTest::newRow("dsr") << "Serial COS - DSR" << "COS-DSR";
        QTest::newRow("dcd") << "Serial COS - DCD" << "COS-DCD";
        // Empty text counts as Manual, while unknown text is passed through as it stands.
        QTest::newRow("empty") << "" << "Manual";
        QTest::newRow("unknown unchanged") << "Something" << "Something";
    }

    void display_names()
    {
        QFETCH(QString, method);
        QFETCH(QString, name);
        QCOMPARE(dashboard_rx_display_name(method), name);
    }
};

QTEST_GUILESS_MAIN(GatewayOptionsTest)
#include "tst_gateway_options.moc"
