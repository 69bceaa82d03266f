// The Public Profile page against a loopback web API: what it shows for the operating
// identity, the checks before anything is sent, the request, and where a saved
// profile ends up.
#include "session/constants.h"
#include "session/ui/dialog_style.h"
#include "social/ui/profile_country_combo.h"
#include "social/ui/profile_page.h"
#include "support/ui/text_fit.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_web_api.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/harness_window.h"
#include "support/ui/test_window_services.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QtTest>

using namespace tarvex;
using test::FakeWebApi;

namespace {

// These four decide the length and order of the country list on the page: sorted by name they
// become France, Germany, Ireland and United States.
const QStringList kFlagCodes = {"fr", "de", "ie", "us"};

QString flag_folder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/country_flags"));
}

// Replaces the file with a picture of one flat colour, so a single pixel tells which version was
// read. The file is closed when flag goes out of scope, so it is complete by the time the caller
// goes on.
bool write_flag(const QString& code, const QString& colour)
{
    QFile flag(QDir(flag_folder()).filePath(code + ".svg"));
    if (!flag.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    flag.write(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='3'><rect width='4' "
                              "height='3' fill='%1'/></svg>")
                   .arg(colour)
                   .toLatin1());
    return true;
}

}  // namespace

class ProfilePageTest : public QObject {
    Q_OBJECT

private:
    // The window is declared after the fakes it points to and after the web API, so it would also
    // be destroyed before them; cleanup() keeps that order by hand.
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    test::FakeClock clock;
    std::unique_ptr<FakeWebApi> api;
    std::unique_ptr<TarvexWindow> window;
    // The handler set in init() copies this at the time of a request, so a test may still change
    // it after open().
    FakeWebApi::Response answer;

    void open(const QVariantMap& account = test::account_with_identities())
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(account, QStringLiteral("token"), services);
        window->server.event_timer->stop();
        window->shell_ui.pages->setCurrentIndex(1);
        window->show();
        // The popup and the keyboard focus need a window that is on screen, and the focus also
        // needs it to be active.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
    }

    ProfilePageWidgets& page() { return window->profile_ui; }

    // Fills the fields with a profile that passes every check.
    void fill_valid()
    {
        page().profile_display_name->setText("Ann Operator");
        page().profile_city_state->setText("Boston, MA");
        page().profile_account_email->setText("ann@example.org");
        // The public address is optional, so a valid profile can leave it empty; this also clears
        // one that the page has loaded.
        page().profile_public_email->setText(QString());
        choose_country("Ireland");
    }

    // Acts like a pick by the user. QComboBox sends activated for a choice by the user but not for
    // setCurrentIndex, so the signal is sent by hand. A name that is not in the list fails the
    // check.
    void choose_country(const QString& name)
    {
        ProfileCountryComboBox* box = page().profile_country;
        const int index = box->findText(name);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // Requests to other paths, such as those for an avatar, are left out, so the sizes compared
    // below are numbers of saves sent.
    QList<FakeWebApi::Request> sent() const { return api->requests_to("/profile"); }

    QString stored(const QString& key) const { return temp->settings()->value(key).toString(); }

private slots:
    void initTestCase()
    {
        // The flags sit beside this test's own program (a folder of its own).
        QVERIFY(QDir().mkpath(flag_folder()));
        for (const QString& code : kFlagCodes) {
            QVERIFY(write_flag(code, "#336699"));
        }
    }

    void cleanupTestCase() { QDir(flag_folder()).removeRecursively(); }

    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
        api = std::make_unique<FakeWebApi>();
        QVERIFY(api->listen());
        // This plain success names no fields, so what a save keeps is what the page sent, unless a
        // test sets another answer.
        answer = FakeWebApi::Response::json(200, QVariantMap{{"ok", true}});
        api->on("POST", "/profile", [this](const FakeWebApi::Request&) { return answer; });
        // Avatar requests get a 404 whatever callsign the path holds, so the tests need no
        // picture.
        api->on_pattern("GET", QRegularExpression("^/profiles/[^/]+/avatar$"),
                        [](const FakeWebApi::Request&) { return FakeWebApi::Response::json(404, QVariantMap{}); });
        // The server is new for each test, so the global address is pointed at it before a window
        // is opened.
        DEFAULT_PUBLIC_API_URL = api->base_url();
    }

    void cleanup()
    {
        // The window goes first, while the server and the settings it works with still exist.
        window.reset();
        api.reset();
        temp.reset();
    }

    void page_shows_the_operating_identity()
    {
        {
            // The inner block lets go of the settings object before the window is opened, so the
            // values are written by the time the page reads them.
            auto settings = temp->settings();
            settings->setValue("profile/k1abc/city_state", "Boston");
            settings->setValue("profile/k1abc/public_email", "ann.public@example.org");
        }
        QVariantMap account = test::account_with_identities();
        // In lower case, yet the page below chooses Germany: the account's country is matched to
        // the list without regard to case.
        account.insert("country", "germany");
        open(account);
        ProfilePageWidgets& w = page();
        QVERIFY(w.profile_amateur_callsign->isReadOnly());
        QCOMPARE(w.profile_amateur_callsign->text(), QStringLiteral("K1ABC"));
        QCOMPARE(w.profile_callsign_counter->text(), QStringLiteral("5/16"));
        QCOMPARE(w.profile_amateur_callsign->toolTip(),
                 QStringLiteral("Your verified callsign cannot be changed from Public Profile."));
        QCOMPARE(w.profile_account_email->text(), QStringLiteral("ann@example.org"));
        QCOMPARE(w.profile_display_name->text(), QStringLiteral("Ann"));
        QCOMPARE(w.profile_display_name_counter->text(), QStringLiteral("3/35"));
        QCOMPARE(w.profile_city_state->text(), QStringLiteral("Boston"));
        QCOMPARE(w.profile_public_email->text(), QStringLiteral("ann.public@example.org"));
        // The account's country stands in for the identity's, and counts as chosen.
        QCOMPARE(w.profile_country->selected_country(), QStringLiteral("Germany"));

        // Only countries with a flag, sorted, name as data and the code above it.
        QStringList names;
        for (int i = 0; i < w.profile_country->count(); ++i) {
            names << w.profile_country->itemText(i);
            QCOMPARE(w.profile_country->itemData(i).toString(), names.last());
        }
        QCOMPARE(names, (QStringList{"France", "Germany", "Ireland", "United States"}));
        // The code is in capitals although the file is us.svg. Index 3 is the last of the sorted
        // names, United States.
        QCOMPARE(w.profile_country->itemData(3, COUNTRY_CODE_ROLE).toString(), QStringLiteral("US"));
        QVERIFY(!w.profile_country->isEditable());
        QCOMPARE(w.profile_country->placeholderText(), QStringLiteral("Select a Country"));

        QCOMPARE(w.profile_account_controls.size(), 8);
        QCOMPARE(w.profile_account_controls.first(), w.profile_edit_avatar_button);
        QCOMPARE(w.profile_account_controls.last(), w.profile_save_button);
        for (QWidget* control : w.profile_account_controls) {
            QVERIFY(control->isEnabled());
        }
        QCOMPARE(w.profile_avatar->objectName(), QStringLiteral("Logo"));
        QCOMPARE(w.profile_save_button->objectName(), QStringLiteral("PrimaryButton"));

        // A longer text gets its counter; a field keeps within its limit in characters.
        w.profile_display_name->setText(QString(40, QLatin1Char('x')));
        // Forty characters are cut to the limit of 35, and the counter shows the length after the
        // cut.
        QCOMPARE(w.profile_display_name->text().size(), 35);
        QCOMPARE(w.profile_display_name_counter->text(), QStringLiteral("35/35"));
        // The first character takes four bytes in UTF-8 and two units in a QString. With 34 y and
        // 2 z the text has 37 characters; the cut to 35 takes off both z and leaves 36 units.
        // Counting units instead would cost a y as well.
        w.profile_city_state->setText(QString::fromUtf8("\xF0\x9F\x93\xA1") + QString(34, QLatin1Char('y')) + "zz");
        QCOMPARE(w.profile_city_state_counter->text(), QStringLiteral("35/35"));
        QVERIFY(w.profile_city_state->text().startsWith(QString::fromUtf8("\xF0\x9F\x93\xA1")));
    }

    // A field's counter and its help text stand on the card's own white, not on strips of
    // another colour: with the program's application style sheet, the pixels beside each
    // counter and below each field, inside the row that holds them, are the card's.
    void counters_and_help_texts_stand_on_the_card()
    {
        // The style sheet belongs to the application and would carry over into later tests. The
        // guard puts the old one back even when a check leaves the function early.
        const QString saved_sheet = qApp->styleSheet();
        const auto restore = qScopeGuard([saved_sheet] { qApp->setStyleSheet(saved_sheet); });
        qApp->setStyleSheet(dialog_style_sheet());
        open();
        window->resize(1280, 800);
        // The points below come from the widgets' geometry, so the layouts have to settle before
        // the picture is taken.
        test::settle_layouts(window.get());
        ProfilePageWidgets& w = page();
        const QImage shot = window->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        // Maps a point from a widget's own coordinates to the window and then to the picture,
        // which is larger by the device pixel ratio: at a ratio of 2, the window point (10, 3) is
        // read at (20, 6).
        const auto colour_at = [&](QWidget* widget, QPoint at) {
            const QPoint p = widget->mapTo(window.get(), at);
            return shot.pixelColor(static_cast<int>(p.x() * ratio), static_cast<int>(p.y() * ratio)).name();
        };
        // The field sits in a row and the row in the card, hence two steps up. The white point
        // near the card's top edge, checked next, is the reference for the rest.
        QWidget* card = w.profile_display_name->parentWidget()->parentWidget();
        QCOMPARE(colour_at(card, QPoint(card->width() / 2, 3)), QStringLiteral("#ffffff"));
        // Wrong colours are collected and reported together at the end, so one run names each
        // place that is off and not just the first.
        QStringList faults;
        // Between each field and its counter, and under the counter's text.
        for (QLabel* counter : {w.profile_callsign_counter, w.profile_display_name_counter, w.profile_city_state_counter}) {
            const QWidget* row = counter->parentWidget();
            const QRect box = counter->geometry();
            // Three points in the row's coordinates: the gap two pixels left of the counter, then
            // the top and the bottom of the row just inside the counter's left edge.
            for (const QPoint at : {QPoint(box.left() - 2, box.center().y()), QPoint(box.left() + 1, 1),
                                    QPoint(box.left() + 1, row->height() - 2)}) {
                const QString seen = colour_at(counter->parentWidget(), at);
                if (seen != QStringLiteral("#ffffff")) {
                    faults << QStringLiteral("%1 at %2,%3 beside \"%4\"").arg(seen).arg(at.x()).arg(at.y()).arg(counter->text());
                }
            }
        }
        // Between each field and its help text, and at the end of the help text's line.
        for (QLineEdit* field : {w.profile_account_email, w.profile_public_email}) {
            QWidget* row = field->parentWidget();
            // This takes the first label found in the row. The check after it ends the test before
            // a null pointer could be used.
            QLabel* help = row->findChild<QLabel*>();
            QVERIFY(help);
            // One point near the right edge of the row at the height of the help text, and one a
            // pixel below the field in the middle of the row.
            for (const QPoint at : {QPoint(row->width() - 2, help->geometry().center().y()),
                                    QPoint(row->width() / 2, field->geometry().bottom() + 1)}) {
                const QString seen = colour_at(row, at);
                if (seen != QStringLiteral("#ffffff")) {
                    faults << QStringLiteral("%1 at %2,%3 by \"%4\"").arg(seen).arg(at.x()).arg(at.y()).arg(help->text());
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The flags are read when the list first shows them, not while the window is built:
    // a flag file still being written while the window is built (here: not a picture
    // yet) shows as it is when the list opens, and every country has its flag.
    void country_flags_are_read_when_first_shown()
    {
        QFile unfinished(QDir(flag_folder()).filePath("ie.svg"));
        QVERIFY(unfinished.open(QIODevice::WriteOnly | QIODevice::Truncate));
        unfinished.write("<svg");
        unfinished.close();
        // Built here and not through open(), which would also show the window; the flag has to be
        // rewritten between building and showing.
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(test::account_with_identities(), QStringLiteral("token"), services);
        window->server.event_timer->stop();
        // Gives Ireland the common colour back for later tests, also when a check below fails.
        const auto restore = qScopeGuard([] { write_flag("ie", "#336699"); });
        // A colour of its own proves the time of reading: a flag read while the window was built
        // would come from the unfinished file and could not show it.
        QVERIFY(write_flag("ie", "#cc3300"));
        window->show();
        window->_select_page(PAGE_PROFILE);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ProfileCountryComboBox* box = page().profile_country;
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        // Ireland has its entry although its file was no picture when the window was built.
        QCOMPARE(box->count(), kFlagCodes.size());
        for (int i = 0; i < box->count(); ++i) {
            // The flags are of one colour, so the middle pixel stands for the whole and stays
            // clear of edges blended by scaling.
            const QImage flag = box->itemIcon(i).pixmap(box->iconSize(), 1.0).toImage();
            QVERIFY2(!flag.isNull(), qPrintable(box->itemText(i)));
            const QColor wanted(box->itemText(i) == "Ireland" ? "#cc3300" : "#336699");
            QCOMPARE(flag.pixelColor(flag.width() / 2, flag.height() / 2), wanted);
        }
        box->hidePopup();
    }

    void callsign_is_upper_case()
    {
        open();
        QLineEdit* field = page().profile_amateur_callsign;
        // Text set by the program is turned to capitals too, and the counter follows: K1ABC-L has
        // 7 characters.
        field->setText("k1abc-l");
        QCOMPARE(field->text(), QStringLiteral("K1ABC-L"));
        QCOMPARE(page().profile_callsign_counter->text(), QStringLiteral("7/16"));
    }

    void an_empty_record_field_wins()
    {
        QVariantMap account = test::account_with_identities();
        // Lists and maps come out of a QVariant as copies, so the changed record has to be put
        // back into the list, and the list back into the account.
        QVariantList identities = account.value("station_identities").toList();
        QVariantMap personal = identities.first().toMap();
        personal.insert("city_state", QString());
        personal.insert("country", "France");
        identities[0] = personal;
        account.insert("station_identities", identities);
        {
            auto settings = temp->settings();
            settings->setValue("profile/k1abc/city_state", "Boston");
            settings->setValue("profile/k1abc/country", "Germany");
        }
        // A field present in the identity's record goes before the stored one, even when it is
        // empty: the page shows no city instead of Boston, and France instead of Germany.
        open(account);
        QCOMPARE(page().profile_city_state->text(), QString());
        QCOMPARE(page().profile_country->selected_country(), QStringLiteral("France"));
    }

    void stored_country_not_in_the_list_is_not_chosen()
    {
        temp->settings()->setValue("profile/k1abc/country", "Atlantis");
        open();
        // A stored name without an entry leaves the box at -1, the same state in which checks()
        // expects the warning about the country.
        QCOMPARE(page().profile_country->currentIndex(), -1);
        QCOMPARE(page().profile_country->selected_country(), QString());
    }

    void checks_data()
    {
        QTest::addColumn<QString>("display_name");
        QTest::addColumn<QString>("city_state");
        QTest::addColumn<bool>("country");
        QTest::addColumn<QString>("account_email");
        QTest::addColumn<QString>("public_email");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Each row spoils one field and keeps the others valid, so the message and the focus have
        // a single cause. The words in the focus column are the keys of the fields table in
        // checks().
        QTest::newRow("display name of blanks")
            << " \t " << "Boston" << true << "ann@example.org" << "" << "Display Name is required." << "display";
        QTest::newRow("no city") << "Ann" << "  " << true << "ann@example.org" << ""
                                 << "City / State is required because it is shown as your location." << "city";
        QTest::newRow("no country") << "Ann" << "Boston" << false << "ann@example.org" << ""
                                    << "Select the correct country from the Country dropdown before saving."
                                    << "country";
        QTest::newRow("account without dot") << "Ann" << "Boston" << true << "a@b" << ""
                                             << "Enter a valid Account E-Mail address." << "account";
        // The domain needs a dot with something on both sides: "a@.b" has nothing before it, and
        // "ann@example." further down has nothing after it.
        QTest::newRow("account dot right after at") << "Ann" << "Boston" << true << "a@.b" << ""
                                                    << "Enter a valid Account E-Mail address." << "account";
        QTest::newRow("account inner blank") << "Ann" << "Boston" << true << "ann smith@example.org" << ""
                                             << "Enter a valid Account E-Mail address." << "account";
        // An empty address is an error here, while the rows with an empty public address get no
        // warning about it.
        QTest::newRow("account empty") << "Ann" << "Boston" << true << "" << ""
                                       << "Enter a valid Account E-Mail address." << "account";
        QTest::newRow("public ends in a dot") << "Ann" << "Boston" << true << "ann@example.org" << "ann@example."
                                              << "Enter a valid Public E-Mail address or leave it empty." << "public";
        QTest::newRow("public two ats") << "Ann" << "Boston" << true << "ann@example.org" << "a@b@c.d"
                                        << "Enter a valid Public E-Mail address or leave it empty." << "public";
    }
    void checks()
    {
        QFETCH(QString, display_name);
        QFETCH(QString, city_state);
        QFETCH(bool, country);
        QFETCH(QString, account_email);
        QFETCH(QString, public_email);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        open();
        ProfilePageWidgets& w = page();
        w.profile_display_name->setText(display_name);
        w.profile_city_state->setText(city_state);
        w.profile_account_email->setText(account_email);
        w.profile_public_email->setText(public_email);
        if (country) {
            choose_country("France");
        } else {
            // Index -1 takes away a country that the page may have filled in by itself.
            w.profile_country->setCurrentIndex(-1);
        }
        w.profile_save_button->click();
        QCOMPARE(prompts.count("warning"), 1);
        QCOMPARE(prompts.last("warning")->title, QStringLiteral("Tarvex"));
        QCOMPARE(prompts.last("warning")->text, message);
        // Turns the short word of the data row into the widget that should have the focus.
        const QHash<QString, QWidget*> fields = {{"display", w.profile_display_name},
                                                {"city", w.profile_city_state},
                                                {"country", w.profile_country},
                                                {"account", w.profile_account_email},
                                                {"public", w.profile_public_email}};
        if (focus == QLatin1String("country")) {
            // The list opens and its search field takes the keys.
            QVERIFY(w.profile_country->view()->isVisible());
            // The search field may appear a moment after the list, so it is waited for before the
            // focus is compared with it.
            QTRY_VERIFY(w.profile_country->search_field() != nullptr);
            QTRY_COMPARE(QApplication::focusWidget(), w.profile_country->search_field());
            w.profile_country->hidePopup();
        } else {
            // For the other fields the focus goes to the field itself, and the country list has to
            // stay closed.
            QTRY_COMPARE(QApplication::focusWidget(), fields.value(focus));
            QVERIFY(!w.profile_country->view()->isVisible());
        }
        // A failed check ends the save before a request goes out and without a message of success.
        QVERIFY(sent().isEmpty());
        QCOMPARE(prompts.count("information"), 0);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("account_email");
        QTest::addColumn<QString>("public_email");
        QTest::addColumn<QString>("sent_account");
        QTest::addColumn<QString>("sent_public");
        // Addresses are trimmed and put in lower case, and the same cleaned text goes into the
        // request and into the settings.
        QTest::newRow("capitals") << "  Ann@Example.ORG " << "Ann.Public@Example.Org" << "ann@example.org"
                                  << "ann.public@example.org";
        QTest::newRow("dots before and after the at") << "a.b@mail.example.co.uk" << "x@y.z"
                                                      << "a.b@mail.example.co.uk" << "x@y.z";
        // Three blanks trim to nothing, which passes as no public address and not as a bad one.
        QTest::newRow("empty public") << "ann@example.org" << "   " << "ann@example.org" << "";
    }
    void addresses()
    {
        QFETCH(QString, account_email);
        QFETCH(QString, public_email);
        QFETCH(QString, sent_account);
        QFETCH(QString, sent_public);
        open();
        fill_valid();
        page().profile_account_email->setText(account_email);
        page().profile_public_email->setText(public_email);
        page().profile_save_button->click();
        QCOMPARE(prompts.count("warning"), 0);
        // The save is finished by the time click() returns, so the request can be counted without
        // waiting.
        QCOMPARE(sent().size(), 1);
        const QJsonObject body = sent().first().json().toObject();
        QCOMPARE(body.value("account_email").toString(), sent_account);
        QCOMPARE(body.value("public_email").toString(), sent_public);
        QCOMPARE(stored("account/email"), sent_account);
        QCOMPARE(stored("profile/k1abc/public_email"), sent_public);
    }

    // Sent while the voice server is down, with the fields cleaned up, in this order.
    void the_request()
    {
        open();
        // A save needs the web API but not the voice connection, which is down for the whole of
        // this test.
        QVERIFY(!window->connection.is_connected);
        fill_valid();
        // Runs of blanks, tabs and line breaks shrink to one blank and the ends are trimmed. The
        // blank before the comma in the city stays, as one is left of each run: "Boston , MA".
        page().profile_display_name->setText("  Ann \t  Q\n Operator  ");
        page().profile_city_state->setText(" Boston ,   MA ");
        page().profile_public_email->setText("Ann.Public@Example.org");
        page().profile_save_button->click();
        QCOMPARE(sent().size(), 1);
        QCOMPARE(sent().first().method, QByteArray("POST"));
        // Compared as bytes, so the order of the keys counts. A QJsonObject would write them
        // sorted by name, with account_email first, and fail here.
        QCOMPARE(sent().first().body,
                 QByteArray("{\"session_token\":\"token\",\"station_callsign\":\"K1ABC\","
                            "\"account_email\":\"ann@example.org\",\"display_name\":\"Ann Q Operator\","
                            "\"city_state\":\"Boston , MA\",\"country\":\"Ireland\","
                            "\"public_email\":\"ann.public@example.org\"}"));
        QCOMPARE(prompts.last("information")->text, QStringLiteral("Profile saved locally."));
        QCOMPARE(stored("profile/k1abc/display_name"), QStringLiteral("Ann Q Operator"));
        QCOMPARE(stored("profile/k1abc/city_state"), QStringLiteral("Boston , MA"));
        QCOMPARE(stored("profile/k1abc/country"), QStringLiteral("Ireland"));
        QCOMPARE(window->identity.active_station_display_name, QStringLiteral("Ann Q Operator"));
        // The field now shows the cleaned name in place of the typed one.
        QCOMPARE(page().profile_display_name->text(), QStringLiteral("Ann Q Operator"));
    }

    // What the service returns is what every copy keeps.
    void reply_values_are_stored_everywhere()
    {
        open();
        fill_valid();
        answer = FakeWebApi::Response::json(
            200, QVariantMap{{"ok", true}, {"account_email", " NEW@Example.org "}, {"display_name", " Ann Q. "},
                             {"public_email", "Shown@Example.org"}, {"country", "Germany"}});
        page().profile_save_button->click();
        QCOMPARE(prompts.count("warning"), 0);
        QCOMPARE(stored("account/email"), QStringLiteral("new@example.org"));
        // The account address is not tied to one callsign: it is stored under account/email and
        // changed in the signed-in account as well.
        QCOMPARE(window->signed_in_account.value("email").toString(), QStringLiteral("new@example.org"));
        QCOMPARE(page().profile_account_email->text(), QStringLiteral("new@example.org"));
        QCOMPARE(stored("profile/k1abc/display_name"), QStringLiteral("Ann Q."));
        QCOMPARE(stored("profile/k1abc/public_email"), QStringLiteral("shown@example.org"));
        QCOMPARE(stored("profile/k1abc/city_state"), QStringLiteral("Boston, MA"));
        QCOMPARE(stored("profile/k1abc/country"), QStringLiteral("Germany"));
        // The first identity is the personal one, K1ABC, whose profile has just been saved.
        const QVariantMap record = window->station_identities.first();
        QCOMPARE(record.value("display_name").toString(), QStringLiteral("Ann Q."));
        QCOMPARE(record.value("public_email").toString(), QStringLiteral("shown@example.org"));
        QCOMPARE(record.value("city_state").toString(), QStringLiteral("Boston, MA"));
        QCOMPARE(record.value("country").toString(), QStringLiteral("Germany"));
        QCOMPARE(window->identity.active_station_display_name, QStringLiteral("Ann Q."));
        QCOMPARE(page().profile_display_name->text(), QStringLiteral("Ann Q."));
        QCOMPARE(page().profile_country->selected_country(), QStringLiteral("Germany"));

        // A reload of the identity shows the same values.
        window->_load_active_identity_profile();
        // The reload fills the fields anew, so these values come from the kept copies and not from
        // text left on the page.
        QCOMPARE(page().profile_display_name->text(), QStringLiteral("Ann Q."));
        QCOMPARE(page().profile_public_email->text(), QStringLiteral("shown@example.org"));
        QCOMPARE(page().profile_account_email->text(), QStringLiteral("new@example.org"));
    }

    void failures_store_nothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("error text") << 500 << QByteArray("{\"error\":\"Profile service down\"}")
                                    << "Profile service down";
        // This body is not JSON and offers no error text, so the message names the HTTP status
        // instead.
        QTest::newRow("error without text") << 500 << QByteArray("<html>oops</html>") << "HTTP 500";
        QTest::newRow("not an object") << 200 << QByteArray("[\"saved\"]") << "the reply is not a JSON object";
        // A success status does not make a save: only a true "ok" does.
        QTest::newRow("refused") << 200
                                 << QByteArray("{\"ok\":false,\"error\":\"Display name already taken\"}")
                                 << "Display name already taken";
        // An "ok" of 0 does not count as true, and a returned display_name does not make up for
        // it.
        QTest::newRow("refused without text") << 200 << QByteArray("{\"ok\":0,\"display_name\":\"Someone Else\"}")
                                              << "the service did not confirm the save";
        QTest::newRow("no ok") << 200 << QByteArray("{\"display_name\":\"Someone Else\"}")
                               << "the service did not confirm the save";
        QTest::newRow("empty object") << 200 << QByteArray("{}") << "the service did not confirm the save";
    }
    void failures_store_nothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        open();
        fill_valid();
        // Differs from the account's "Ann", so a name kept in spite of the failure would show in
        // the checks below.
        page().profile_display_name->setText("Someone Else");
        answer = FakeWebApi::Response::json(status, body);
        page().profile_save_button->click();
        QCOMPARE(sent().size(), 1);
        QCOMPARE(prompts.count("information"), 0);
        QCOMPARE(prompts.count("warning"), 1);
        QCOMPARE(prompts.last("warning")->text, QStringLiteral("Unable to save the public profile: ") + error);
        auto settings = temp->settings();
        // Nothing stored this key before the save, so its absence shows that nothing was kept. The
        // address and the record must still have the values from before.
        QVERIFY(!settings->contains("profile/k1abc/display_name"));
        QCOMPARE(settings->value("account/email").toString(), QStringLiteral("ann@example.org"));
        QCOMPARE(window->station_identities.first().value("display_name").toString(), QStringLiteral("Ann"));
        // The typed name stays on the page, so the user can correct it or try again without typing
        // it anew.
        QCOMPARE(page().profile_display_name->text(), QStringLiteral("Someone Else"));
    }

    void unreachable_service()
    {
        // Nothing listens on this port. The address is changed before open(), and init() points it
        // at a working server again for the next test.
        DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(FakeWebApi::unused_port());
        open();
        fill_valid();
        page().profile_save_button->click();
        // The wording of a network error is not fixed, so the checks ask for the known beginning
        // and for some text after it.
        QVERIFY(prompts.last("warning")->text.startsWith(QStringLiteral("Unable to save the public profile: ")));
        QVERIFY(prompts.last("warning")->text.size() > QStringLiteral("Unable to save the public profile: ").size());
        QVERIFY(!temp->settings()->contains("profile/k1abc/display_name"));
    }

    // A link identity saves under its own callsign and keys; the personal one keeps its own.
    void link_identity_keeps_its_own_profile()
    {
        open();
        fill_valid();
        page().profile_save_button->click();
        QCOMPARE(sent().size(), 1);

        // Switching fills the page from the link's own record: the name becomes "Ann Link" and not
        // the "Ann Operator" just saved.
        window->_switch_station_identity("K1ABC-L");
        QCOMPARE(window->identity.active_station_callsign, QStringLiteral("K1ABC-L"));
        QCOMPARE(page().profile_amateur_callsign->text(), QStringLiteral("K1ABC-L"));
        QCOMPARE(page().profile_display_name->text(), QStringLiteral("Ann Link"));
        page().profile_display_name->setText("Ann Link Station");
        page().profile_city_state->setText("Cape Cod");
        choose_country("United States");
        page().profile_save_button->click();
        QCOMPARE(sent().size(), 2);
        QCOMPARE(sent().last().json().toObject().value("station_callsign").toString(), QStringLiteral("K1ABC-L"));
        // The settings key holds the callsign in lower case, K1ABC-L becoming k1abc-l, which keeps
        // the two profiles apart.
        QCOMPARE(stored("profile/k1abc-l/display_name"), QStringLiteral("Ann Link Station"));
        QCOMPARE(stored("profile/k1abc-l/country"), QStringLiteral("United States"));
        QCOMPARE(stored("profile/k1abc/display_name"), QStringLiteral("Ann Operator"));

        window->_switch_station_identity("K1ABC");
        // Back on the personal identity, the fields show the values of the first save and not the
        // link's, which were on the page until now.
        QCOMPARE(page().profile_display_name->text(), QStringLiteral("Ann Operator"));
        QCOMPARE(page().profile_city_state->text(), QStringLiteral("Boston, MA"));
        QCOMPARE(page().profile_country->selected_country(), QStringLiteral("Ireland"));
    }
};

TARVEX_TEST_MAIN(ProfilePageTest)
#include "tst_profile_page.moc"
