/*
 * Checks how lists of serial ports become the entries offered for Radio TX and for COS, and the
 * sentences that explain the chosen pair. The rows supply the ports as plain values, so the
 * results do not depend on the devices of the machine. Entries for Radio TX are built from two
 * port lists and the port chosen before; those for COS are then derived from such TX entries
 * together with the TX port and method. The expected texts are compared whole, so a change of
 * wording has to be made here too.
 */
#include "gateway/gateway_ports.h"

#include <QtTest>

using namespace tarvex;

namespace {
// Joins the visible text and the data of an entry with "=", so one list comparison covers both
// along with the order and the count. An entry without data ends in "=", as in "No COM ports
// found=".
QStringList texts(const QList<PortListEntry>& entries)
{
    QStringList list;
    for (const PortListEntry& entry : entries) list << entry.text + "=" + entry.data;
    return list;
}
const QString D = QString::fromUtf8(" \u2014 ");
}  // namespace

class GatewayPortsTest : public QObject {
    Q_OBJECT

private slots:
    void tx_entries_data()
    {
        QTest::addColumn<QList<SerialPortEntry>>("facility");
        QTest::addColumn<QList<SerialPortEntry>>("info");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("nothing") << QList<SerialPortEntry>{} << QList<SerialPortEntry>{} << QString()
                                 << QStringList({"No COM ports found="});
        // The description is trimmed, so " FT232R " gives "FT232R". With an empty one the entry is
        // the bare port name, without a dangling dash.
        QTest::newRow("description or bare name")
            << QList<SerialPortEntry>{{"/dev/ttyUSB0", " FT232R "}, {"/dev/ttyACM0", ""}} << QList<SerialPortEntry>{}
            << QString() << QStringList({"/dev/ttyUSB0" + D + "FT232R=/dev/ttyUSB0", "/dev/ttyACM0=/dev/ttyACM0"});
        // The facility list comes before the info list, so ttyUSB0 keeps "First" and its second
        // mention adds nothing. A name made only of blanks gives no entry, even with a
        // description.
        QTest::newRow("duplicates once, first label wins")
            << QList<SerialPortEntry>{{"/dev/ttyUSB0", "First"}}
            << QList<SerialPortEntry>{{"/dev/ttyUSB0", "Second"}, {"/dev/ttyUSB1", "Maker Inc"}, {"  ", "x"}}
            << QString()
            << QStringList({"/dev/ttyUSB0" + D + "First=/dev/ttyUSB0", "/dev/ttyUSB1" + D + "Maker Inc=/dev/ttyUSB1"});
        // A port chosen earlier that is in neither list is kept at the end. Its data is still the
        // plain name, so the choice can be matched when the port returns.
        QTest::newRow("vanished previous waits")
            << QList<SerialPortEntry>{{"/dev/ttyUSB1", ""}} << QList<SerialPortEntry>{} << QString("COM5")
            << QStringList({"/dev/ttyUSB1=/dev/ttyUSB1", "COM5" + D + "disconnected; waiting to reconnect=COM5"});
        // The waiting entry is enough to keep the "No COM ports found" placeholder out.
        QTest::newRow("only the waiting one")
            << QList<SerialPortEntry>{} << QList<SerialPortEntry>{} << QString("COM5")
            << QStringList({"COM5" + D + "disconnected; waiting to reconnect=COM5"});
    }

    void tx_entries()
    {
        QFETCH(QList<SerialPortEntry>, facility);
        QFETCH(QList<SerialPortEntry>, info);
        QFETCH(QString, previous);
        QFETCH(QStringList, entries);
        QCOMPARE(texts(gateway_tx_port_entries(facility, info, previous)), entries);
    }

    void cos_labels_by_method_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("usage");
        QTest::newRow("RTS") << "RTS" << "RTS in use for Radio TX";
        QTest::newRow("DTR") << "DTR" << "DTR in use for Radio TX";
        QTest::newRow("CAT") << "CAT Command" << "CAT in use for Radio TX";
        QTest::newRow("bytes") << "Serial Bytes" << "serial commands in use for Radio TX";
        QTest::newRow("VOX") << "VOX" << "selected for Radio TX";
        // An unknown method gets a general text here, whereas cos_port_guidance() repeats its
        // name, as the "shared other" row below shows.
        QTest::newRow("other") << "Foo" << "Radio TX configured";
    }

    void cos_labels_by_method()
    {
        QFETCH(QString, method);
        QFETCH(QString, usage);
        // The last entry is the placeholder with empty data. It must not reach the COS list, where
        // empty data already means sharing the Radio TX port.
        const QList<PortListEntry> tx = {{"COM3 x", "COM3"}, {"COM4", "COM4"}, {"No COM ports found", ""}};
        // The first entry has empty data and follows whichever port Radio TX uses; the second
        // names COM3 itself. The second also shows "COM3" rather than "COM3 x", so its text comes
        // from the data and not from the TX label.
        QCOMPARE(texts(gateway_cos_port_entries(tx, "COM3", method)),
                 QStringList({"Use Radio TX port" + D + "COM3 \u00B7 " + usage + "=",
                              "COM3" + D + "Shared with Radio TX \u00B7 " + usage + "=COM3",
                              "COM4" + D + "Available for dedicated COS=COM4"}));
        // Sharing is still offered when there are no ports at all, with "Radio TX port" in place
        // of the missing name.
        QCOMPARE(texts(gateway_cos_port_entries({}, "", method)),
                 QStringList({"Use Radio TX port" + D + "Radio TX port \u00B7 " + usage + "="}));
    }

    void cos_guidance_data()
    {
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("method");
        // Empty means that COS shares the Radio TX port. Naming that same port, as in the "same as
        // TX" row, is a case of its own with another sentence.
        QTest::addColumn<QString>("cos");
        QTest::addColumn<QString>("text");
        QTest::newRow("no port") << "" << "RTS" << "" << "Select a Radio TX or dedicated COS COM port.";
        QTest::newRow("shared RTS") << "COM3" << "RTS" << ""
                                    << "COM3 is shared: RTS output handles Radio TX and DSR monitors COS (High = active).";
        QTest::newRow("shared CAT") << "COM3" << "CAT Command" << ""
                                    << "COM3 is shared: CAT control handles Radio TX and DSR monitors COS (High = active).";
        QTest::newRow("shared other") << "COM3" << "Foo" << ""
                                      << "COM3 is shared: Foo handles Radio TX and DSR monitors COS (High = active).";
        QTest::newRow("same as TX") << "COM3" << "DTR" << "COM3"
                                    << "COM3 is the Radio TX port; DSR will share it as the COS input (High = active).";
        QTest::newRow("dedicated") << "COM3" << "VOX" << "COM4"
                                   << "COM4 is dedicated to DSR COS input (High = active); Radio TX remains on COM3.";
        QTest::newRow("dedicated, no TX") << "" << "VOX" << "COM4"
                                          << "COM4 is dedicated to DSR COS input (High = active); Radio TX remains on its own port.";
    }

    void cos_guidance()
    {
        QFETCH(QString, tx);
        QFETCH(QString, method);
        QFETCH(QString, cos);
        QFETCH(QString, text);
        // The input line and its active state stay at DSR and High, so the rows vary only the two
        // ports and the method.
        QCOMPARE(cos_port_guidance(tx, method, cos, "DSR", "High"), text);
    }

    void present_names()
    {
        // Names are trimmed before they are merged, so " /dev/a " and "/dev/a" count once. An
        // empty name is dropped even though it has a description.
        const QSet<QString> names = gateway_present_port_names({{" /dev/a ", ""}, {"", "x"}}, {{"/dev/b", ""}, {"/dev/a", ""}});
        QCOMPARE(names, QSet<QString>({"/dev/a", "/dev/b"}));
    }
};

QTEST_GUILESS_MAIN(GatewayPortsTest)
#include "tst_gateway_ports.moc"
