// Names and paths inside the recording archive.
#include "voice/recording_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;

// Pins down how a recording's station, start time, direction and id become folder and file names,
// and which paths the archive accepts. Qt Test runs a private slot as a test, and where a slot of
// the same name ending in _data exists, runs it once per row added there, so the cases sit in the
// rows and the test slot holds the comparison. The column names in a _data slot must match the
// names its partner fetches. normalized_root needs real folders and a symbolic link, which it
// builds in a temporary directory.
class RecordingPathsTest : public QObject {
    Q_OBJECT

private slots:
    void safe_station_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("safe");
        QTest::newRow("portable suffix") << "Q0ABC/P" << "Q0ABC_P";
        QTest::newRow("hyphens kept") << "EA/Q0ABC--P" << "EA_Q0ABC--P";
        QTest::newRow("badge") << "Q0ABC-L" << "Q0ABC-L";
        // The literal holds a space, a slash, a dot and one backslash: four replaced characters in
        // a row, yet a single underscore is expected.
        QTest::newRow("run of others is one _") << "A /.\\B" << "A_B";
        QTest::newRow("empty") << "" << "Unknown";
        QTest::newRow("slashes only") << "///" << "Unknown";
        QTest::newRow("edges stripped") << "/Q0ABC/" << "Q0ABC";
        // The leading ../../ shrinks to one underscore, which is then stripped as an edge, so no
        // dots or separators are left to climb with.
        QTest::newRow("climbing path") << "../../etc/passwd" << "etc_passwd";
        // The two non-ASCII letters stand side by side, so they count as one run and give one
        // underscore.
        QTest::newRow("non-ASCII letters") << QString::fromUtf8("Grüße") << "Gr_e";
        QTest::newRow("30 allowed characters cut to 24") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"
                                                         << "ABCDEFGHIJKLMNOPQRSTUVWX";
    }

    void safe_station()
    {
        QFETCH(QString, station);
        QFETCH(QString, safe);
        QCOMPARE(safe_station_name(station), safe);
    }

    void started_at_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        const QDate day(2025, 3, 1);
        // The 987 ms must be dropped, not rounded: 14:05:09.987 is written as 14:05:09.
        const QTime time(14, 5, 9, 987);
        QTest::newRow("UTC has an explicit offset") << QDateTime(day, time, Qt::UTC) << "2025-03-01T14:05:09+00:00";
        // 19800 s is 5 h 30 min, so the minutes of the offset have to be written too.
        QTest::newRow("half-hour east") << QDateTime(day, time, Qt::OffsetFromUTC, 19800)
                                        << "2025-03-01T14:05:09+05:30";
        QTest::newRow("west") << QDateTime(day, time, Qt::OffsetFromUTC, -12600) << "2025-03-01T14:05:09-03:30";
        QTest::newRow("far east") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, 50400)
                                  << "2025-12-31T23:59:59+14:00";
    }

    void started_at()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        QCOMPARE(format_started_at(when), text);
        // The text reads back as the same instant, to the second.
        QCOMPARE(QDateTime::fromString(text, Qt::ISODate).toSecsSinceEpoch(), when.toSecsSinceEpoch());
    }

    void file_name()
    {
        // Folder and file name use the clock time of the value's own offset: 14:05:09 at +01:00
        // stays 14-05-09, not the 13-05-09 of UTC.
        const QDateTime when(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::OffsetFromUTC, 3600);
        QCOMPARE(recording_day_folder(when), QString("2025-03-01"));
        // Of the 32-character id the first eight characters go into the name.
        QCOMPARE(recording_file_name(when, "Q0ABC", "RX", "3f9a0c12d5e04f6f8a1b2c3d4e5f6a7b", "ogg"),
                 QString("2025-03-01_14-05-09_Q0ABC_RX_3f9a0c12.ogg"));
        QCOMPARE(recording_file_name(when, "///", "TX", "0123456789abcdef0123456789abcdef", "wav"),
                 QString("2025-03-01_14-05-09_Unknown_TX_01234567.wav"));
    }

    void normalized_root()
    {
        QTemporaryDir dir;
        // The temporary directory may itself be reached through a link; without resolving it
        // first, the expected paths below would differ from the resolved results.
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(base + "/real"));
        QVERIFY(QFile::link(base + "/real", base + "/link"));

        QCOMPARE(normalize_recording_root("~"), QDir::cleanPath(QDir::homePath()));
        QCOMPARE(normalize_recording_root("~/Tarvex/../Recordings/"),
                 normalize_recording_root(QDir::homePath() + "/Recordings"));
        QCOMPARE(normalize_recording_root("relative/rec"), QDir::cleanPath(QDir::currentPath() + "/relative/rec"));
        QCOMPARE(normalize_recording_root(base + "/link"), base + "/real");
        // Links resolve as far as the path exists; the missing rest is kept.
        QCOMPARE(normalize_recording_root(base + "/link/missing/deeper"), base + "/real/missing/deeper");
        QCOMPARE(normalize_recording_root(base + "/./real//x/.."), base + "/real");
    }

    void inside_root_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("resolved");  // empty: refused
        QTest::newRow("day file") << "2025-03-01/a.ogg" << "/archive/2025-03-01/a.ogg";
        QTest::newRow("doubled separator") << "2025-03-01//a.ogg" << "/archive/2025-03-01/a.ogg";
        QTest::newRow("parent") << "../x" << "";
        QTest::newRow("climbs out midway") << "2025-03-01/../../x" << "";
        // This would clean to b.ogg inside the root, but a .. component is refused before any such
        // reasoning.
        QTest::newRow("dot dot even when it stays inside") << "a/../b.ogg" << "";
        QTest::newRow("backslash parent") << "..\\x" << "";
        QTest::newRow("absolute") << "/etc/passwd" << "";
        QTest::newRow("backslash root") << "\\x" << "";
        QTest::newRow("empty") << "" << "";
        // A dot names the root folder, not something below it.
        QTest::newRow("the root itself") << "." << "";
    }

    void inside_root()
    {
        QFETCH(QString, relative);
        QFETCH(QString, resolved);
        const std::optional<QString> path = resolve_inside_root("/archive", relative);
        // A refusal, nullopt, becomes an empty string here to match the empty marker in the rows.
        QCOMPARE(path.value_or(QString()), resolved);
    }
};

QTEST_GUILESS_MAIN(RecordingPathsTest)
#include "tst_recording_paths.moc"
