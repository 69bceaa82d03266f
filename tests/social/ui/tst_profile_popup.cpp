// The sidebar's profile button and its popup: the display identity, the presence dot
// painted into the button's icon and the header's, the panels' choices, the keys, the
// placement near the screen's edges, and the cached line icons.

#include "channels/avatar_rules.h"
#include "session/session_keys.h"
#include "session/ui_scale.h"
#include "social/popup_placement.h"
#include "social/social_settings.h"
#include "social/ui/line_icons.h"
#include "social/ui/profile_popup.h"
#include "support/ui/shown_text.h"
#include "support/fake_microphone_probe.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"
#include "window/window_settings.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

using namespace tarvex;

namespace {

// The dot colours are compared through near(), because painting and pixel conversion may shift a
// channel slightly. They lie far enough apart that no pixel can match two of them at a tolerance
// of 3: the red channels alone are 148, 34 and 245.
const QColor GREY(QStringLiteral("#94a3b8"));
const QColor GREEN(QStringLiteral("#22c55e"));
const QColor AMBER(QStringLiteral("#f59e0b"));
// Differs from the three dot colours by far more than near() allows, so photo pixels are not
// counted as a dot or the other way round.
const QColor PHOTO_BLUE(20, 60, 220);

// Compares each of red, green and blue on its own with a tolerance of 3 and ignores alpha. Against
// green (34, 197, 94), (36, 195, 97) matches, while (38, 197, 94) does not because red is off by
// 4.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// Opaque pixels of about this colour in the image's quarter (or all of it).
int pixels_of(const QImage& image, const QColor& colour, bool bottom_right_quarter = false)
{
    int found = 0;
    // Integer halves: in an image 64 wide the quarter covers x from 32 to 63. With an odd width of
    // 65 it also takes in the middle column, 32 to 64.
    const int x0 = bottom_right_quarter ? image.width() / 2 : 0;
    const int y0 = bottom_right_quarter ? image.height() / 2 : 0;
    for (int y = y0; y < image.height(); ++y) {
        for (int x = x0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels count, so the half-transparent rim of an antialiased shape
            // is left out. A count of 0 therefore means no solid area of the colour, not that no
            // trace of it was blended in.
            if (pixel.alpha() == 255 && near(pixel, colour)) {
                ++found;
            }
        }
    }
    return found;
}

QImage icon_image(const QIcon& icon)
{
    // Takes the first size the icon itself offers, so the pixels are read without rescaling, which
    // would blend neighbouring colours. An icon that lists no sizes is rendered at 64 by 64.
    const QList<QSize> sizes = icon.availableSizes();
    return icon.pixmap(sizes.isEmpty() ? QSize(64, 64) : sizes.first()).toImage();
}

}  // namespace

// Qt Test runs the private slots as tests and calls init() and cleanup() around each one, and
// around each row of those with a "_data" slot. Each test that needs a window builds its own with
// make_window(). The services, prompts and probe members outlive the single test, so init() has to
// reset what a test may have changed in them.
class ProfilePopupTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    test::HarnessWindowServices services;
    // A reference into services, so it has to be declared after it. The tests read through it the
    // very prompts that the window is handed with the services.
    test::FakePrompts& prompts = services.prompts;
    test::FakeMicrophoneProbe probe;

    // Builds the window on the current harness, so init() must have run. The caller owns the
    // window as a local, which is destroyed at the end of the test and so before cleanup()
    // releases the harness.
    std::unique_ptr<TarvexWindow> make_window()
    {
        // Set before the window is built, so that the services it receives already carry the fake
        // probe. The probe is a member, so the pointer stays valid across tests.
        services.microphone_probe = &probe;
        auto window = test::make_harness_window(services, *harness);
        // With the timer stopped, the microphone state is read when a test calls
        // _poll_external_call_state() itself. A tick in between could otherwise change the status
        // halfway through a check.
        window->social.external_call_timer->stop();
        return window;
    }

    // The popup belongs to the window's side, so the reference must not be used after the window
    // is gone.
    static ProfilePopup& popup_of(TarvexWindow& window) { return *window.profile_ui.profile_popup; }

    // A choice's lines after the first stand indented under its text (operating_as_lines_stand_in_line
    // checks that); the words are compared without that indent.
    static QStringList texts_unindented(const QList<PopupRow*>& rows)
    {
        QStringList out;
        for (const PopupRow* row : rows) {
            QStringList lines = row->text().split(QLatin1Char('\n'));
            // Starts at 1 so that the first line keeps its check mark or the five spaces in its
            // place, which the callers compare. For "     K1ABC -L" followed by an indented
            // "Link", only "Link" loses its indent.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                lines[i] = lines[i].trimmed();
            }
            out << lines.join(QLatin1Char('\n'));
        }
        return out;
    }

    // Returns the texts untouched, so comparisons also cover the check mark or the spaces that
    // stand for it.
    static QStringList texts(const QList<PopupRow*>& rows)
    {
        QStringList out;
        for (const PopupRow* row : rows) {
            out << row->text();
        }
        return out;
    }

    // Writes a photo file and names it for the identity.
    QString store_photo(TarvexWindow& window, const QString& callsign)
    {
        // The picture is not square, so a photo filling the round avatar has to be fitted to it.
        // One plain colour lets the tests recognise it at any scale.
        QImage image(80, 60, QImage::Format_ARGB32);
        image.fill(PHOTO_BLUE);
        const QString path = QDir(temp->path()).filePath(callsign + ".png");
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // string. An empty path reports the failure instead, and the callers' own checks then stop
        // the test.
        if (!image.save(path)) {
            return {};
        }
        // Stores only the path, not the picture. The button must be refreshed afterwards before
        // its icon is examined.
        window.settings->setValue(profile_avatar_key(callsign), path);
        return path;
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        // Assigns a fresh value to the object inside services; the reference itself cannot be
        // bound anew. Prompt counts therefore start at 0 in every test.
        prompts = test::FakePrompts();
        // Clears a microphone flag that an earlier test left set; otherwise the next window could
        // start out Busy.
        probe = test::FakeMicrophoneProbe();
    }

    // Qt Test calls this after a failed test too, so a failure does not carry its settings or
    // harness into the next one. The two are released in the reverse order of init().
    void cleanup()
    {
        harness.reset();
        temp.reset();
    }

    void display_identity_data()
    {
        // The rows walk down the order of choice: the callsign of a verified account, then the
        // full name, then the part of the e-mail before the at sign, then the callsign even if
        // unverified, and last a fixed text. Each row leaves the earlier choices empty or not
        // allowed, so that the expected one is reached.
        QTest::addColumn<QString>("verification");
        QTest::addColumn<QString>("operating");
        QTest::addColumn<QString>("account_callsign");
        QTest::addColumn<QString>("display_name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("no_username");
        QTest::addColumn<QString>("expected");
        QTest::newRow("verified, link") << "verified" << "K1ABC-L" << "K1ABC" << "Ann Operator"
                                        << "ann@example.org" << false << "K1ABC -L";
        // The leading space and the capitals must not stop the verification from being recognised,
        // and the account's lower-case callsign still gives "K1ABC".
        QTest::newRow("VERIFIED_EMAIL, personal") << " VERIFIED_EMAIL" << "K1ABC" << "k1abc" << "Ann Operator"
                                                  << "ann@example.org" << false << "K1ABC";
        QTest::newRow("verified without a callsign") << "verified" << "K1ABC-L" << "" << "Ann Operator"
                                                     << "ann@example.org" << false << "Ann Operator";
        // A pending account has a callsign here, yet the name comes first: the callsign leads only
        // once verified. The spaces around the name are trimmed.
        QTest::newRow("pending: full name") << "pending" << "K1ABC-L" << "K1ABC" << " Ann Operator "
                                            << "ann@example.org" << false << "Ann Operator";
        QTest::newRow("unverified: e-mail prefix") << "unverified" << "K1ABC" << "K1ABC" << ""
                                                   << " ann@example.org" << false << "ann";
        QTest::newRow("an e-mail without at sign") << "" << "K1ABC" << "K1ABC" << "" << "ann.example" << false
                                                   << "ann.example";
        QTest::newRow("the callsign") << "" << "K1ABC" << "K1ABC" << "" << "" << false << "K1ABC";
        QTest::newRow("an & in the name") << "pending" << "K1ABC" << "K1ABC" << "Ann & Bob" << "" << false
                                          << "Ann & Bob";
        // The operating callsign is still "K1ABC" in this row, and the result shows that it does
        // not stand in for a missing account callsign. The flag makes the test clear the signed-in
        // username as well.
        QTest::newRow("nothing at all") << "" << "K1ABC" << "" << "" << "" << true << "Tarvex User";
    }

    void display_identity()
    {
        QFETCH(QString, verification);
        QFETCH(QString, operating);
        QFETCH(QString, account_callsign);
        QFETCH(QString, display_name);
        QFETCH(QString, email);
        QFETCH(bool, no_username);
        QFETCH(QString, expected);
        auto window = make_window();
        // These values are written straight to the settings, past the window's own handlers. The
        // identity is worked out from them on request, while the button's text is checked only
        // after an explicit refresh.
        window->settings->setValue(keys::ACCOUNT_VERIFICATION, verification);
        window->settings->setValue(keys::ACCOUNT_CALLSIGN, account_callsign);
        window->settings->setValue(keys::PROFILE_DISPLAY_NAME, display_name);
        window->settings->setValue(keys::ACCOUNT_EMAIL, email);
        window->identity.active_station_callsign = operating;
        if (no_username) {
            window->signed_in_username.clear();
        }
        QCOMPARE(window->_account_display_identity(), expected);
        window->_refresh_avatar_button();
        // As the button reads it: an "&" of the name shown, not taken for a shortcut mark.
        QCOMPARE(test::shown_text(window->shell_ui.profile_button), expected + QString::fromUtf8("  \u25BE"));
    }

    void presence_dots_data()
    {
        // The button has three states and the header two. Without a connection the button is grey
        // whatever the status, while the header still shows it: offline and busy gives a grey
        // button and an amber header.
        QTest::addColumn<bool>("photo");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QColor>("button");
        QTest::addColumn<QColor>("header");
        QTest::newRow("initials, offline") << false << false << false << GREY << GREEN;
        QTest::newRow("initials, offline, busy") << false << false << true << GREY << AMBER;
        QTest::newRow("initials, available") << false << true << false << GREEN << GREEN;
        // This row is busy as well as offline, hence the amber header beside the grey button.
        QTest::newRow("photo, offline") << true << false << true << GREY << AMBER;
        QTest::newRow("photo, available") << true << true << false << GREEN << GREEN;
        QTest::newRow("photo, busy") << true << true << true << AMBER << AMBER;
    }

    void presence_dots()
    {
        QFETCH(bool, photo);
        QFETCH(bool, connected);
        QFETCH(bool, busy);
        QFETCH(QColor, button);
        QFETCH(QColor, header);
        auto window = make_window();
        if (photo) {
            QVERIFY(!store_photo(*window, "K1ABC").isEmpty());
        }
        // Both the status and the connection have to be in place before the refresh below, which
        // paints the dot into the icon.
        window->settings->setValue(keys::PRESENCE_STATUS, busy ? "Busy" : "Available");
        window->connection.is_connected = connected;
        window->_refresh_avatar_button();

        const QImage icon = icon_image(window->shell_ui.profile_button->icon());
        // The dot is looked for in the bottom right quarter, where it sits on the avatar. The
        // other two colours are then searched for in the whole icon, so a second or misplaced dot
        // in another colour is found as well.
        QVERIFY(pixels_of(icon, button, true) > 0);
        for (const QColor& other : {GREY, GREEN, AMBER}) {
            if (other != button) {
                QCOMPARE(pixels_of(icon, other), 0);
            }
        }
        // Works both ways: blue must be present with a photo and absent without one.
        QCOMPARE(pixels_of(icon, PHOTO_BLUE) > 0, photo);
        if (photo) {
            // The photo fills the circle; the corners stay transparent.
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
            QVERIFY(near(icon.pixelColor(icon.width() / 2, icon.height() / 2), PHOTO_BLUE));
        }

        // The header shows no offline state.
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        const QImage dot = popup.header_status_dot->grab().toImage();
        // The centre pixel is read because the rim of a round dot is blended with what lies behind
        // it.
        QVERIFY(near(dot.pixelColor(dot.width() / 2, dot.height() / 2), header));
    }

    void a_missing_photo_file_shows_the_status_avatar()
    {
        auto window = make_window();
        const QString path = store_photo(*window, "K1ABC");
        // The setting keeps naming the path and only the file disappears, so the refresh has to
        // cope with a photo it cannot load. Had store_photo() failed, the empty path would make
        // the removal fail and end the test here.
        QVERIFY(QFile::remove(path));
        window->_refresh_avatar_button();
        const QImage icon = icon_image(window->shell_ui.profile_button->icon());
        QCOMPARE(pixels_of(icon, PHOTO_BLUE), 0);
        QVERIFY(pixels_of(icon, GREY, true) > 0);
    }

    // The second line of each "Operating As" choice (its role) starts under the first line's
    // text, not under the check mark's place.
    void operating_as_lines_stand_in_line()
    {
        auto window = make_window();
        // Replaces the identities before the panel is opened, since its choices are listed from
        // them. One carries the check mark and the other does not, so both kinds of first line are
        // measured.
        window->station_identities = {
            {{"callsign", "K1ABC"}, {"role", "user"}, {"display_name", "Ann Operator"}},
            {{"callsign", "K1ABC-L"}, {"role", "link"}, {"display_name", "Ann's Link"}},
        };
        window->identity.active_station_callsign = "K1ABC";
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        popup.show_panel("identity");
        QCOMPARE(popup.panel_rows.size(), 2);
        for (QAbstractButton* row : popup.panel_rows) {
            const QStringList lines = row->text().split('\n');
            QCOMPARE(lines.size(), 2);
            const QFontMetrics metrics(row->font());
            // Skips leading spaces and the check mark, then measures the width of what was skipped
            // in pixels. Counting characters would not do, because in a proportional font the mark
            // and a space differ in width.
            const auto text_start = [&metrics](const QString& line) {
                qsizetype at = 0;
                while (at < line.size() && (line.at(at).isSpace() || line.at(at) == QChar(0x2713))) {
                    ++at;
                }
                return metrics.horizontalAdvance(line.left(at));
            };
            // An indent made up of characters can match the width of the mark only roughly, so a
            // difference of up to one space is accepted.
            QVERIFY2(std::abs(text_start(lines[0]) - text_start(lines[1])) <= metrics.horizontalAdvance(' '),
                     qPrintable(row->text()));
        }
        popup.hide();
    }

    void busy_mode_choices_toggle_and_return()
    {
        auto window = make_window();
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        popup.show_panel("busy");
        QCOMPARE(texts(popup.panel_rows), QStringList({QString::fromUtf8("\u2713  Save missed transmissions"),
                                                       QString::fromUtf8("\u2713  Silence live audio and calls")}));
        QVERIFY(popup.panel_rows.first()->property("selected").toBool());

        // A click rebuilds the choices, so the rows are taken from panel_rows again after each one
        // rather than kept in a variable.
        popup.panel_rows.first()->click();
        QCOMPARE(temp->settings()->value(keys::PRESENCE_BUSY_RECORD).toBool(), false);
        QCOMPARE(texts(popup.panel_rows),
                 QStringList({"     Save missed transmissions", QString::fromUtf8("\u2713  Silence live audio and calls")}));
        QVERIFY(!popup.panel_rows.first()->property("selected").toBool());
        // A choice in this panel is a switch, so the popup stays open for the next one. Choosing
        // an identity, in contrast, closes it.
        QVERIFY(popup.isVisible());

        popup.panel_rows.first()->click();
        QCOMPARE(temp->settings()->value(keys::PRESENCE_BUSY_RECORD).toBool(), true);
        QVERIFY(popup.panel_rows.first()->property("selected").toBool());
        // Turning off an option of the busy mode must not change the presence itself, which the
        // last check of this test reads back as "Available".
        popup.panel_rows.last()->click();
        QCOMPARE(temp->settings()->value(keys::PRESENCE_BUSY_SILENCE).toBool(), false);
        // The other parts of the run read nothing of them.
        QCOMPARE(window->_effective_presence_status(), QString("Available"));
    }

    void status_stays_busy_while_the_probe_reports_use()
    {
        auto window = make_window();
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        popup.show_panel("status");
        QCOMPARE(texts(popup.panel_rows),
                 QStringList({QString::fromUtf8("\u2713  Available"), QString::fromUtf8("     Busy")}));

        popup.panel_rows.last()->click();
        QCOMPARE(temp->settings()->value(keys::PRESENCE_STATUS).toString(), QString("Busy"));
        QVERIFY(popup.panel_rows.last()->property("selected").toBool());
        // Goes back to Available first, so that the Busy seen below can come only from the
        // microphone.
        popup.panel_rows.first()->click();

        probe.other_program_uses_microphone = true;
        // Does by hand what the stopped timer would do. Without this call the window would not
        // notice the changed flag.
        window->_poll_external_call_state();
        popup.show_panel("status");
        QVERIFY(popup.panel_rows.last()->property("selected").toBool());
        // The click is stored as the user's choice, but the mark stays on Busy while the
        // microphone is in use. The setting and the status in force are thus two different things,
        // and the panel shows the latter.
        popup.panel_rows.first()->click();
        QCOMPARE(temp->settings()->value(keys::PRESENCE_STATUS).toString(), QString("Available"));
        QCOMPARE(texts(popup.panel_rows),
                 QStringList({QString::fromUtf8("     Available"), QString::fromUtf8("\u2713  Busy")}));
        QVERIFY(popup.header_status_dot->styleSheet().contains("#f59e0b"));
    }

    // The header's dot follows a status chosen in the open popup, as the button's does.
    // The Status row's icon is that of the status in force, as its panel shows it: amber
    // while Busy, chosen in the panel or because the microphone is in use elsewhere.
    void the_status_row_icon_follows_the_status()
    {
        auto window = make_window();
        window->connection.is_connected = true;
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        // value() gives a null pointer when there is no second row, so the next line reports a
        // failure; at() would abort the program.
        PopupRow* row = popup.main_rows.value(1);
        QVERIFY(row);
        QCOMPARE(row->text(), QString::fromUtf8("Status   \u203A"));
        // The row's icon has its own shades, which near() tells apart from those of the dot. Busy
        // here is (242, 161, 38) against the dot's (245, 158, 11): red and green are within 3, but
        // blue differs by 27.
        const QColor available(QStringLiteral("#54ad45"));
        const QColor busy(QStringLiteral("#f2a126"));
        // Keeps the pointer to the row, so the test relies on the main row surviving while the
        // panel's choices are rebuilt. Each call grabs the row anew and so sees its current icon.
        const auto shows = [row](const QColor& colour) {
            return pixels_of(row->grab().toImage(), colour) > 0;
        };
        QVERIFY(shows(available) && !shows(busy));
        popup.show_panel("status");
        popup.panel_rows.last()->click();
        QVERIFY(popup.isVisible());
        QVERIFY(shows(busy) && !shows(available));
        popup.panel_rows.first()->click();
        QVERIFY(shows(available) && !shows(busy));
        // Busy while another program has the microphone, whatever was chosen.
        probe.other_program_uses_microphone = true;
        window->_poll_external_call_state();
        QVERIFY(shows(busy) && !shows(available));
    }

    void choosing_a_status_repaints_the_header_dot()
    {
        auto window = make_window();
        // The button's dot follows the status only while connected; otherwise it would stay grey
        // through all the steps below.
        window->connection.is_connected = true;
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        const auto dot_colour = [&popup]() {
            const QImage dot = popup.header_status_dot->grab().toImage();
            return dot.pixelColor(dot.width() / 2, dot.height() / 2);
        };
        QVERIFY(near(dot_colour(), GREEN));
        popup.show_panel("status");
        popup.panel_rows.last()->click();
        QVERIFY(popup.isVisible());
        QVERIFY(near(dot_colour(), AMBER));
        // The test does not call _refresh_avatar_button() here: choosing the status has to update
        // the button's icon by itself.
        QVERIFY(pixels_of(icon_image(window->shell_ui.profile_button->icon()), AMBER, true) > 0);
        popup.panel_rows.first()->click();
        QVERIFY(near(dot_colour(), GREEN));
        QVERIFY(pixels_of(icon_image(window->shell_ui.profile_button->icon()), GREEN, true) > 0);
    }

    void identity_panel_lists_and_switches()
    {
        auto window = make_window();
        ProfilePopup& popup = popup_of(*window);
        window->shell_ui.profile_button->click();
        QVERIFY(popup.isVisible());
        // isHidden() tells that the card itself is hidden, whereas isVisible() would also be false
        // if merely its parent were.
        QVERIFY(popup.panel_card->isHidden());
        QVERIFY(popup.header_identity->text().contains("<b>K1ABC</b>"));
        popup.main_rows.first()->click();
        QVERIFY(popup.panel_card->isVisible());
        const QString dot = QString::fromUtf8("  \u00B7  ");
        QCOMPARE(texts_unindented(popup.panel_rows),
                 QStringList({QString::fromUtf8("\u2713  K1ABC") + dot + "Ann\nPersonal Station",
                              "     K1ABC -L" + dot + "Ann Link\nLink",
                              "     K1ABC -R" + dot + "Ann Repeater\nRepeater"}));
        // The limits go through scaled_px(), so the check holds at other interface scales as well.
        const int width = popup.panel_card->width();
        QVERIFY(width >= scaled_px(390) && width <= scaled_px(600));

        // The identity in use: the popup closes and nothing changes.
        popup.panel_rows.first()->click();
        QVERIFY(!popup.isVisible());
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC"));

        // The choice above closed the popup, so it has to be opened again and the panel with it
        // before the next identity can be picked.
        window->shell_ui.profile_button->click();
        popup.main_rows.first()->click();
        popup.panel_rows.at(1)->click();
        QVERIFY(!popup.isVisible());
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC-L"));
        QVERIFY(popup.header_identity->text().contains("-L</span>"));
        // Changing the identity asks for no confirmation.
        QCOMPARE(prompts.calls.size(), 0);
    }

    void keys_move_wrap_and_open()
    {
        auto window = make_window();
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        // A copy of the list, used to the end of the test even after the popup was closed and
        // opened again. It holds as long as the main rows are not rebuilt.
        const QList<PopupRow*> rows = popup.main_rows;
        QCOMPARE(texts(rows), QStringList({QString::fromUtf8("Operating As   \u203A"), QString::fromUtf8("Status   \u203A"),
                                           QString::fromUtf8("Busy Mode   \u203A"), "Log Out"}));
        // Asks the popup for its own focus child, which works even when its window is not the
        // active one. The cast gives both sides of QCOMPARE the same type.
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(rows.first()));
        QTest::keyClick(rows.first(), Qt::Key_Up);
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(rows.last()));
        QTest::keyClick(rows.last(), Qt::Key_Down);
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(rows.first()));
        QTest::keyClick(rows.first(), Qt::Key_Down);
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(rows.at(1)));

        // Right opens the panel and moves into it; its rows wrap too; Left comes back.
        QTest::keyClick(rows.at(1), Qt::Key_Right);
        QCOMPARE(popup.panel_rows.size(), 2);
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(popup.panel_rows.first()));
        QTest::keyClick(popup.panel_rows.first(), Qt::Key_Up);
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(popup.panel_rows.last()));
        // Choosing with the keyboard (Space, the manual PTT key too) keeps the focus on
        // the rebuilt choice and keys nothing.
        QTest::keyClick(popup.panel_rows.last(), Qt::Key_Space);
        QCOMPARE(temp->settings()->value(keys::PRESENCE_STATUS).toString(), QString("Busy"));
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(popup.panel_rows.last()));
        // Space pressed on a choice must be used up there: the push-to-talk shortcut has no key
        // held afterwards.
        QVERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
        QTest::keyClick(popup.panel_rows.last(), Qt::Key_Left);
        // Left goes to the first main row, not to the Status row from which the panel was opened.
        // That is why two steps down are needed next to reach Busy Mode.
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(rows.first()));
        // Right again while a panel shows: the new panel's first row.
        QTest::keyClick(rows.first(), Qt::Key_Down);
        QTest::keyClick(rows.at(1), Qt::Key_Down);
        QTest::keyClick(rows.at(2), Qt::Key_Right);
        QCOMPARE(texts(popup.panel_rows).size(), 2);
        QVERIFY(texts(popup.panel_rows).first().endsWith("Save missed transmissions"));
        QCOMPARE(popup.focusWidget(), static_cast<QWidget*>(popup.panel_rows.first()));
        QTest::keyClick(popup.panel_rows.first(), Qt::Key_Left);

        QTest::keyClick(rows.first(), Qt::Key_Escape);
        QVERIFY(!popup.isVisible());

        // Right on Log Out closes the popup and asks; Escape there keeps the run.
        popup.popup();
        QTest::keyClick(rows.last(), Qt::Key_Right);
        QVERIFY(!popup.isVisible());
        // Counted since init(), so the click at the end of the test brings it to 2.
        QCOMPARE(prompts.count("button_prompt"), 1);
        QCOMPARE(prompts.last("button_prompt")->title, QString("Log out"));
        QVERIFY(!window->logout_requested);

        // So does a click.
        popup.popup();
        rows.last()->click();
        QVERIFY(!popup.isVisible());
        QCOMPARE(prompts.count("button_prompt"), 2);
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QPoint>("button_bottom_right");
        QTest::addColumn<QPoint>("button_top_left");
        QTest::addColumn<QSize>("popup");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<bool>("panel_left");
        const QRect screen(0, 0, 800, 800);
        // The main card with its margins: 270 + 24 = 294.
        const QSize size(294, 250);
        // Both cards with the spacing and the margins: 270 + 380 + 8 + 24.
        QTest::newRow("room on every side")
            << QPoint(10, 300) << QPoint(210, 300) << QPoint(10, 260) << size << screen << QPoint(10, 304) << false;
        // From x = 600 the popup would end at 894, past 800, so its right side is aligned with the
        // button's: 760 - 294 = 466.
        QTest::newRow("near the right edge")
            << QPoint(600, 300) << QPoint(760, 300) << QPoint(600, 260) << size << screen << QPoint(466, 304) << true;
        // 118 + 682 = 800, which still counts as fitting.
        QTest::newRow("just fits on the right")
            << QPoint(118, 300) << QPoint(300, 300) << QPoint(118, 260) << size << screen << QPoint(118, 304) << false;
        // 119 + 682 = 801, so the panel goes to the left. The popup itself needs only 119 + 294 =
        // 413 and stays at its anchor.
        QTest::newRow("one pixel too far right")
            << QPoint(119, 300) << QPoint(300, 300) << QPoint(119, 260) << size << screen << QPoint(119, 304) << true;
        // Below the button it would end at 700 + 4 + 250 = 954, so it moves above: 660 - 250 - 4 =
        // 406.
        QTest::newRow("near the bottom edge")
            << QPoint(10, 700) << QPoint(210, 700) << QPoint(10, 660) << size << screen << QPoint(10, 406) << false;
        // Neither direction fits: aligning right gives 900 - 294 = 606 and going above gives 10 -
        // 250 - 4 = -244. Both are then held at the screen's own origin, (800, 0), not at (0, 0).
        QTest::newRow("kept inside a second screen")
            << QPoint(820, 40) << QPoint(900, 40) << QPoint(820, 10) << size << QRect(800, 0, 300, 200)
            << QPoint(800, 0) << true;
    }

    void placement()
    {
        QFETCH(QPoint, anchor);
        QFETCH(QPoint, button_bottom_right);
        QFETCH(QPoint, button_top_left);
        QFETCH(QSize, popup);
        QFETCH(QRect, area);
        QFETCH(QPoint, position);
        QFETCH(bool, panel_left);
        QCOMPARE(profile_popup_position(anchor, button_bottom_right, button_top_left, popup, area, 4), position);
        QCOMPARE(profile_panel_opens_left(anchor, 270 + 380 + 8 + 24, area), panel_left);
        // With no screen area given, the popup's own rectangle at the anchor takes its place.
        QCOMPARE(popup_area(nullptr, anchor, popup), QRect(anchor, popup));
        QCOMPARE(popup_area(&area, anchor, popup), area);
    }

    void the_popup_opens_on_screen_under_its_button()
    {
        auto window = make_window();
        // The window must be shown so that the button has its final place for mapToGlobal().
        window->show();
        QToolButton* button = window->shell_ui.profile_button;
        ProfilePopup& popup = popup_of(*window);
        popup.popup();
        popup.show_panel("status");
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.contains(popup.frameGeometry()));
        QVERIFY(!popup.panel_opens_left);
        const QPoint below = button->mapToGlobal(button->rect().bottomLeft()) + QPoint(0, scaled_px(4));
        const QPoint above = button->mapToGlobal(QPoint(0, 0)) - QPoint(0, popup.height() + scaled_px(4));
        // Where the window lands decides on which side there is room, so both are accepted: a gap
        // of 4 scaled pixels below the button, or above it but not beyond the top of the screen.
        QVERIFY2(popup.pos().y() == below.y() || popup.pos().y() == std::max(above.y(), available.top()),
                 qPrintable(QString("popup at %1").arg(popup.pos().y())));
    }

    void translucency_needs_a_compositor_data()
    {
        // The compositor flag matters only for "xcb". The Wayland and macOS rows are translucent
        // without it, and Windows is opaque. The last row shows that offscreen stays opaque even
        // when the flag is set.
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<bool>("translucent");
        QTest::newRow("X11 with a compositing manager") << "xcb" << true << true;
        QTest::newRow("X11 without one") << "xcb" << false << false;
        QTest::newRow("Wayland") << "wayland" << false << true;
        QTest::newRow("Wayland through EGL") << "wayland-egl" << false << true;
        QTest::newRow("macOS") << "cocoa" << false << true;
        QTest::newRow("Windows") << "windows" << false << false;
        QTest::newRow("offscreen") << "offscreen" << false << false;
        QTest::newRow("offscreen, an owner seen elsewhere") << "offscreen" << true << false;
    }

    void translucency_needs_a_compositor()
    {
        QFETCH(QString, platform);
        QFETCH(bool, compositor);
        QFETCH(bool, translucent);
        // The platform is passed in as a name, so the rows can check systems other than the one
        // running the test.
        QCOMPARE(popup_draws_translucent(platform, compositor), translucent);
    }

    // With no compositor (the offscreen platform has none) nothing of the popup is
    // see-through: it is opaque, and its mask follows the cards as the panel opens and
    // changes side, so the margins around them are never painted at all.
    void without_a_compositor_the_popup_is_opaque_and_cut_to_its_cards()
    {
        auto window = make_window();
        window->show();
        ProfilePopup& popup = popup_of(*window);
        QVERIFY(!popup.translucent);
        QVERIFY(!popup.testAttribute(Qt::WA_TranslucentBackground));
        // A graphics effect would paint beyond the card into the margins, which the mask cuts away
        // here.
        QVERIFY(!popup.main_card->graphicsEffect());
        popup.popup();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // A failed check inside the lambda leaves only the lambda; the test is still marked as
        // failed, but the later steps run on. The step text tells which call it was.
        const auto check_mask = [&](const char* step) {
            const QRegion mask = popup.mask();
            // In Qt an empty mask means that none is set, and the whole rectangle including the
            // margins would then be painted.
            QVERIFY2(!mask.isEmpty(), step);
            QCOMPARE(mask, popup.cards_region());
            for (const QFrame* card : {popup.main_card, popup.panel_card}) {
                // A hidden card has no place in the mask, and its geometry may be left over from
                // an earlier panel.
                if (!card->isVisible()) {
                    continue;
                }
                const QRect box = card->geometry();
                QVERIFY2(mask.contains(box.center()), step);
                // Inside the rounded corner's cut, outside the card and in the margins: left out.
                QVERIFY2(!mask.contains(box.topLeft()), step);
                QVERIFY2(!mask.contains(box.topLeft() - QPoint(2, 2)), step);
            }
            QVERIFY2(!mask.contains(QPoint(0, 0)), step);
            QVERIFY2(!mask.contains(QPoint(popup.width() - 1, popup.height() - 1)), step);
        };
        check_mask("main card alone");
        popup.show_panel("identity");
        QTRY_VERIFY(popup.panel_card->isVisible());
        check_mask("with the identity panel");
        // Changes panels without closing the popup, so the mask has to be renewed for the new card
        // size and not only on opening.
        popup.show_panel("status");
        check_mask("with the status panel");
        popup.hide();
        popup.popup();
        check_mask("opened again");
    }

    void line_icons_are_cached_and_painted()
    {
        const QIcon first = line_icon("status", "#54ad45", 24);
        // Equal cache keys mean that both icons share the same data, so the second call did not
        // build a new one. The next checks show that the colour and the size are each part of what
        // identifies an entry.
        QCOMPARE(line_icon("status", "#54ad45", 24).cacheKey(), first.cacheKey());
        QVERIFY(line_icon("status", "#2563eb", 24).cacheKey() != first.cacheKey());
        QVERIFY(line_icon("status", "#54ad45", 32).cacheKey() != first.cacheKey());
        QCOMPARE(line_icon("users").cacheKey(), line_icon("users", LINE_ICON_DEFAULT_COLOUR, 24).cacheKey());

        // Without the SVG files the kinds are painted in their colour.
        const std::pair<QString, QString> kinds[] = {
            {"status", "#54ad45"}, {"busy", "#f2a126"}, {"users", "#2563eb"}, {"logout", "#dc3d32"}};
        for (const auto& [kind, colour] : kinds) {
            const QImage image = line_icon(kind, colour, 48).pixmap(48, 48).toImage();
            // Asking for more than 10 solid pixels rules out a few stray ones passing for a
            // painted icon.
            QVERIFY2(pixels_of(image, QColor(colour)) > 10, qPrintable(kind));
        }
        const QImage status = line_icon("status", "#54ad45", 48).pixmap(48, 48).toImage();
        QVERIFY(pixels_of(status, Qt::white) > 0);
        // Other kinds give a transparent picture.
        const QImage other = line_icon("home", "#54ad45", 24).pixmap(24, 24).toImage();
        // A null image has no rows, so the loops below would check nothing and the test would pass
        // without this line.
        QVERIFY(!other.isNull());
        for (int y = 0; y < other.height(); ++y) {
            for (int x = 0; x < other.width(); ++x) {
                QCOMPARE(other.pixelColor(x, y).alpha(), 0);
            }
        }
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it;
// otherwise its meta-object code would be missing when linking.
TARVEX_TEST_MAIN(ProfilePopupTest)
#include "tst_profile_popup.moc"
