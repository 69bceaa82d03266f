// The station text the recording archive keeps: received overs from stations whose names
// only look like a callsign are indexed under the name as the program shows it, marked
// and with the hidden characters written out, never as the callsign they pass for.

#include "session/identity.h"
#include "voice/recording_store.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace tarvex;

namespace {

// The station column as SQLite holds it, read by a connection of the test's own.
QStringList stored_stations(const QString& database_path)
{
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"<open failed>"};
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT station FROM recordings ORDER BY rowid", -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

}  // namespace

class RecordingStationTextTest : public QObject {
    Q_OBJECT

private slots:
    void look_alike_stations_are_indexed_as_shown()
    {
        const QStringList stations = {
            "N0DEMO",
            QStringLiteral("\u202EOMED0N"),
            QStringLiteral("N0DEMO\u200B"),
            QStringLiteral("N0\u200DDEMO"),
            QStringLiteral("N0DEMO\u00A0"),
            QStringLiteral("N0D\u0415MO"),
            "K1ABC-L",
        };
        QTemporaryDir root;
        QVERIFY(root.isValid());
        LocalRecordingStore store(root.path());
        for (const QString& station : stations) {
            store.start("RX", station, "chn_club", "Club Net");
            for (int i = 0; i < 5; ++i) {
                store.packet(QByteArray(60, char('a' + i)), "opus");
            }
        }
        store.stop();
        store.close();

        QStringList expected;
        for (const QString& station : stations) {
            expected << shown_station_name(station);
        }
        QCOMPARE(stored_stations(store.database_path()), expected);
        // The callsigns as they were, every look-alike marked and written out.
        QCOMPARE(expected.first(), QString("N0DEMO"));
        QCOMPARE(expected.last(), QString("K1ABC-L"));
        QCOMPARE(expected.at(2), NOT_A_CALLSIGN_MARK + "N0DEMO[U+200B]");
        for (const QString& text : expected.mid(1, expected.size() - 2)) {
            QVERIFY2(text.startsWith(NOT_A_CALLSIGN_MARK), qPrintable(text));
        }
        QCOMPARE(store.rows().size(), stations.size());
    }
};

QTEST_GUILESS_MAIN(RecordingStationTextTest)
#include "tst_recording_station_text.moc"
