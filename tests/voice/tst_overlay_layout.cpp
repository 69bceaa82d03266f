// The active speaker overlay's geometry at design size: height, placement on a list of
// screens, edge resizing and the painted rows.

#include "voice/overlay_layout.h"

#include <QtTest>

using namespace tarvex;

namespace {
const OverlayMetrics M;  // design values: min 260, default 420, margin 18, allowance 36
// The screens differ in size and only A is primary, so an expected value shows which one was used:
// the width limit is 1920 - 36 = 1884 on A and 1280 - 36 = 1244 on B. B begins at x = 1920,
// directly right of A.
const OverlayScreen A{QStringLiteral("A"), QRect(0, 0, 1920, 1040), true};
const OverlayScreen B{QStringLiteral("B"), QRect(1920, 0, 1280, 1024), false};

// Entries W1AA, W2AA and so on, without a position, so the row numbers come from each entry's
// place in the list.
QVariantList make_waiters(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        list << QVariantMap{{QStringLiteral("station"), QStringLiteral("W%1AA").arg(i + 1)}};
    }
    return list;
}

// Joins the rows from top to bottom into one string, so a single comparison covers their order,
// kinds and labels. Waiting rows show only their number; the rectangles are checked separately.
QString describe(const QList<OverlayRow>& rows)
{
    QStringList parts;
    for (const OverlayRow& row : rows) {
        switch (row.kind) {
        case OverlayRow::Overflow: parts << row.text; break;
        case OverlayRow::Waiting: parts << QString::number(row.number); break;
        case OverlayRow::Divider: parts << row.text; break;
        case OverlayRow::Active: parts << QStringLiteral("active"); break;
        }
    }
    return parts.join(QLatin1Char('|'));
}
}  // namespace

class TestOverlayLayout : public QObject {
    Q_OBJECT

private slots:
    // The expected heights add up 10 for the padding above and below, 27 for each waiter, overflow
    // or active row, and 18 for the divider.
    void target_height_data()
    {
        QTest::addColumn<int>("waiters");
        QTest::addColumn<bool>("show_queue");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("height");
        // 37 is 10 + 27: with no queue to show, room for one row is kept whether or not anybody is
        // active.
        QTest::newRow("empty") << 0 << true << true << 420 << false << 37;
        QTest::newRow("active only") << 0 << true << true << 420 << true << 37;
        QTest::newRow("one waiter and active") << 1 << true << true << 420 << true << 10 + 27 + 18 + 27;
        // With a queue on show, the active row takes space only when someone is active: 10 + 81 +
        // 18 = 109.
        QTest::newRow("three waiters, nobody active") << 3 << true << true << 420 << false << 10 + 81 + 18;
        // Five waiters are listed at most, and the sixth 27 is the overflow row: 217 in all. One
        // pixel narrower drops that row but not the limit of five, giving 190.
        QTest::newRow("seven at 330: overflow row") << 7 << true << true << 330 << true << 10 + 6 * 27 + 18 + 27;
        QTest::newRow("seven at 329: no overflow row") << 7 << true << true << 329 << true << 10 + 5 * 27 + 18 + 27;
        // Collapsing removes the waiter rows but keeps the divider, so 55 rather than 37.
        QTest::newRow("seven collapsed") << 7 << true << false << 420 << true << 10 + 18 + 27;
        QTest::newRow("queue hidden") << 7 << false << true << 420 << true << 37;
        QTest::newRow("queue hidden, nobody active") << 7 << false << true << 420 << false << 37;
    }

    void target_height()
    {
        QFETCH(int, waiters);
        QFETCH(bool, show_queue);
        QFETCH(bool, expanded);
        QFETCH(int, width);
        QFETCH(bool, active);
        QFETCH(int, height);
        QCOMPARE(overlay_target_height({waiters, show_queue, expanded, width, active}, M), height);
    }

    // A saved position is kept if at least 80 px of the width and 40 px of the height show on the
    // chosen screen. Otherwise the window goes to the bottom right corner, 18 px from both edges,
    // which is (1482, 940) on A.
    void first_placement_data()
    {
        QTest::addColumn<QList<OverlayScreen>>("screens");
        QTest::addColumn<QString>("screen_name");
        QTest::addColumn<std::optional<QPoint>>("saved");
        QTest::addColumn<QPoint>("expected");
        const QSize size(420, 82);
        const QPoint default_a(1920 - 420 - 18, 1040 - 82 - 18);
        const QList<OverlayScreen> both{A, B};
        // 1920 - 1840 = 80 px show. The point is wrapped because a value's type must match its
        // column exactly; a bare QPoint would stop the run.
        QTest::newRow("80 px wide visible") << both << "A" << std::optional(QPoint(1840, 500)) << QPoint(1840, 500);
        QTest::newRow("79 px wide visible") << both << "A" << std::optional(QPoint(1841, 500)) << default_a;
        // The same 80 px on the other side: -340 + 420 = 80.
        QTest::newRow("80 px wide off the left") << both << "A" << std::optional(QPoint(-340, 500)) << QPoint(-340, 500);
        QTest::newRow("40 px high visible") << both << "A" << std::optional(QPoint(100, 1000)) << QPoint(100, 1000);
        QTest::newRow("39 px high visible") << both << "A" << std::optional(QPoint(100, 1001)) << default_a;
        QTest::newRow("on the saved second screen") << both << "B" << std::optional(QPoint(2000, 100)) << QPoint(2000, 100);
        // The saved name picks the screen, not the saved point: x = 2000 lies on B, but the
        // unknown name leads to A, where nothing of the window would show.
        QTest::newRow("unknown screen: the primary one") << both << "Z" << std::optional(QPoint(2000, 100)) << default_a;
        QTest::newRow("nothing saved") << both << "" << std::optional<QPoint>() << default_a;
        // Without screens a 1280 x 720 area at the origin stands in, and the default corner
        // becomes (842, 620).
        QTest::newRow("no screen: 1280 x 720") << QList<OverlayScreen>() << "A" << std::optional(QPoint(5000, 100))
                                               << QPoint(1280 - 420 - 18, 720 - 82 - 18);
        Q_UNUSED(size);
    }

    void first_placement()
    {
        QFETCH(QList<OverlayScreen>, screens);
        QFETCH(QString, screen_name);
        QFETCH(std::optional<QPoint>, saved);
        QFETCH(QPoint, expected);
        // The size must be the one the expected corners were worked out from.
        QCOMPARE(overlay_first_position(screens, screen_name, saved, QSize(420, 82), M), expected);
    }

    void moving_inside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QString>("saved_screen");
        QTest::addColumn<QPoint>("expected");
        // The frame's centre, x = 3209, is already past B's last column, 3199, and the saved
        // screen is A, yet B is used because part of the frame still lies on it. x is then pulled
        // back to 3200 - 420 = 2780, while y = 900 already fits.
        QTest::newRow("dragged onto B past its right edge") << QRect(3000, 900, 420, 82) << "A" << QPoint(2780, 900);
        // The centre (2009, 10) picks B, so x is raised from 1800 to 1920 and y from -30 to 0.
        QTest::newRow("centre on B, top-left on A, above the top") << QRect(1800, -30, 420, 82) << "A" << QPoint(1920, 0);
        QTest::newRow("off every screen: the saved one") << QRect(5000, 5000, 420, 82) << "B" << QPoint(2780, 942);
        QTest::newRow("off every screen, unknown saved: the primary")
            << QRect(-5000, 5000, 420, 82) << "Z" << QPoint(0, 1040 - 82);
        // Fitting the right edge would give x = 1920 - 2000 = -80. The left limit has to be
        // applied last, so that the start of the window stays reachable.
        QTest::newRow("wider than the screen: the left edge wins") << QRect(100, 100, 2000, 82) << "A" << QPoint(0, 100);
        QTest::newRow("inside: unchanged") << QRect(300, 300, 420, 82) << "A" << QPoint(300, 300);
    }

    void moving_inside()
    {
        QFETCH(QRect, frame);
        QFETCH(QString, saved_screen);
        QFETCH(QPoint, expected);
        QCOMPARE(overlay_moved_inside({A, B}, frame, saved_screen), expected);
    }

    // dx is the whole distance from the press, applied to the geometry at the press. The left edge
    // changes the width by -dx and keeps the right edge in place; the right edge changes it by +dx
    // and keeps x.
    void resize_limits_data()
    {
        QTest::addColumn<QList<OverlayScreen>>("screens");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<int>("dx");
        QTest::addColumn<QRect>("expected");
        const QList<OverlayScreen> both{A, B};
        const int left = static_cast<int>(OverlayEdge::Left);
        const int right = static_cast<int>(OverlayEdge::Right);
        // Press geometry (1000, 500, 420, 82): the right edge is at 1420.
        QTest::newRow("left, narrower than 260") << both << left << QPoint(1300, 520) << 300 << QRect(1160, 500, 260, 82);
        // 420 + 2000 is cut to 1884, and x becomes 1420 - 1884 = -464. Resizing limits the width
        // only and doesn't move the window back onto the screen.
        QTest::newRow("left, wider than screen - 36")
            << both << left << QPoint(10, 520) << -2000 << QRect(1420 - 1884, 500, 1884, 82);
        QTest::newRow("left, in range") << both << left << QPoint(900, 520) << -100 << QRect(900, 500, 520, 82);
        QTest::newRow("right, narrower than 260") << both << right << QPoint(1100, 520) << -500 << QRect(1000, 500, 260, 82);
        // The window is on A, but the cursor is on B, and the limit comes from the screen under
        // the cursor.
        QTest::newRow("right, cursor on B: 1280 - 36")
            << both << right << QPoint(2500, 520) << 5000 << QRect(1000, 500, 1244, 82);
        QTest::newRow("right, cursor off screen: the primary")
            << both << right << QPoint(-50, 5000) << 5000 << QRect(1000, 500, 1884, 82);
        QTest::newRow("right, no screen: 4096")
            << QList<OverlayScreen>() << right << QPoint(0, 0) << 10000 << QRect(1000, 500, 4096, 82);
    }

    void resize_limits()
    {
        QFETCH(QList<OverlayScreen>, screens);
        QFETCH(int, edge);
        QFETCH(QPoint, cursor);
        QFETCH(int, dx);
        QFETCH(QRect, expected);
        // The limit is worked out first from the cursor, then applied to the drag, so each row
        // covers both functions together.
        const int max_width = overlay_max_width(screens, cursor, M);
        QCOMPARE(overlay_resized(static_cast<OverlayEdge>(edge), QRect(1000, 500, 420, 82), dx, max_width, M),
                 expected);
    }

    void initial_width_is_kept_within_the_primary_screen()
    {
        QCOMPARE(overlay_initial_width(100, {A}, M), 260);
        QCOMPARE(overlay_initial_width(5000, {A}, M), 1884);
        // Without a screen there is no upper limit here, unlike the 4096 used while resizing.
        QCOMPARE(overlay_initial_width(5000, {}, M), 5000);
        // 200 - 36 = 164 is below the minimum of 260, and the minimum wins even though the window
        // is then wider than the screen.
        QCOMPARE(overlay_initial_width(300, {OverlayScreen{"tiny", QRect(0, 0, 200, 200), true}}, M), 260);
    }

    // Waiters are stacked with the next in line lowest, right above the divider. The divider
    // counts all of them, listed or not, and its triangle shows whether the list is open or
    // collapsed.
    void rows_data()
    {
        QTest::addColumn<int>("waiters");
        QTest::addColumn<bool>("show_queue");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("rows");
        // 7 - 5 = 2 are left for the overflow row. At this width the divider has only the count;
        // at 390 it also has the word.
        QTest::newRow("7 at 330") << 7 << true << true << 330 << "+2 more waiting|5|4|3|2|1|\u25BC 7|active";
        QTest::newRow("7 at 390") << 7 << true << true << 390 << "+2 more waiting|5|4|3|2|1|\u25BC 7 waiting|active";
        QTest::newRow("7 at 329") << 7 << true << true << 329 << "5|4|3|2|1|\u25BC 7|active";
        QTest::newRow("7 collapsed") << 7 << true << false << 390 << "\u25B2 7 waiting|active";
        QTest::newRow("7, queue hidden") << 7 << false << true << 390 << "active";
        QTest::newRow("2 waiters") << 2 << true << true << 420 << "2|1|\u25BC 2 waiting|active";
    }

    void rows()
    {
        QFETCH(int, waiters);
        QFETCH(bool, show_queue);
        QFETCH(bool, expanded);
        QFETCH(int, width);
        QFETCH(QString, rows);
        const QList<OverlayRow> list = overlay_rows(make_waiters(waiters), show_queue, expanded, true, width, M);
        QCOMPARE(describe(list), rows);
        // Stacked from y = 5 without gaps, inset by the padding, ending at the target height less 5.
        int y = OVERLAY_PADDING;
        // Each row must start where the one before it ended. For seven waiters at 330, y runs from
        // 5 to 212.
        for (const OverlayRow& row : list) {
            QCOMPARE(row.rect.top(), y);
            QCOMPARE(row.rect.left(), OVERLAY_PADDING);
            QCOMPARE(row.rect.width(), width - 2 * OVERLAY_PADDING);
            y += row.rect.height();
        }
        // Ties the row list to the separate height function: 212 + 5 = 217. A change to one that
        // isn't made in the other fails here.
        QCOMPARE(y + OVERLAY_PADDING, overlay_target_height({waiters, show_queue, expanded, width, true}, M));
    }

    // A whole number is used and raised to at least 1; anything else falls back to the place in
    // the list. Zero and negative rows use place 2 but expect 1, which tells raising apart from
    // falling back.
    void waiter_numbers_data()
    {
        QTest::addColumn<QVariant>("position");
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("number");
        QTest::newRow("absent") << QVariant() << 3 << 3;
        QTest::newRow("whole") << QVariant(7) << 1 << 7;
        QTest::newRow("whole as a double") << QVariant(4.0) << 1 << 4;
        QTest::newRow("fraction") << QVariant(2.5) << 3 << 3;
        // Text is not converted: "2" would give 2, but the place, 3, is expected.
        QTest::newRow("text") << QVariant("2") << 3 << 3;
        QTest::newRow("zero") << QVariant(0) << 2 << 1;
        QTest::newRow("negative") << QVariant(-4) << 2 << 1;
    }

    void waiter_numbers()
    {
        QFETCH(QVariant, position);
        QFETCH(int, place);
        QFETCH(int, number);
        QVariantMap entry{{QStringLiteral("station"), QStringLiteral("W1AW")}};
        // An invalid variant stands for a missing key, so nothing is inserted at all.
        if (position.isValid()) {
            entry.insert(QStringLiteral("position"), position);
        }
        QCOMPARE(overlay_waiter_number(entry, place), number);
    }

    void row_columns_are_centred_and_never_negative()
    {
        // Wide row: callsign column 54 at least, name its width + 4, the group centred.
        const OverlayRowColumns wide = overlay_row_columns(5, 400, 40, 100, true);
        QCOMPARE(wide.callsign_width, 54);
        QCOMPARE(wide.name_width, 104);
        // Adds up to 273, so the group starts at 5 + 127 / 2 = 68 in whole pixels.
        QCOMPARE(wide.group_width, 25 + 35 + 29 + 20 + 54 + 6 + 104);
        QCOMPARE(wide.group_left, 5 + (400 - wide.group_width) / 2);
        QCOMPARE(wide.name_left, wide.callsign_left + 54 + 6);
        // Narrow row: the callsign takes what is left, the name nothing.
        const OverlayRowColumns narrow = overlay_row_columns(5, 150, 60, 100, false);
        // 150 - 16 - 89 = 45, less than both the measured 60 and the usual minimum of 54: when
        // space is short the minimum gives way too.
        QCOMPARE(narrow.callsign_width, 150 - 16 - (25 + 35 + 29));
        QCOMPARE(narrow.name_width, 0);
        // 40 is less than the fixed parts alone, so the remainder is negative and both widths must
        // stop at 0.
        const OverlayRowColumns tiny = overlay_row_columns(5, 40, 60, 100, true);
        QCOMPARE(tiny.callsign_width, 0);
        QCOMPARE(tiny.name_width, 0);
    }
};

QTEST_GUILESS_MAIN(TestOverlayLayout)
#include "tst_overlay_layout.moc"
