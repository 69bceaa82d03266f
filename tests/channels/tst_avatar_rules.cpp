/*
 * Checks, with literal expected values, the rules for initials, picture file names, photo download
 * timing and the placement of row cells and the hover card. Qt Test runs each private slot by
 * itself, and a slot ending in _data fills the table its namesake goes through row by row; QFETCH
 * finds a column by its name at run time, so both must agree. Clock, row and screen are passed in
 * as arguments, so nothing waits or opens a window. UI_SCALE is the one shared state and is set
 * first.
 */
#include "channels/avatar_rules.h"
#include "channels/station_row_geometry.h"
#include "session/constants.h"

#include <QtTest>

using namespace tarvex;

class AvatarRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The rectangles expected further down are design pixels and
    // hold only at scale 1.
    void initTestCase() { UI_SCALE = 1.0; }

    void initials_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("initials");
        QTest::newRow("first and last letter") << "K1ABC" << "KC";
        // The badge goes before the letters are picked, otherwise this would give "KL". "/P" below
        // is no badge, so its P counts as the last letter.
        QTest::newRow("link badge dropped") << "K1ABC-L" << "KC";
        QTest::newRow("repeater badge, lower case") << " k1abc-r " << "KC";
        QTest::newRow("one letter") << "W1" << "W";
        QTest::newRow("no letters") << "123" << "?";
        QTest::newRow("a badge alone is not a letter") << "9-L" << "?";
        QTest::newRow("portable suffix counts") << "W1AW/P" << "WP";
    }
    void initials()
    {
        QFETCH(QString, username);
        QFETCH(QString, initials);
        QCOMPARE(avatar_initials(username), initials);
    }

    void channel_initials_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << QVariant("north net") << "NN";
        QTest::newRow("first two of three") << QVariant("Alpha Bravo Charlie") << "AB";
        QTest::newRow("one word") << QVariant("Dash") << "D";
        QTest::newRow("absent") << QVariant() << "C";
        // A blank name and an absent one have different fallbacks: "CH" here, a single "C" above.
        QTest::newRow("blank") << QVariant("   ") << "CH";
        // Each word's first letter is upper-cased after it is picked, and sharp s becomes "SS", so
        // the result can be longer than two characters.
        QTest::newRow("upper-casing lengthens") << QVariant(QString::fromUtf8("\u00DFa b")) << "SSB";
        QTest::newRow("tabs and line ends part words") << QVariant("\t north\r\n\v\fnet ") << "NN";
        // Only ASCII white space parts words (as \s+ did): a no-break space does not.
        QTest::newRow("no-break space") << QVariant(QString::fromUtf8("north\u00A0net bay")) << "NB";
    }
    void channel_initials()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, initials);
        // The qualifier is needed: inside the class the plain name finds the test slot, which
        // hides the free function.
        QCOMPARE(tarvex::channel_initials(name), initials);
    }

    void safe_file_names_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("file");
        QTest::newRow("slash") << "w1aw/p" << "W1AW_P.png";
        QTest::newRow("badge kept") << "K1ABC-L" << "K1ABC-L.png";
        // Each refused character becomes one underscore: two dots and a slash give three, the
        // space one more.
        QTest::newRow("dots and spaces") << "../a b" << "___A_B.png";
        QTest::newRow("reserved device") << "NUL" << "NUL_.png";
        QTest::newRow("reserved port") << "com1" << "COM1_.png";
        QTest::newRow("not reserved") << "COM12" << "COM12.png";
        QTest::newRow("non-ASCII") << QString::fromUtf8("K\u00C91") << "K_1.png";
    }
    void safe_file_names()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, file);
        QCOMPARE(avatar_safe_file_name(callsign), file);
    }

    void download_eligibility_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<bool>("eligible");
        QTest::newRow("plain") << "K1ABC" << true;
        QTest::newRow("slash and badge") << "W1AW/P-L" << true;
        QTest::newRow("3 characters") << "W1A" << true;
        QTest::newRow("16 characters") << "ABCDEFGHIJKLMNOP" << true;
        QTest::newRow("2 characters") << "W1" << false;
        QTest::newRow("17 characters") << "ABCDEFGHIJKLMNOPQ" << false;
        QTest::newRow("blank inside") << "K1 ABC" << false;
        QTest::newRow("lower case") << "k1abc" << false;
        // A pattern ending in "$" would let this through, since "$" also matches before a final
        // newline.
        QTest::newRow("trailing newline") << "K1ABC\n" << false;
    }
    void download_eligibility()
    {
        QFETCH(QString, callsign);
        QFETCH(bool, eligible);
        QCOMPARE(profile_photo_callsign_eligible(callsign), eligible);
    }

    void quiet_windows()
    {
        // The window is 15 doubled per failure and capped at 300: four failures give 240, five
        // would give 480 and so stay at 300. With the flag set it is 300 from the start.
        const double without[] = {15, 30, 60, 120, 240, 300, 300, 300};
        for (int failures = 0; failures <= 7; ++failures) {
            QCOMPARE(profile_photo_quiet_window(failures, false), without[failures]);
            QCOMPARE(profile_photo_quiet_window(failures, true), 300.0);
        }
    }

    void retry_delays()
    {
        const double delays[] = {15, 30, 60, 120, 240, 300, 300};
        for (int failures = 1; failures <= 7; ++failures) {
            // The first failure already waits 15, so the doubling runs one step behind the quiet
            // window: failure 5 gives 240, failure 6 the cap.
            QCOMPARE(profile_photo_retry_delay(failures), delays[failures - 1]);
        }
    }

    void check_times_data()
    {
        QTest::addColumn<QVariant>("checked");
        QTest::addColumn<bool>("blocks");
        const double now = 1700000000.0;
        QTest::newRow("never checked") << QVariant() << false;
        QTest::newRow("zero") << QVariant(0.0) << false;
        QTest::newRow("just now") << QVariant(now - 1) << true;
        // Fixed notation keeps the seconds; the default six significant digits would turn this
        // time into 1.7e+09.
        QTest::newRow("stored as text") << QVariant(QString::number(now - 14, 'f', 3)) << true;
        // The window is open at its end: exactly 15 seconds after the check nothing is blocked any
        // more.
        QTest::newRow("window over") << QVariant(now - 15) << false;
        QTest::newRow("in the future") << QVariant(now + 3600) << false;
        QTest::newRow("not a number") << QVariant("soon") << false;
    }
    void check_times()
    {
        QFETCH(QVariant, checked);
        QFETCH(bool, blocks);
        QCOMPARE(profile_photo_check_blocks(checked, 1700000000.0, 15.0), blocks);
    }

    void station_row_cells()
    {
        const StationRowRects r = station_row_rects(QRect(0, 0, 340, 38));
        QCOMPARE(r.avatar, QRect(3, 3, 32, 32));
        QCOMPARE(r.callsign, QRect(42, 0, 82, 38));
        QCOMPARE(r.badge, QRect(129, 9, 28, 20));
        QCOMPARE(r.speaker, QRect(307, 6, 30, 30));
        QCOMPARE(r.flag, QRect(272, 6, 30, 30));
        QCOMPARE(r.channel_role, QRect(237, 6, 30, 30));
        // The name gets what the fixed cells leave: the badge ends at 157 and a gap of 7 gives
        // 164, the role icon starts at 237 and a gap of 6 gives 231, so 67 remain.
        QCOMPARE(r.name, QRect(164, 0, 67, 38));
        // A narrow row never gives the name a negative width.
        QCOMPARE(station_row_rects(QRect(0, 0, 150, 38)).name.width(), 0);
    }

    void linked_row_detail_widens_while_talking()
    {
        const LinkedRowRects silent = linked_row_rects(QRect(0, 0, 340, 38), false);
        const LinkedRowRects talking = linked_row_rects(QRect(0, 0, 340, 38), true);
        QCOMPARE(silent.detail.width(), 62);
        QCOMPARE(talking.detail.width(), 132);
        // QRect::right() is the last pixel inside, hence the + 1 to get the edge.
        QCOMPARE(silent.detail.right() + 1, silent.chain.left() - 5);
        QCOMPARE(talking.name.right() + 1, talking.detail.left() - 6);
    }

    void hover_card_placement_data()
    {
        QTest::addColumn<QRect>("viewport");
        QTest::addColumn<int>("avatar_top");
        QTest::addColumn<QPoint>("position");
        const QRect screen(0, 0, 800, 800);
        QTest::newRow("right of the list") << QRect(100, 100, 300, 400) << 150 << QPoint(410, 150);
        // On the right the card would span 760 to 960 on a screen of 800, so it goes to 500 - 10 -
        // 200 = 290.
        QTest::newRow("flips left at the right edge") << QRect(500, 100, 250, 400) << 150 << QPoint(290, 150);
        QTest::newRow("kept inside at the bottom") << QRect(100, 100, 300, 690) << 700 << QPoint(410, 500);
        // Neither side has room: the flip gives 50 - 10 - 200 = -160, which is clamped to 0.
        QTest::newRow("clamped at the left edge") << QRect(50, 100, 700, 400) << 150 << QPoint(0, 150);
    }
    void hover_card_placement()
    {
        QFETCH(QRect, viewport);
        QFETCH(int, avatar_top);
        QFETCH(QPoint, position);
        QCOMPARE(station_hover_card_position(viewport, QSize(200, 300), avatar_top, QRect(0, 0, 800, 800), 10),
                 position);
    }
};

QTEST_GUILESS_MAIN(AvatarRulesTest)
#include "tst_avatar_rules.moc"
