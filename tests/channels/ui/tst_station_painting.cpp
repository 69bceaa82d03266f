// Station rows painted into pictures at scale 1, the hover cards, the tool tips and the
// channel activity border.

#include "channels/channel_table_model.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "channels/station_row_geometry.h"
#include "channels/ui/channel_activity_overlay.h"
#include "channels/ui/station_row_delegate.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/painted_region.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/initials_ink.h"
#include "support/ui/test_window_services.h"
#include "voice/ui/level_meter.h"
#include "voice/voice_receiver.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

using namespace tarvex;

namespace {
// Compares red, green and blue separately and leaves alpha out, so a transparent pixel can match
// an opaque one. The limit is inclusive: with the default of 12, a red of 34 matches 46 but not
// 47. Callers raise it where antialiasing or blending softens the colour.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // A running total over the life of the filter. A test that measures a second phase sets it
    // back to 0 itself.
    int paints = 0;

protected:
    // Returning false passes the event on, so the watched widget still paints as usual while it is
    // counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Used for text, strokes and borders, whose exact pixels depend on font and antialiasing: callers
// ask for a number of roughly matching pixels instead of probing one point.
int count_colour(const QImage& image, const QColor& colour, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Since near() ignores alpha, faint antialiased edge pixels and untouched transparent
            // ones are ruled out here. An alpha of 200 or less never counts, whatever the colour.
            if (c.alpha() > 200 && near(c, colour, tolerance)) {
                ++n;
            }
        }
    }
    return n;
}
}  // namespace

// QtTest runs init() before and cleanup() after each test function, and once for each data row, so
// each case gets its own window and settings. A slot named like a test with "_data" at the end
// supplies that test's rows. The helpers in the private section are no slots and are therefore not
// run as tests.
class StationPaintingTest : public QObject {
    Q_OBJECT

private:
    // The declaration order matters: members are destroyed in reverse, so the window, declared
    // last, goes before the settings and before the fakes whose addresses it was given.
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    test::FakeClock clock;
    std::unique_ptr<TarvexWindow> window;

    // Builds a window on the fakes held by the fixture. init() calls it for each case, and the
    // initials test calls it again after changing font and scale.
    void open()
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}}, QString(), services);
        // Tests run real event loops for up to several seconds, so this timer is stopped to keep
        // its timeouts from changing the state that a test has set by hand.
        window->server.event_timer->stop();
    }

    // Asks the current window each time instead of keeping a pointer, because a test may replace
    // the window and its model with it.
    StationListModel* model() const { return window->dashboard_ui.station_list_model; }

    // Appends one station and returns the index of that last row. Rows pile up within a test; one
    // that needs its station at row 0 has to clear the model first.
    QModelIndex add_row(const StationListModel::Row& extra)
    {
        StationListModel::Row row{{Qt::DisplayRole, "K1ABC"},
                                  {STATION_CALLSIGN_ROLE, "K1ABC"},
                                  {STATION_STATUS_ROLE, "available"}};
        // Inserting an existing key replaces its value, so a test names only what differs: passing
        // a status of "busy" keeps the callsign K1ABC and changes the status alone.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            row.insert(it.key(), it.value());
        }
        model()->append(row);
        return model()->index(model()->rowCount() - 1);
    }

    // Calls the delegate directly, without the view. The row's rectangle starts at (0, 0), so
    // picture coordinates are row coordinates. The default 340 x 38 is the row size at scale 1;
    // other scales must pass their own size.
    QImage paint(const QModelIndex& index, bool selected = false, const QSize& size = QSize(340, 38))
    {
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, so it must be filled before a partly
        // transparent row is painted on it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), size);
        option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        window->dashboard_ui.dashboard_ripple_delegate->paint(&painter, option, index);
        // Painting is ended before the image is returned, so that no painter is active on it any
        // more when the caller reads or copies it.
        painter.end();
        return image;
    }

    // A joined, shown current channel on the CHANNEL tab; connected when `online`.
    void join_channel(bool online)
    {
        // Two channels, not one, so that the joined one can have a row above it: the border frame
        // test selects that row and checks that its own index is at least 1.
        window->server.available_channels = {QVariantMap{{"channel_id", "chn_worldwide"}, {"name", "Worldwide Channel"}},
                                             QVariantMap{{"channel_id", "chn_a"}, {"name", "Alpha"}}};
        window->channels.dashboard_channel_ids = {"chn_worldwide", "chn_a"};
        window->server.current_channel_id = "chn_a";
        window->channels.dashboard_joined_channel_ids = {"chn_a"};
        window->connection.is_connected = online;
        // The fields above are written directly, so the tables are filled last, once every one of
        // them has its value.
        window->_populate_phase1_dashboard_tables();
    }

    // Renders the overlay into a picture of its own size, so positions such as row_rect() can be
    // used on it unchanged. DrawChildren without DrawWindowBackground leaves the white fill
    // visible wherever the overlay paints nothing, and the table under it is not in the picture.
    QImage overlay_picture()
    {
        ChannelActivityBorderOverlay* overlay = window->dashboard_ui.dashboard_activity_overlay;
        QImage image(overlay->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // On the air with both border timers stopped: each frame is a tick called by hand.
    ChannelActivityBorderOverlay* border_by_hand(const QString& state)
    {
        join_channel(true);
        window->resize(1200, 800);
        window->show();
        // QVERIFY returns without a value and cannot be used in a function that returns a pointer.
        // The failure is handed back as null instead, and callers must check it before use.
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        // The reception time is stamped before the state is set. Received voice ends 0.2 seconds
        // after the last frame, so an old stamp could let the first tick turn "RX" into "IDLE".
        // The fake clock does not move on its own, so the state then holds.
        window->channels._channel_activity_rx_last_packet = clock.monotonic();
        window->_set_channel_activity_state(state, "chn_a");
        ChannelActivityBorderOverlay* overlay = window->dashboard_ui.dashboard_activity_overlay;
        // Stopped only after the state change, because that change is what starts the animation.
        // One timer belongs to the overlay and is found by its object name; the other belongs to
        // the window.
        overlay->findChild<QTimer*>("channel_activity_overlay_timer")->stop();
        window->channels.channel_activity_timer->stop();
        settle();
        return overlay;
    }

    // Delivers pending layout and paint events without waiting on a timer. Handling one event may
    // post another, such as a layout that asks for a repaint, so three rounds are made.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // What the window shows (its backing store) over `area` of the channel table's viewport.
    QImage shown(const QRect& area)
    {
        // The area is given in viewport coordinates while the grab is taken from the whole window,
        // so its corner is mapped first. Converting to RGB32 gives each pixel the same opaque
        // alpha, and a later pixel comparison then sees colours only.
        QWidget* viewport = window->dashboard_ui.dashboard_channels_table->viewport();
        const QPoint at = viewport->mapTo(window.get(), area.topLeft());
        return window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Returns -1 for pictures of different size. That fails both kinds of check made on the
    // result, equal to 0 and greater than 0, so a wrong size cannot pass for a match.
    static int differing_pixels(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size()) {
            return -1;
        }
        int n = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                n += a.pixel(x, y) != b.pixel(x, y);
            }
        }
        return n;
    }

private slots:
    // The scale is global, and the fixed pixel positions in these tests hold only at 1. A test
    // that changes it must put it back.
    void initTestCase() { UI_SCALE = 1.0; }

    // The settings exist before the window is built. The prompts are replaced for each case, but
    // the audio fake and the clock carry on, so tests measure from the clock's present reading and
    // never assume that it starts at zero.
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
        open();
    }

    // The window goes first, while the settings it was opened with still exist.
    void cleanup()
    {
        window.reset();
        temp.reset();
    }

    void rows_are_38_high_and_selected_rows_blue()
    {
        const QModelIndex index = add_row({});
        QCOMPARE(window->dashboard_ui.dashboard_ripple_delegate->sizeHint({}, index), QSize(340, 38));
        QCOMPARE(paint(index, true).pixelColor(200, 2), QColor("#dbeafe"));
        const QImage plain = paint(index, false);
        QCOMPARE(plain.pixelColor(200, 2), QColor("#ffffff"));
        // In a row 38 high, y = 37 is the last pixel line. It has a separator colour of its own,
        // apart from the white of the row.
        QCOMPARE(plain.pixelColor(200, 37), QColor("#eef2f7"));
    }

    // Two points tell the badges apart: the busy one has a white centre in an amber body, while
    // the available one is green at both.
    void presence_badges_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("centre");
        QTest::newRow("busy") << "busy" << QColor("#f59e0b") << QColor("#ffffff");
        QTest::newRow("available") << "available" << QColor("#22c55e") << QColor("#22c55e");
    }
    void presence_badges()
    {
        QFETCH(QString, status);
        QFETCH(QColor, fill);
        QFETCH(QColor, centre);
        // The badge: 11 x 11 with its bottom-right corner 2 beyond the avatar's (3, 3, 32, 32).
        QCOMPARE(station_presence_badge_rect(QRect(3, 3, 32, 32)), QRect(26, 26, 11, 11));
        // The avatar's last pixel is 3 + 32 - 1 = 34, and 2 beyond is 36, so the badge covers 26
        // to 36 both ways. Its centre is (31, 31), and (31, 28) lies two pixels below its top
        // edge, in the body.
        const QImage image = paint(add_row({{STATION_STATUS_ROLE, status}}));
        QVERIFY2(near(image.pixelColor(31, 31), centre), qPrintable(image.pixelColor(31, 31).name()));
        QVERIFY2(near(image.pixelColor(31, 28), fill), qPrintable(image.pixelColor(31, 28).name()));
    }

    // Crosses each font family the helper offers with four scales, because both the shape of the
    // letters and the rounding of scaled sizes decide whether ink reaches the badge.
    void presence_badge_leaves_the_initials_whole_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("scale");
        for (const QString& family : test::desktop_families()) {
            for (const double scale : {0.75, 1.0, 1.5, 2.0}) {
                QTest::addRow("%s, scale %.2f", qPrintable(family), scale) << family << scale;
            }
        }
    }

    // The avatar's initials are drawn whole inside their disc, and the presence badge over
    // the avatar's corner covers none of their ink, for wide letters and for a tail.
    void presence_badge_leaves_the_initials_whole()
    {
        QFETCH(QString, family);
        QFETCH(double, scale);
        test::use_font_family(family);
        UI_SCALE = scale;
        // A failing QVERIFY leaves the function at once. The guard puts scale and font back on
        // that path too, so the next test starts with scale 1.
        const auto restore = qScopeGuard([]() {
            UI_SCALE = 1.0;
            test::use_font_family(QString());
        });
        // init() built its window with the old font and scale, so it is replaced once both have
        // been set. Resetting first means that two windows never exist at the same time on the
        // same fakes.
        window.reset();
        open();
        const QSize size(scaled_px(340), scaled_px(38));
        const QRect avatar = station_avatar_rect(QRect(QPoint(0, 0), size));
        // Initials MM, WW, MW, WM, QQ and KC.
        for (const QString callsign : {"MW0MWM", "WW1AWW", "M0W", "W0M", "QQ1Q", "K1ABC"}) {
            for (const QString status : {"available", "busy"}) {
                const QIcon picture = window->_avatar_icon_for_user(callsign);
                const QString what = callsign + QLatin1Char(' ') + status;
                const QImage row = paint(add_row({{Qt::DisplayRole, callsign},
                                                  {STATION_CALLSIGN_ROLE, callsign},
                                                  {STATION_STATUS_ROLE, status},
                                                  {Qt::DecorationRole, picture}}),
                                         false, size);
                // The avatar on its own, where the row draws it.
                QImage alone(size, QImage::Format_ARGB32);
                // An unselected row is white as well, so the soft edges of the letters blend to
                // the same colours in both pictures and only the badge can make them differ.
                alone.fill(Qt::white);
                {
                    // The inner block ends the painter before the pixels are read.
                    QPainter painter(&alone);
                    painter.setRenderHint(QPainter::Antialiasing);
                    picture.paint(&painter, avatar);
                }
                // Without this check a picture with no letters would pass the rest, since no ink
                // can neither leave the disc nor be covered.
                QVERIFY2(test::count_initials_ink(alone, avatar) > 10, qPrintable(what + ": no initials"));
                // The allowed circle is one pixel smaller than the disc. At scale 1 the avatar is
                // 32 wide, which gives a radius of 32 / 2 - 1 = 15 round its centre.
                const QString outside =
                    test::ink_outside_circle(alone, avatar, QRectF(avatar).center(), avatar.width() / 2.0 - 1.0);
                QVERIFY2(outside.isEmpty(), qPrintable(what + ": " + outside));
                int covered = 0;
                for (int y = avatar.top(); y <= avatar.bottom(); ++y) {
                    for (int x = avatar.left(); x <= avatar.right(); ++x) {
                        // Counts a pixel that is ink in the avatar alone but differs by more than
                        // 24 in some colour channel in the painted row. The tolerance absorbs
                        // small blending differences, while a badge colour over a letter exceeds
                        // it.
                        covered += test::is_initials_ink(alone.pixelColor(x, y))
                                           && !near(row.pixelColor(x, y), alone.pixelColor(x, y), 24)
                                       ? 1
                                       : 0;
                    }
                }
                QVERIFY2(covered == 0, qPrintable(QString("%1: the badge covers %2 ink pixels").arg(what).arg(covered)));
            }
        }
    }

    // The slash column is tested both ways: it has to be there for a muted talker and absent for
    // one who is heard.
    void speaker_of_talkers_and_muted_talkers_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QColor>("body");
        QTest::addColumn<bool>("slash");
        QTest::newRow("talking") << false << QColor("#22c55e") << false;
        QTest::newRow("muted while talking") << true << QColor("#8b95a1") << true;
    }
    void speaker_of_talkers_and_muted_talkers()
    {
        QFETCH(bool, muted);
        QFETCH(QColor, body);
        QFETCH(bool, slash);
        // The row counts as talking because this callsign equals the one add_row() fills in by
        // default.
        window->ptt.remote_transmitter = "K1ABC";
        const QImage image = paint(add_row({{STATION_TRANSMIT_MUTED_ROLE, muted}}));
        // Speaker cell (307, 6, 30, 30): the body at the left, the slash across its middle.
        QVERIFY2(near(image.pixelColor(313, 21), body), qPrintable(image.pixelColor(313, 21).name()));
        // (322, 21) is the middle of the cell: 307 + 15 and 6 + 15. Comparing the match with the
        // expected flag, rather than only requiring it, also fails when a slash is drawn on a
        // talker who is not muted.
        QCOMPARE(near(image.pixelColor(322, 21), QColor("#ef4444"), 30), slash);
        // The row is tinted green either way.
        QVERIFY2(near(image.pixelColor(200, 2), QColor(193, 239, 210), 6), qPrintable(image.pixelColor(200, 2).name()));
    }

    void link_badge_and_linked_rows()
    {
        // A link identity shows its base callsign with a blue badge at (129, 9, 28, 20).
        const QImage link = paint(add_row({{STATION_CALLSIGN_ROLE, "K1ABC-L"}}));
        QCOMPARE(link.pixelColor(131, 19), QColor("#2563eb"));
        // The same point on a row without the suffix is plain white, which shows that the blue
        // above comes from the badge.
        QCOMPARE(paint(add_row({})).pixelColor(131, 19), QColor("#ffffff"));

        // With nobody speaking, the detail is the number connected over the capacity, here 3 and
        // 50. The text is antialiased, so its colour is counted over the detail rectangle instead
        // of read at one pixel.
        QVariantMap record{{"channel_id", "chn_far"}, {"name", "Far"}, {"connected", 3}, {"capacity", 50}};
        QCOMPARE(StationProfileDelegate::linked_row_detail(record), QString("(3/50)"));
        const QModelIndex silent =
            add_row({{Qt::DisplayRole, "linked-channel:chn_far"}, {LINKED_CHANNEL_ROLE, true}, {LINKED_CHANNEL_DATA_ROLE, record}});
        const QRect detail = linked_row_rects(QRect(0, 0, 340, 38), false).detail;
        QVERIFY(count_colour(paint(silent).copy(detail), QColor("#2563eb")) > 5);

        // An active speaker takes the place of the counts in the same record. The station's
        // callsign is put in upper case, "w9xyz" to "W9XYZ", and joined to the name with a middle
        // dot.
        record.insert("speaker_active", true);
        record.insert("active_station", "w9xyz");
        record.insert("active_display_name", "Bob");
        QCOMPARE(StationProfileDelegate::linked_row_detail(record), QString("W9XYZ \u00B7 Bob"));
        const QModelIndex talking =
            add_row({{Qt::DisplayRole, "linked-channel:chn_far"}, {LINKED_CHANNEL_ROLE, true}, {LINKED_CHANNEL_DATA_ROLE, record}});
        // The flag chooses the talking layout, and the detail must be looked for in that
        // rectangle. The silent row above is measured with false.
        const QRect wide = linked_row_rects(QRect(0, 0, 340, 38), true).detail;
        QVERIFY(count_colour(paint(talking).copy(wide), QColor("#16a34a"), 30) > 5);
    }

    // The mixed spellings matter: " Available " and "BUSY" show that blanks and case are ignored.
    // An unknown status such as "away" gets the same grey as "offline".
    void friend_presence_dots_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("dot");
        QTest::newRow("available") << " Available " << QColor("#22c55e");
        QTest::newRow("online") << "online" << QColor("#22c55e");
        QTest::newRow("busy") << "BUSY" << QColor("#f59e0b");
        QTest::newRow("offline") << "offline" << QColor("#94a3b8");
        QTest::newRow("unknown") << "away" << QColor("#94a3b8");
    }
    void friend_presence_dots()
    {
        QFETCH(QString, status);
        QFETCH(QColor, dot);
        const QIcon icon = window->_friend_status_avatar_icon("W9XYZ", status);
        // The ratio of 1.0 asks for exactly 30 x 30 pixels even on a high-density screen. The dot
        // then spans 30 - 1 - 9 = 20 to 28 both ways, which puts its centre at 24.
        const QImage image = icon.pixmap(QSize(30, 30), 1.0).toImage();
        QCOMPARE(image.size(), QSize(30, 30));
        // Diameter max(8, 9) = 9 with a margin of 1: the dot's centre is (24, 24).
        QCOMPARE(image.pixelColor(24, 24), dot);
    }

    void tool_tips_bound_to_their_cells()
    {
        QListView* list = window->dashboard_ui.dashboard_station_list;
        list->resize(340, 200);
        auto* delegate = window->dashboard_ui.dashboard_ripple_delegate;
        const QModelIndex station = add_row({{STATION_CHANNEL_ROLE, "admin"},
                                             {STATION_COUNTRY_CODE_ROLE, "CA"},
                                             {STATION_COUNTRY_NAME_ROLE, "<b>x</b>"}});
        QStyleOptionViewItem option;
        // The rectangle starts at the origin whichever row is asked about, so the points below are
        // offsets within a row and not places in the list.
        option.rect = QRect(0, 0, 340, 38);
        // Sends the delegate the event a resting mouse would cause. The result says whether a tip
        // belongs to that point, and the text is read afterwards from QToolTip, which is shared by
        // the whole application.
        auto help = [&](const QModelIndex& index, const QPoint& pos) {
            QHelpEvent event(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
            return delegate->helpEvent(&event, list, option, index);
        };
        QVERIFY(help(station, QPoint(250, 21)));  // channel-role cell
        QCOMPARE(QToolTip::text(), QString("Channel Admin"));
        // QToolTip reads text that looks like markup as rich text. The country name therefore has
        // to arrive escaped, or its tags would be applied instead of shown.
        QVERIFY(help(station, QPoint(285, 21)));  // flag cell: the name shown as text, not markup
        QVERIFY(QToolTip::text().contains("&lt;b&gt;x&lt;/b&gt;"));
        QVERIFY(!help(station, QPoint(320, 21)));  // speaker
        // The default K1ABC fits, so it needs no tip. The long callsign below gets one at this
        // very point, so the answer depends on the text and not on the cell alone.
        QVERIFY(!help(station, QPoint(60, 21)));  // a callsign that fits its cell
        // A callsign or name cut with an ellipsis shows whole.
        const QModelIndex cut = add_row({{STATION_CALLSIGN_ROLE, "VK2ABCDEFGHIJ"},
                                         {STATION_NAME_ROLE, "<b>Bartholomew Fitzgerald-Worthington</b>"}});
        QVERIFY(help(cut, QPoint(60, 21)));
        QCOMPARE(QToolTip::text(), QString("VK2ABCDEFGHIJ"));
        QVERIFY(help(cut, QPoint(190, 21)));
        QVERIFY(QToolTip::text().contains("&lt;b&gt;Bartholomew Fitzgerald-Worthington&lt;/b&gt;"));

        // The same points on a linked row: x = 250 now names the link, and the flag and speaker
        // cells have nothing to say.
        const QModelIndex linked = add_row({{LINKED_CHANNEL_ROLE, true},
                                            {LINKED_CHANNEL_DATA_ROLE, QVariantMap{{"channel_id", "chn_far"}}}});
        QVERIFY(help(linked, QPoint(250, 21)));
        QCOMPARE(QToolTip::text(), QString("Channel Link"));
        QVERIFY(!help(linked, QPoint(285, 21)));
        QVERIFY(!help(linked, QPoint(320, 21)));
    }

    void hover_card_details()
    {
        // The lower-case callsign is shown in upper case and split into K1ABC and its suffix -L.
        // The name has to be escaped, because the card's text is HTML.
        const QModelIndex plain = add_row({{STATION_CALLSIGN_ROLE, "k1abc-l"}, {STATION_NAME_ROLE, "<b>x</b>"}});
        const QString four = StationAvatarHoverPreview::details_html(plain);
        QCOMPARE(four.count("<div"), 4);
        QVERIFY(four.contains("&lt;b&gt;x&lt;/b&gt;"));
        QVERIFY(!four.contains("<b>x</b>"));
        QVERIFY(four.contains("K1ABC"));
        QVERIFY(four.contains("-L"));
        QVERIFY(four.contains("\u2014"));  // an empty value
        // The number of div elements stands for the number of lines. The e-mail line is added only
        // when the station has an address, which takes the count from four to five.
        const QModelIndex mail = add_row({{STATION_PUBLIC_EMAIL_ROLE, "a@b.c"}});
        const QString five = StationAvatarHoverPreview::details_html(mail);
        QCOMPARE(five.count("<div"), 5);
        QVERIFY(five.contains("E-Mail"));
    }

    void hover_card_opens_beside_the_list_and_flips_at_the_right_edge()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->dashboard_ui.dashboard_station_list->show();
        QListView* list = window->dashboard_ui.dashboard_station_list;
        // Cleared so that the station added next is row 0, which is the row that the geometry and
        // shown_row() are checked against.
        model()->clear();
        add_row({{Qt::DecorationRole, window->_avatar_icon_for_user("K1ABC")}});
        auto* preview = window->dashboard_ui._dashboard_avatar_hover_preview;
        QWidget* viewport = list->viewport();
        const QRect row = list->visualRect(model()->index(0));
        const QPoint over_avatar = station_avatar_rect(row).center();
        // The event goes straight to the viewport and the real pointer stays where it is. Both the
        // local and the global position have to be supplied by hand.
        QMouseEvent move(QEvent::MouseMove, over_avatar, viewport->mapToGlobal(over_avatar), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QVERIFY(preview->popup() && preview->popup()->isVisible());
        QCOMPARE(preview->shown_row(), 0);
        QCOMPARE(preview->image_label()->size(), QSize(132, 132));
        const QRect viewport_global(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The expected place comes from the same helper for the measured viewport, card size,
        // avatar top and screen, with a gap of 10. This checks that the preview feeds it the right
        // values; the condition below checks the flip on its own.
        const QPoint expected = station_hover_card_position(viewport_global, preview->popup()->size(),
                                                            viewport->mapToGlobal(station_avatar_rect(row).topLeft()).y(),
                                                            available, 10);
        QCOMPARE(preview->popup()->pos(), expected);
        // Whether the card fits depends on the screen running the test, so the flip is checked
        // only when it applies. With a viewport ending at 1270, a card 300 wide and a screen
        // ending at 1535, 1270 + 10 + 300 = 1580 is too far and the card must open to the left.
        if (viewport_global.right() + 10 + preview->popup()->width() > available.right()) {
            QVERIFY(preview->popup()->x() < viewport_global.left());
        }
        QVERIFY(preview->details_label()->text().contains("Amateur Callsign"));
        // Off the avatar, the card hides and forgets the row.
        QMouseEvent away(QEvent::MouseMove, QPoint(200, row.center().y()), viewport->mapToGlobal(QPoint(200, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Hiding alone is not enough: the remembered row must go back to -1, its value for no row.
        QApplication::sendEvent(viewport, &away);
        QVERIFY(!preview->popup()->isVisible());
        QCOMPARE(preview->shown_row(), -1);
    }

    void channel_picture_preview_beside_the_square()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        join_channel(true);
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        // The dashboard holds this preview under another static type. The cast yields null if it
        // is not the channel kind, so it is checked before use.
        auto* preview = qobject_cast<ChannelAvatarHoverPreview*>(window->dashboard_ui._dashboard_channel_avatar_hover_preview);
        QVERIFY(preview);
        const int row = window->_channel_activity_row_index();
        // The picture sits in column 1. Its square is worked out from the cell as laid out now, so
        // this must follow the filling of the table.
        const QRect cell = table->visualRect(window->dashboard_ui.channel_table_model->index(row, 1));
        const QRect square = channel_picture_rect(cell);
        auto move_to = [&](const QPoint& pos) {
            QMouseEvent move(QEvent::MouseMove, pos, table->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &move);
        };
        move_to(square.center());
        // A square picture fitted into 210 x 160 is limited by the height, hence the 160 x 160
        // expected below.
        QVERIFY(preview->popup() && preview->popup()->isVisible());
        // The initials square of "Alpha", fitted into 210 x 160.
        QCOMPARE(preview->image_label()->size(), QSize(160, 160));
        const QPoint corner = table->viewport()->mapToGlobal(square.topRight());
        // QRect's right edge is the last pixel inside, so 1 is added to step out of the square,
        // then a gap of 9. A square ending at pixel 40 puts the card at x = 50.
        QCOMPARE(preview->popup()->x(), corner.x() + 1 + 9);
        move_to(QPoint(square.right() + 20, square.center().y()));
        QVERIFY(!preview->popup()->isVisible());
    }

    void activity_state_is_normalised()
    {
        join_channel(true);
        // The state is given in lower case and without a target: it is stored in upper case, and
        // the target falls back to the joined current channel.
        window->_set_channel_activity_state("rx");
        QCOMPARE(window->channels._channel_activity_state, QString("RX"));
        QCOMPARE(window->channels._channel_activity_target_channel_id, QString("chn_a"));
        QVERIFY(window->channels.channel_activity_timer->isActive());
        QVERIFY(window->dashboard_ui.dashboard_activity_overlay->animation_active());
        // A state that is not known counts as "IDLE", and leaving the active state has to stop
        // both the window's timer and the overlay's animation.
        window->_set_channel_activity_state(" whatever ");
        QCOMPARE(window->channels._channel_activity_state, QString("IDLE"));
        QVERIFY(!window->channels.channel_activity_timer->isActive());
        QVERIFY(!window->dashboard_ui.dashboard_activity_overlay->animation_active());

        // Offline there is no joined current channel: "TX" without a target is idle.
        window->connection.is_connected = false;
        window->_set_channel_activity_state("TX");
        QCOMPARE(window->channels._channel_activity_state, QString("IDLE"));
        // A target named by the caller is enough even when offline; only the fallback to the
        // current channel needs the connection.
        window->_set_channel_activity_state("TX", "chn_far");
        QCOMPARE(window->channels._channel_activity_state, QString("TX"));
    }

    // The border layer is transparent: repainting it repaints the table under it. An
    // activity change repaints the border's row only, not the whole table.
    void an_activity_change_repaints_only_the_border_row()
    {
        join_channel(true);
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        // Records what the viewport paints from here on, so it is created after the window is
        // exposed and then left to run until the first painting has died down.
        test::PaintedRegion seen(table->viewport());
        // Whatever the showing left to paint is painted first: 300 ms without a paint (a
        // loaded machine takes a while, and the table dresses its rows in slices).
        QVERIFY(seen.wait_until_quiet());
        window->_set_channel_activity_state("RX");
        // Long enough for the change itself and for at least one tick of an animation running at
        // about 30 frames a second, that is, one tick every 33 ms.
        QTest::qWait(50);
        seen.stop();
        const int row = window->_channel_activity_row_index();
        QVERIFY(row >= 0);
        // The row reaches from its first cell to its last, column 4. The extra 8 pixels on each
        // side leave room for the part of the border drawn outside the cells.
        const QRect row_area = table->visualRect(table->model()->index(row, 0))
                                   .united(table->visualRect(table->model()->index(row, 4)))
                                   .adjusted(-8, -8, 8, 8);
        QVERIFY(!seen.painted.isEmpty());
        QVERIFY2(row_area.contains(seen.painted.boundingRect()),
                 qPrintable(QStringLiteral("painted %1,%2 %3x%4").arg(seen.painted.boundingRect().x())
                                .arg(seen.painted.boundingRect().y()).arg(seen.painted.boundingRect().width())
                                .arg(seen.painted.boundingRect().height())));
    }

    // While voice is received every played frame says "RX" again (50 a second). The moving
    // border is repainted on its own tick; a frame that changes nothing repaints nothing.
    // Each repaint of the border repaints its table row under it, so per-frame repaints
    // doubled what an over cost the window.
    void played_frames_repaint_the_border_on_its_tick_only()
    {
        join_channel(true);
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ChannelActivityBorderOverlay* overlay = window->dashboard_ui.dashboard_activity_overlay;
        // Counts paint events and passes each of them on. A comparison yields 0 or 1, so it can be
        // added directly.
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                count += event->type() == QEvent::Paint;
                return false;
            }
        } paints;
        QVERIFY(window->voice_receiver);
        // The first frame changes the state from idle and so repaints for good reason. It is
        // played and processed before the filter is installed, which leaves the counted frames
        // with nothing to change.
        emit window->voice_receiver->played("chn_a", OPUS_PCM_FRAME_BYTES, true);
        QCOMPARE(window->channels._channel_activity_state, QString("RX"));
        QCoreApplication::processEvents();
        overlay->installEventFilter(&paints);
        int ticks = 0;
        double phase = overlay->phase();
        for (int frame = 0; frame < 50; ++frame) {
            emit window->voice_receiver->played("chn_a", OPUS_PCM_FRAME_BYTES, true);
            QCoreApplication::processEvents();  // the frame's repaint, if it asked for one
            // A tick is recognised by the phase having moved since the previous frame, which keeps
            // the test independent of the machine's speed.
            ticks += overlay->phase() != phase;
            phase = overlay->phase();
        }
        overlay->removeEventFilter(&paints);
        QCOMPARE(window->channels._channel_activity_state, QString("RX"));
        QVERIFY(overlay->animation_active());
        // One paint is allowed for each tick seen, plus one to spare. With 50 frames and 2 ticks,
        // 3 paints pass, while a repaint for every frame would give about 50.
        QVERIFY2(paints.count <= ticks + 1,
                 qPrintable(QStringLiteral("%1 paints for 50 frames and %2 ticks").arg(paints.count).arg(ticks)));
    }

    // During an over both the window's tick (which ends it) and the border's own tick (which
    // moves the dashes) run 30 times a second: only the dash band is painted again, never
    // the row's cells inside it, whose repaint paints the table under them too.
    void an_over_repaints_the_dash_band_not_the_row()
    {
        join_channel(true);
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        test::PaintedRegion seen(table->viewport());
        // The hand-moved clock stands still: the over does not end while the test waits.
        window->channels._channel_activity_rx_last_packet = clock.monotonic();
        window->_set_channel_activity_state("RX", "chn_a");
        // The change itself repaints the row once; after that only the ticks paint.
        int quiet_waits = 0;
        double last_phase = -1.0;
        QElapsedTimer waited;
        waited.start();
        // Looks for five waits of 100 ms in a row in which the border moved and the middle of the
        // row was not painted. A late repaint from a loaded machine only starts the count again;
        // ten seconds without such a run ends the loop, and the final comparison fails.
        while (waited.elapsed() < 10000) {
            seen.painted = QRegion();
            last_phase = window->dashboard_ui.dashboard_activity_overlay->phase();
            QTest::qWait(100);
            const int row = window->_channel_activity_row_index();
            QVERIFY(row >= 0);
            const QRect row_area = table->visualRect(table->model()->index(row, 0))
                                       .united(table->visualRect(table->model()->index(row, 4)));
            const double phase = window->dashboard_ui.dashboard_activity_overlay->phase();
            // Both conditions are needed: a border standing still would also leave the cells
            // unpainted, so the phase has to have moved. The centre of the row stands for the
            // cells inside the band.
            if (phase != last_phase && !seen.painted.contains(row_area.center())) {
                if (++quiet_waits == 5) {
                    break;
                }
            } else {
                quiet_waits = 0;
            }
        }
        seen.stop();
        // The over must still be running at the end, or the quiet waits would merely show an idle
        // border.
        QVERIFY(window->channels.channel_activity_timer->isActive());
        QVERIFY(window->dashboard_ui.dashboard_activity_overlay->animation_active());
        QCOMPARE(quiet_waits, 5);
    }

    // The first two rows change nothing between frames; the others alter something under the held
    // copy. The comparison with the earlier picture is made only where shows_in_band is true,
    // while the comparison with a full repaint is made for each row.
    void a_border_frame_shows_what_a_full_repaint_shows_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("shows_in_band");
        QTest::newRow("received, nothing changed") << "RX"
                                                   << "" << false;
        QTest::newRow("transmitting, nothing changed") << "TX"
                                                       << "" << false;
        QTest::newRow("its row selected") << "RX"
                                          << "select row" << true;
        QTest::newRow("the row above selected") << "RX"
                                                << "select row above" << true;
        QTest::newRow("its JOIN switch turned off") << "RX"
                                                    << "switch off" << true;
        QTest::newRow("the table's colours changed") << "TX"
                                                     << "style" << true;
    }

    // A frame of the moving dashes paints over a copy of what lies under them: the window
    // must show what it shows when the table is painted again under the same dashes, also
    // after something under the band changed while the copy was held.
    void a_border_frame_shows_what_a_full_repaint_shows()
    {
        QFETCH(QString, state);
        QFETCH(QString, change);
        QFETCH(bool, shows_in_band);
        ChannelActivityBorderOverlay* overlay = border_by_hand(state);
        QVERIFY(overlay);
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        const int row = window->_channel_activity_row_index();
        // The case that selects the row above uses row - 1, which has to exist.
        QVERIFY(row >= 1);
        overlay->_tick();
        settle();
        overlay->_tick();
        settle();
        // Makes sure that the frames really come from the copy by now. Otherwise the comparison at
        // the end would hold one full repaint against another.
        QVERIFY(overlay->paints_over_copy());
        const QRect area = overlay->row_rect().adjusted(-4, -4, 4, 4);
        // The band only: inside it the row's cells are left as they are.
        const auto band_of = [&](QImage image) {
            // Blacks out everything except a frame 10 pixels wide, since cells within the band may
            // differ for reasons that are not the border's. For an area of 1000 x 50 the black
            // part is 980 x 30 at (10, 10). The picture is taken by value, so the caller's stays
            // whole.
            QPainter painter(&image);
            painter.fillRect(QRect(QPoint(10, 10), area.size() - QSize(20, 20)), Qt::black);
            painter.end();
            return image;
        };
        const QImage before = band_of(shown(area));

        if (change == "select row") {
            table->selectRow(row);
        } else if (change == "select row above") {
            table->selectRow(row - 1);
        } else if (change == "switch off") {
            QWidget* cell = table->indexWidget(table->model()->index(row, 4));
            // The cell's widget may be the button itself or a container round it, so the cast is
            // tried first and the children are searched only if it fails.
            auto* join = qobject_cast<QAbstractButton*>(cell);
            join = join ? join : cell->findChild<QAbstractButton*>();
            QVERIFY(join);
            join->setChecked(false);
        } else if (change == "style") {
            table->setStyleSheet("QTableView { background: #fde68a; }");
        }
        // The change is painted first, and then one tick adds a single frame on top. The picture
        // compared below therefore shows a border frame drawn after the change, not the change's
        // own repaint.
        settle();
        overlay->_tick();
        settle();
        const QImage framed = band_of(shown(area));
        if (shows_in_band) {
            QVERIFY2(differing_pixels(before, framed) > 0, "the change does not reach the band");
        }

        // The same phase with the table painted under a see-through layer.
        overlay->_sync_geometry(true);
        // No tick runs between the two pictures, so the dashes keep their phase and each differing
        // pixel would have to come from what lies under them.
        settle();
        QVERIFY(!overlay->paints_over_copy());
        const QImage repainted = band_of(shown(area));
        QCOMPARE(differing_pixels(framed, repainted), 0);
        // Two pictures without any dashes would also be equal, so the colour of the state has to
        // be present: red for "TX", green for "RX".
        QVERIFY(count_colour(framed, state == "TX" ? QColor(255, 70, 45) : QColor(34, 197, 94)) > 50);
    }

    // The dashes move 30 times a second: a frame paints the band alone, not the table's
    // cells and the JOIN switch under it (a see-through layer painted them every frame).
    void border_frames_leave_the_table_under_them_alone()
    {
        ChannelActivityBorderOverlay* overlay = border_by_hand("RX");
        QVERIFY(overlay);
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        QWidget* join = table->indexWidget(table->model()->index(window->_channel_activity_row_index(), 4));
        QVERIFY(join);
        // When the cell holds a container, the button inside it is watched, since that is the
        // widget whose painting would show a disturbance.
        if (auto* button = join->findChild<QAbstractButton*>()) {
            join = button;
        }
        // One frame is made and painted before the watchers exist, so anything left over from the
        // state change is not charged to the frames that are counted.
        overlay->_tick();
        settle();
        test::PaintedRegion cells(table->viewport());
        test::PaintedRegion switch_cell(join);
        test::PaintedRegion band(overlay);
        PaintCounter frames;
        overlay->installEventFilter(&frames);
        // Qt merges repaint requests that are still pending, so each tick is settled before the
        // next one. That is why exactly 10 paints can be expected for 10 ticks.
        for (int frame = 0; frame < 10; ++frame) {
            overlay->_tick();
            settle();
        }
        overlay->removeEventFilter(&frames);
        QCOMPARE(frames.paints, 10);
        QVERIFY(!band.painted.isEmpty());
        // Taking the dash band away from what was painted must leave nothing, so the overlay has
        // painted inside the band only. The check before it rules out an empty region, which would
        // satisfy this too.
        QCOMPARE(band.painted.subtracted(ChannelActivityBorderOverlay::dash_band(overlay->row_rect())), QRegion());
        QCOMPARE(cells.painted, QRegion());
        QCOMPARE(switch_cell.painted, QRegion());
    }

    void received_voice_ends_two_tenths_after_the_last_frame()
    {
        join_channel(true);
        window->dashboard_ui.dashboard_speaker_meter->set_level(60);
        window->channels._channel_activity_rx_last_packet = clock.monotonic();
        window->_set_channel_activity_state("RX", "chn_a");
        // Traced from the last frame: at 0.15 seconds the state holds, and another 0.1 makes 0.25,
        // past the limit of 0.2. The next tick then goes idle and drops the speaker meter from 60
        // to 0.
        clock.advance(0.15);
        window->_tick_channel_activity_border();
        QCOMPARE(window->channels._channel_activity_state, QString("RX"));
        QCOMPARE(window->dashboard_ui.dashboard_speaker_meter->level(), 60);
        clock.advance(0.1);
        window->_tick_channel_activity_border();
        QCOMPARE(window->channels._channel_activity_state, QString("IDLE"));
        QCOMPARE(window->dashboard_ui.dashboard_speaker_meter->level(), 0);
        QVERIFY(!window->channels.channel_activity_timer->isActive());

        // Under our own transmission the border goes back to "TX"; the overlay's tick ends it too.
        window->ptt.is_transmitting = true;
        // Voice is received while the station itself transmits. After at least 0.3 seconds without
        // a frame the reception is over, but there is still something to show, so the state
        // returns to "TX" and not to "IDLE".
        window->_set_channel_activity_state("RX", "chn_a");
        clock.advance(0.3);
        window->dashboard_ui.dashboard_activity_overlay->_tick();
        QCOMPARE(window->channels._channel_activity_state, QString("TX"));
        window->ptt.is_transmitting = false;
    }

    // The moving border is dashed by hand (a dashed pen is ten times slower on a long
    // row): it must look as that pen would draw it.
    void hand_dashes_match_a_dashed_pen_data()
    {
        // The offset is counted in pen widths, as QPen does: 13.5 with a pen of 3.4 shifts the
        // pattern by 45.9 pixels.
        QTest::addColumn<QRectF>("border");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("offset");
        QTest::newRow("wide row, wide pen") << QRectF(1.5, 1.5, 1377, 37) << 5.0 << 0.0;
        QTest::newRow("mid pen, offset") << QRectF(1.5, 1.5, 1377, 37) << 3.4 << 13.5;
        QTest::newRow("thin pen, past a period") << QRectF(1.5, 1.5, 600, 37) << 2.2 << 26.9;
        QTest::newRow("short row") << QRectF(3.5, 2.5, 60, 20) << 2.2 << 4.2;
    }

    void hand_dashes_match_a_dashed_pen()
    {
        QFETCH(QRectF, border);
        QFETCH(double, width);
        QFETCH(double, offset);
        QPainterPath path;
        // The corner radius is the height divided by 2.8, kept between 4 and 9. A height of 37
        // gives 13.2 and is cut to 9; a height of 20 gives about 7.1 and is used as it is.
        const double radius = std::min(9.0, std::max(4.0, border.height() / 2.8));
        path.addRoundedRect(border, radius, radius);
        // Leaves room for the stroke outside the border. The 1377 x 37 border at 1.5 ends at
        // 1378.5, and half a pen of 5 reaches 1381, within the 1384 pixels that this works out to.
        const QSize size = border.adjusted(0, 0, 4, 4).toAlignedRect().size() + QSize(2, 2);
        const auto draw = [&](bool by_hand) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (by_hand) {
                painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // The rounded path is flattened to a polygon, cut into dashes, and each one is
                // drawn as a line of its own with a solid pen. The round caps and joins match
                // those of the dashed pen below, so only the cutting can differ.
                for (const QPolygonF& dash : dash_segments(path.toFillPolygon(), width,
                                                           ChannelActivityBorderOverlay::DASH_ON,
                                                           ChannelActivityBorderOverlay::DASH_OFF, offset)) {
                    painter.drawPolyline(dash);
                }
            } else {
                QPen pen(Qt::black, width, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
                pen.setDashPattern({ChannelActivityBorderOverlay::DASH_ON, ChannelActivityBorderOverlay::DASH_OFF});
                pen.setDashOffset(offset);
                painter.setPen(pen);
                painter.drawPath(path);
            }
            return image;
        };
        const QImage pen = draw(false);
        const QImage hand = draw(true);
        // The dashed pen's picture is the reference. A pixel counts as inked above half opacity
        // and as differing when the opacities are more than 96 apart, so slight antialiasing
        // differences are let through.
        int inked = 0;
        int differing = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int a = qAlpha(pen.pixel(x, y));
                const int b = qAlpha(hand.pixel(x, y));
                inked += a > 128 ? 1 : 0;
                differing += std::abs(a - b) > 96 ? 1 : 0;
            }
        }
        QVERIFY(inked > 100);
        // Fewer than one pixel in a hundred may differ: with 5000 inked pixels, 49 pass and 50
        // fail. The check before it keeps an empty reference from making this meaningless.
        QVERIFY2(differing * 100 < inked, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inked)));
    }

    void dash_segments_of_nothing()
    {
        const QPolygonF line{QPointF(0, 0), QPointF(100, 0)};
        // Four inputs give no dashes: no points, a single point, a pen without width and a gap of
        // zero.
        QVERIFY(dash_segments(QPolygonF(), 2.0, 2.1, 5.2, 0.0).isEmpty());
        QVERIFY(dash_segments(QPolygonF{QPointF(1, 1)}, 2.0, 2.1, 5.2, 0.0).isEmpty());
        QVERIFY(dash_segments(line, 0.0, 2.1, 5.2, 0.0).isEmpty());
        QVERIFY(dash_segments(line, 2.0, 2.1, 0.0, 0.0).isEmpty());
        // A line of 100 with dashes of 4.2 every 14.6: 7 whole dashes, the last one cut.
        const QList<QPolygonF> dashes = dash_segments(line, 2.0, 2.1, 5.2, 0.0);
        // A dash is 2.0 x 2.1 = 4.2 long and the gap 2.0 x 5.2 = 10.4, so one starts every 14.6.
        // The seventh starts at 6 x 14.6 = 87.6 and ends at 91.8; an eighth would start at 102.2,
        // beyond the line.
        QCOMPARE(dashes.size(), 7);
        QCOMPARE(dashes.first().first(), QPointF(0, 0));
        // The positions are products and sums of floating-point numbers, so they are compared with
        // a tiny tolerance instead of exactly.
        QVERIFY(qAbs(dashes.first().last().x() - 4.2) < 1e-9);
        QVERIFY(qAbs(dashes.last().first().x() - 87.6) < 1e-9);
    }

    void the_border_round_the_joined_row_and_none_offline()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Offline, the same channel is still set as current and joined, but it has no border row.
        // The index is then -1, and no border blue may be painted.
        join_channel(false);
        QCOMPARE(window->_channel_activity_row_index(), -1);
        QCOMPARE(count_colour(overlay_picture(), QColor(37, 99, 235)), 0);

        join_channel(true);
        const int row = window->_channel_activity_row_index();
        QVERIFY(row >= 0);
        QCOMPARE(window->dashboard_ui.channel_table_model->row_at(row).value("channel_id").toString(), QString("chn_a"));
        ChannelActivityBorderOverlay* overlay = window->dashboard_ui.dashboard_activity_overlay;
        // The border's rectangle is brought up to date by hand, because the table has just been
        // filled and the rectangle is read at once.
        overlay->_sync_geometry();
        const QRect rect = overlay->row_rect();
        QVERIFY(!rect.isEmpty());
        // The JOIN switch is inside the border.
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        QWidget* join = table->indexWidget(window->dashboard_ui.channel_table_model->index(row, 4));
        QVERIFY(join);
        // An index widget's geometry is relative to the table's viewport, while row_rect() is
        // relative to the overlay. Comparing them directly relies on both having the same origin.
        QVERIFY(rect.contains(join->geometry()));
        const QImage idle = overlay_picture();
        QVERIFY(count_colour(idle, QColor(37, 99, 235)) > 50);
        QVERIFY(near(idle.pixelColor(rect.center().x(), rect.top() + 1), QColor(37, 99, 235), 60));

        window->_set_channel_activity_state("TX");
        const QImage tx = overlay_picture();
        QVERIFY(count_colour(tx, QColor(255, 70, 45)) > 10);
        // The stricter tolerance of 20 looks for the idle blue itself: once the state is "TX",
        // none of it may remain.
        QCOMPARE(count_colour(tx, QColor(37, 99, 235), 20), 0);
        window->_set_channel_activity_state("IDLE");

        // On the FRIENDS tab the channel has no row.
        window->_set_dashboard_tab("FRIENDS");
        QCOMPARE(window->_channel_activity_row_index(), -1);
        QCOMPARE(count_colour(overlay_picture(), QColor(37, 99, 235)), 0);
    }

    // The flag says whether the joined row offers the JOIN switch on that tab, which is what
    // decides the border, not whether the channel is listed there.
    void the_border_only_on_a_tab_that_joins_from_the_row_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("bordered");
        QTest::newRow("dashboard") << "CHANNEL" << true;
        QTest::newRow("favorites") << "FAVORITES" << true;
        QTest::newRow("channels, an Edit button") << "MY CHANNELS" << false;
        QTest::newRow("friends") << "FRIENDS" << false;
    }

    // The joined channel is owned and a favourite, so every channel tab lists it; only the
    // tabs whose row carries its JOIN switch draw the border.
    void the_border_only_on_a_tab_that_joins_from_the_row()
    {
        QFETCH(QString, tab);
        QFETCH(bool, bordered);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Set up here instead of by join_channel(), because this test needs an owner. K1ABC is the
        // callsign the window was opened with, so the channel also belongs under MY CHANNELS.
        window->server.available_channels = {
            QVariantMap{{"channel_id", "chn_worldwide"}, {"name", "Worldwide Channel"}},
            QVariantMap{{"channel_id", "chn_a"}, {"name", "Alpha"}, {"owner_callsign", "K1ABC"}}};
        window->channels.dashboard_channel_ids = {"chn_worldwide", "chn_a"};
        window->channels.favorite_channel_ids = {"chn_a"};
        window->server.current_channel_id = "chn_a";
        window->channels.dashboard_joined_channel_ids = {"chn_a"};
        window->connection.is_connected = true;
        // The tab is chosen after the channel data and the connection are in place, so its table
        // is filled from them.
        window->_set_dashboard_tab(tab);
        const ChannelTableModel* model = window->dashboard_ui.channel_table_model;
        if (tab != "FRIENDS") {
            // Proves that the channel is in the table on each channel tab. Without this, a missing
            // border under MY CHANNELS could simply mean a missing row.
            bool listed = false;
            for (int row = 0; row < model->rowCount(); ++row) {
                listed = listed || model->row_at(row).value("channel_id") == "chn_a";
            }
            QVERIFY(listed);
        }
        const int row = window->_channel_activity_row_index();
        QCOMPARE(row >= 0, bordered);
        if (bordered) {
            QCOMPARE(model->row_at(row).value("channel_id").toString(), QString("chn_a"));
        }
        window->dashboard_ui.dashboard_activity_overlay->_sync_geometry();
        // Comparing the outcome with the flag checks both directions: a clear border where one
        // belongs, and no more than 50 matching pixels where none does.
        QCOMPARE(count_colour(overlay_picture(), QColor(37, 99, 235)) > 50, bordered);
        // Transmitting changes nothing on a tab without the row.
        window->_set_channel_activity_state("TX");
        QCOMPARE(count_colour(overlay_picture(), QColor(255, 70, 45)) > 10, bordered);
        window->_set_channel_activity_state("IDLE");
    }

    void few_paints_while_idle()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        join_channel(true);
        ChannelActivityBorderOverlay* overlay = window->dashboard_ui.dashboard_activity_overlay;
        PaintCounter counter;
        overlay->installEventFilter(&counter);
        // Half a second of real time without activity. Up to 9 paints are tolerated for what
        // showing the window left behind, while an animation left running would make about 15.
        QTest::qWait(500);
        QVERIFY2(counter.paints < 10, qPrintable(QString::number(counter.paints)));

        // Transmitting animates at about 30 frames a second.
        counter.paints = 0;
        window->_set_channel_activity_state("TX");
        QTest::qWait(500);
        // Half a second at 30 frames a second is about 15 paints. The wide limits allow for a slow
        // machine below and still catch a border that repaints without pause.
        QVERIFY2(counter.paints >= 3 && counter.paints < 60, qPrintable(QString::number(counter.paints)));
        QVERIFY(overlay->phase() > 0.0);
        window->_set_channel_activity_state("IDLE");
    }
};

// The test class with its Q_OBJECT is defined in this source file and not in a header, so its moc
// output has to be included here, after the class is complete.
TARVEX_TEST_MAIN(StationPaintingTest)
#include "tst_station_painting.moc"
