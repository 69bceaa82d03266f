// The restore decisions of the desktop settings: which server profile a stored (or
// legacy) value gives, which channel is rejoined, and when a saved geometry applies.
#include "session/constants.h"
#include "window/desktop_settings.h"

#include <QtTest>

using namespace tarvex;

// QtTest runs a slot once for each row that the slot of the same name plus _data fills, and the
// columns are fetched by name and type. A column renamed or retyped in one of the two must change
// in the other, or the fetch fails at run time.
class DesktopSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // The build may point the default host anywhere; these cases need a remote one.
    void initTestCase() { DEFAULT_PUBLIC_SERVER = QStringLiteral("voice.example.org"); }

    void server_profile_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("stored profile") << "local" << "example.org" << "local";
        // The stored value is trimmed and lower-cased before it is matched, and a known profile
        // wins over the legacy host, which alone would give "local" here.
        QTest::newRow("stored profile, blanks and case") << " USA " << "localhost" << "usa";
        QTest::newRow("unknown profile, legacy localhost") << "mars" << "localhost" << "local";
        QTest::newRow("legacy localhost, any case, blanks") << none << "  LocalHost " << "local";
        QTest::newRow("legacy ::1") << none << "::1" << "local";
        QTest::newRow("legacy 127.0.0.1") << none << "127.0.0.1" << "local";
        QTest::newRow("legacy other host") << none << "voice.example.org" << "usa";
        // The match is on the exact address, not on the whole 127.x.x.x loopback range.
        QTest::newRow("legacy 127.0.0.2 is not this computer") << none << "127.0.0.2" << "usa";
        QTest::newRow("nothing stored") << none << none << "usa";
    }

    void server_profile()
    {
        QFETCH(QString, stored);
        QFETCH(QString, legacy);
        QFETCH(QString, expected);
        QCOMPARE(restored_server_profile(stored, legacy), expected);
    }

    void rejoin_data()
    {
        QTest::addColumn<QString>("joined");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("last_joined");
        QTest::addColumn<QString>("expected");
        const QString none;
        // The joined value is trimmed and wins although the legacy list, the active channel and
        // the last joined one all name other channels.
        QTest::newRow("joined wins") << " chn_b " << "[\"chn_a\"]" << "chn_a" << "chn_c" << "chn_b";
        QTest::newRow("legacy: active in the set") << none << "[\"chn_a\",\"chn_b\"]" << "chn_b" << "chn_c" << "chn_b";
        // The set is sorted rather than read in stored order: chn_b is listed first, yet chn_a is
        // the answer.
        QTest::newRow("legacy: active not in the set gives the smallest")
            << none << "[\"chn_b\",\"chn_a\"]" << "chn_z" << none << "chn_a";
        // Entries are trimmed before they are judged: " " becomes empty and is dropped, " chn_q "
        // becomes chn_q, and the audio test channel is no place to rejoin.
        QTest::newRow("legacy: blanks and audio test left out")
            << none << "[\" \",\"chn_audio_test\",\" chn_q \"]" << none << none << "chn_q";
        // The first entry, four bytes in UTF-8, is a surrogate pair in a QString. Surrogate units
        // sort below the last part of the basic plane, so a plain QString comparison would pick
        // this entry; by code point the second is smaller.
        QTest::newRow("legacy: code-point order beyond the basic plane")
            << none << QString::fromUtf8("[\"\xF0\x9F\x98\x80\",\"\xEF\xBD\x81\"]") << none << none
            << QString::fromUtf8("\xEF\xBD\x81");
        QTest::newRow("legacy: not JSON falls back") << none << "[chn_a" << none << "chn_last" << "chn_last";
        QTest::newRow("legacy: an object is not a list") << none << "{\"a\":1}" << none << "chn_last" << "chn_last";
        QTest::newRow("only last joined") << none << none << none << " chn_last " << "chn_last";
        QTest::newRow("last joined is the audio test") << none << none << none << AUDIO_TEST_CHANNEL_ID << "";
        // A joined value that names the audio test ends the search: the result is empty and
        // chn_last is not tried.
        QTest::newRow("joined is the audio test") << AUDIO_TEST_CHANNEL_ID << none << none << "chn_last" << "";
        QTest::newRow("nothing") << none << none << none << none << "";
    }

    void rejoin()
    {
        QFETCH(QString, joined);
        QFETCH(QString, legacy);
        QFETCH(QString, active);
        QFETCH(QString, last_joined);
        QFETCH(QString, expected);
        QCOMPARE(rejoin_target(joined, legacy, active, last_joined), expected);
    }

    void geometry_scale_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("current");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << 1.0 << 1.0 << true;
        QTest::newRow("within a thousandth") << 0.75 << 0.7505 << true;
        QTest::newRow("another scale") << 0.75 << 0.76 << false;
        // The difference is 0.0011, just over the limit of a thousandth; the row "within a
        // thousandth" differs by 0.0005.
        QTest::newRow("just outside") << 0.75 << 0.7511 << false;
    }

    void geometry_scale()
    {
        QFETCH(double, stored);
        QFETCH(double, current);
        QFETCH(bool, matches);
        QCOMPARE(geometry_scale_matches(stored, current), matches);
    }

    // The command must name the real file, not the link it was started through, and the quotes
    // keep a path with a blank, as in "Tarvex Desktop", in one piece.
    void startup_command_is_the_resolved_quoted_path()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("Tarvex Desktop"));
        // The target has to exist, since canonicalFilePath() returns an empty string for a missing
        // file.
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        const QString canonical = QFileInfo(target).canonicalFilePath();
        QCOMPARE(startup_command(link), QLatin1Char('"') + canonical + QLatin1Char('"'));
    }
};

QTEST_GUILESS_MAIN(DesktopSettingsTest)
#include "tst_desktop_settings.moc"
