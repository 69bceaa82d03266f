// The one rule behind a station row's activity: which name is transmitting, received or
// queued, and which names the list needs to ask about at all.

#include "channels/station_activity.h"

#include <QVariantMap>
#include <QtTest>

using namespace tarvex;

namespace {
const QString OWN = QStringLiteral("K1ABC");
}  // namespace

// Runs a table of cases through state(): names match whatever their case and outer spaces, and
// transmitting or being received wins over waiting in the queue.
class StationActivityTest : public QObject {
    Q_OBJECT

private slots:
    void state_of_a_row_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QVariantList>("waiting");
        QTest::addColumn<bool>("transmitting");
        QTest::addColumn<bool>("own_waiting");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("state");

        const QVariantList none;
        // The queue mixes the forms an entry can take: a record with a station, here padded and in
        // lower case, a bare name, and a record with no station, which must match no row.
        const QVariantList queue{QVariantMap{{"station", " n0aaa "}, {"position", 1}}, "W2BBB",
                                 QVariantMap{{"source_channel_id", "chn_linked"}}};

        QTest::newRow("own, transmitting") << "" << none << true << false << OWN << "tx";
        QTest::newRow("own, any case and spaces") << "" << none << true << false << " k1abc " << "tx";
        QTest::newRow("own, idle") << "" << none << false << false << OWN << "";
        // The own wait flag is enough without a queue entry, and receiving W1XYZ does not change
        // the own row.
        QTest::newRow("own, request waiting") << "W1XYZ" << none << false << true << OWN << "queued";
        QTest::newRow("own, transmitting wins over its wait") << "" << none << true << true << OWN << "tx";
        QTest::newRow("own, listed in the queue") << "" << QVariantList{"K1ABC"} << false << false << OWN << "queued";
        // Both flags speak for the own name only, so W2BBB stays idle although both are set.
        QTest::newRow("another, while the own transmits") << "" << none << true << true << "W2BBB" << "";
        // K1AB is the start of K1ABC: a comparison that stopped at the shorter name would wrongly
        // give "tx".
        QTest::newRow("shorter than the own name") << "" << none << true << false << "K1AB" << "";
        QTest::newRow("received") << " W1XYZ " << none << false << false << "w1xyz" << "rx";
        QTest::newRow("received wins over queued") << "W1XYZ" << QVariantList{"W1XYZ"} << false << false << "W1XYZ"
                                                   << "rx";
        // An empty remote means nobody is received; compared as plain text it would equal the
        // empty station name and give "rx".
        QTest::newRow("nobody received, empty name") << "" << none << false << false << "" << "";
        // Trimmed, this name is empty, as is the station read from a record that has none; the two
        // must not meet as "queued".
        QTest::newRow("blank name") << "" << QVariantList{QVariantMap{{"source_channel_id", "chn_linked"}}} << true
                                    << true << "  " << "";
        QTest::newRow("queued by record") << "" << queue << false << false << "N0AAA" << "queued";
        QTest::newRow("queued by name") << "" << queue << false << false << "w2bbb" << "queued";
        QTest::newRow("not in the queue") << "W1XYZ" << queue << false << false << "K9ZZZ" << "";
    }

    // A row whose state is not empty is among the keys the list asks about, so a big list
    // that asks only those rows shows the same.
    void state_of_a_row()
    {
        QFETCH(QString, remote);
        QFETCH(QVariantList, waiting);
        QFETCH(bool, transmitting);
        QFETCH(bool, own_waiting);
        QFETCH(QString, station);
        QFETCH(QString, state);
        // The own name is padded and in lower case here while the rows use K1ABC, so both sides of
        // the comparison have to be normalized.
        const StationActivity activity(QStringLiteral(" k1abc"), remote, waiting, transmitting, own_waiting);
        QCOMPARE(activity.state(station), state);
        // Checked one way only: a key listed for a row whose state is empty does not fail the
        // test.
        if (!state.isEmpty()) {
            QVERIFY(activity.active_keys().contains(station_activity_key(station)));
        }
    }
};

QTEST_GUILESS_MAIN(StationActivityTest)
#include "tst_station_activity.moc"
