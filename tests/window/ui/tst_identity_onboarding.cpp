// The first-run identity dialog on a real window offscreen: when it is scheduled, its
// texts, how each way of closing marks it seen, and a practice button that keys nothing.
#include "session/session_keys.h"
#include "support/temp_settings.h"
#include "window/window_settings.h"
#include "support/test_main.h"
#include "support/ui/font_coverage.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "window/ui/identity_onboarding_dialog.h"
#include "window/ui/nav_button.h"
#include "social/ui/profile_popup.h"
#include "window/ui/window_shell.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QToolButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace tarvex;

namespace {
// The last segment is the account id, the same "42" that the identity-list test passes as
// account_id. The scheduling test stores true under this key to keep the dialog from being
// scheduled, and seen() reads it back.
const QString kSeenKey = QStringLiteral("identity/onboarding_seen/42");

// Runs `act` on the onboarding dialog once it is shown. Each attempt schedules the
// next with its own copy of `act`, so nothing refers to itself and all is freed.
void when_shown(std::function<void(IdentityOnboardingDialog*)> act, int delay_ms = 0)
{
    // Call this before the code that opens the dialog. That code blocks, and the timer then fires
    // inside the dialog's own event loop.
    QTimer::singleShot(delay_ms, [act = std::move(act)] {
        // Another modal widget, or none, gives null from the cast, so it counts as "not shown yet"
        // and leads to a retry.
        auto* dialog = qobject_cast<IdentityOnboardingDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            act(dialog);
            return;
        }
        // Polls every 10 ms while an event loop runs. A retry is queued only when `act` has not
        // run, so `act` runs at most once.
        when_shown(act, 10);
    });
}
}  // namespace

// The tests that show the dialog share one pattern: when_shown() is armed first, then
// _show_station_identity_onboarding() blocks until the dialog closes. The armed action must
// therefore close the dialog itself. It may capture locals by reference, since they outlive the
// blocking call.
class IdentityOnboardingTest : public QObject {
    Q_OBJECT

private:
    // Created anew by init() and dropped by cleanup(), so a seen mark stored by one test cannot
    // reach the next.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    // Lives as long as the test object, unlike the two above. Only its prompts are replaced
    // between tests, so anything else changed in it would carry over.
    test::HarnessWindowServices services;

    // A missing key reads as false, so an account that never closed the dialog counts as not seen.
    bool seen() { return temp->settings()->value(kSeenKey, false).toBool(); }

    // A window whose own scheduled showing is stopped: the tests show the dialog
    // themselves, and a slow run must not open a second one on top of it.
    std::unique_ptr<TarvexWindow> window_shown_by_hand()
    {
        auto window = test::make_harness_window(services, *harness);
        // The timer is found by its object name. It exists only if the window scheduled the
        // dialog, hence the null check.
        if (auto* timer = window->findChild<QTimer*>("station_identity_onboarding")) {
            timer->stop();
        }
        return window;
    }

private slots:
    // Qt Test calls this before each test function, and again for each row of a data-driven one.
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        // A fresh fake has no recorded calls, which lets a test expect exactly one "dialog" call.
        services.prompts = test::FakePrompts();
        // Runs the dialog for real. Its nested event loop is what lets the when_shown() timers
        // fire while the showing call is still blocked.
        services.prompts.run_dialog = [](QDialog* dialog) { return dialog->exec(); };
    }
    void cleanup()
    {
        // Torn down in the reverse order of init(). The windows are locals of the test functions,
        // so they are already gone by now.
        harness.reset();
        temp.reset();
    }

    // Covers three cases in turn: identities not yet seen, no identities at all, and identities
    // already seen. The inner blocks destroy each window before the next is built on the same
    // harness.
    void scheduled_only_for_identities_not_yet_seen()
    {
        {
            auto window = test::make_harness_window(services, *harness);
            auto* timer = window->findChild<QTimer*>("station_identity_onboarding");
            QVERIFY(timer);
            // Only the interval is read. The test never waits the 700 ms, so no dialog opens here.
            QCOMPARE(timer->interval(), 700);
        }
        {
            // With just a callsign in the map the window has no station identities, so there is
            // nothing to welcome and no timer is made.
            auto window = test::make_harness_window(services, *harness, QVariantMap{{"callsign", "k1abc"}});
            QVERIFY(window->station_identities.isEmpty());
            QVERIFY(!window->findChild<QTimer*>("station_identity_onboarding"));
        }
        {
            // The account is the same as in the first case and only the stored mark differs, so
            // the missing timer below is due to the mark. sync() writes it out before the window
            // is built.
            auto settings = temp->settings();
            settings->setValue(kSeenKey, true);
            settings->sync();
        }
        auto window = test::make_harness_window(services, *harness);
        QVERIFY(!window->findChild<QTimer*>("station_identity_onboarding"));
    }

    void texts_and_escape_marks_seen()
    {
        auto window = window_shown_by_hand();
        QString title, heading, heading_name, intro, status, status_name, tooltip;
        QStringList buttons;
        bool plain = false;
        bool parented = false;
        int practice_height = 0;
        // Values are only copied here and compared after the dialog has closed. A failing QVERIFY
        // in this lambda would return before the Escape key is sent and leave the dialog running.
        when_shown([&](IdentityOnboardingDialog* dialog) {
            parented = dialog->parentWidget() == window.get();
            title = dialog->windowTitle();
            heading = dialog->heading->text();
            heading_name = dialog->heading->objectName();
            intro = dialog->intro->text();
            plain = dialog->intro->textFormat() == Qt::PlainText && dialog->heading->textFormat() == Qt::PlainText;
            status = dialog->practice_status->text();
            status_name = dialog->practice_status->objectName();
            tooltip = dialog->practice_button->toolTip();
            practice_height = dialog->practice_button->minimumHeight();
            // The order of this list is the order of the expected labels further down.
            for (QPushButton* button : {dialog->practice_button, dialog->start_button, dialog->view_identities_button,
                                        dialog->learn_button}) {
                buttons << button->text();
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        // Returns only after the Escape above has closed the dialog, so the copied values are
        // complete from here on.
        window->_show_station_identity_onboarding();
        QVERIFY(parented);
        QCOMPARE(title, QString("Congratulations, K1ABC!"));
        QCOMPARE(heading, title);
        QCOMPARE(heading_name, QString("PageTitle"));
        QVERIFY(plain);
        // The harness's default account has all three identities, so the full text is expected:
        // three listed lines followed by the paragraph on the badges.
        QCOMPARE(intro, QString("Your Tarvex account has been validated and is ready to use.\n\n"
                                "You can now operate as:\n\n"
                                "K1ABC \u2014 Personal Station\nK1ABC -L \u2014 Link\nK1ABC -R \u2014 Repeater\n\n"
                                "The -L and -R markers are Tarvex Station Role Badges, not part of your "
                                "authority-issued callsign. Link and Repeater identities use your verified name by "
                                "default. Select -L or -R under Operating As, in the menu of your callsign in the "
                                "sidebar, to unlock Radio TX and RX controls. To rename a Link or Repeater identity, "
                                "change its Display Name on My Profile while operating as it."));
        QCOMPARE(status, QString("READY"));
        QCOMPARE(status_name, QString("CardTitle"));
        QCOMPARE(tooltip, QString("Local tutorial only \u2014 no audio, network PTT, serial, CAT, RTS, or DTR"));
        QCOMPARE(practice_height, 58);
        QCOMPARE(buttons, QStringList({"HOLD TO TALK", "Start Using Tarvex", "View Station Identities",
                                       "Learn About Link Stations"}));
        QVERIFY(seen());
        // Escape leaves the window on the dashboard, whereas the View Station Identities button
        // moves it to the profile page.
        QCOMPARE(window->shell_ui.pages->currentIndex(), int(PAGE_DASHBOARD));
        // It runs through the prompts seam, so other window tests never block on it.
        QCOMPARE(services.prompts.count("dialog"), 1);
        QCOMPARE(services.prompts.last("dialog")->text, QString("StationIdentityOnboarding"));
    }

    // The places the welcome names are places of the window, under the names it shows, and
    // its text draws in every desktop family without a fallback font.
    void the_welcome_names_real_places()
    {
        auto window = window_shown_by_hand();
        // The text is built directly from the callsign and the identities, so this test needs
        // neither a shown dialog nor when_shown().
        const QString intro = IdentityOnboardingDialog::introduction("K1ABC", window->station_identities);
        // The family is the failure message, so a missing character can be traced to the font that
        // lacks it.
        for (const QString& family : test::desktop_families()) {
            QVERIFY2(test::missing_characters(intro, family).isEmpty(), qPrintable(family));
        }
        // "the menu of your callsign in the sidebar": a verified account's profile button
        // shows the callsign and opens the popup.
        window->settings->setValue(keys::ACCOUNT_VERIFICATION, "verified");
        // Both account values are stored before the refresh, because the button's text is checked
        // straight after it.
        window->settings->setValue(keys::ACCOUNT_CALLSIGN, "K1ABC");
        window->_refresh_avatar_button();
        QVERIFY2(window->shell_ui.profile_button->text().startsWith("K1ABC"),
                 qPrintable(window->shell_ui.profile_button->text()));
        QVERIFY(intro.contains("Operating As"));
        QStringList rows;
        // The rows are read from the popup's child widgets, so the popup need not be open.
        for (QPushButton* row : window->profile_ui.profile_popup->findChildren<QPushButton*>()) {
            rows << row->text();
        }
        // The row may carry a chevron after its name.
        QVERIFY2(!rows.filter(QRegularExpression("^Operating As\\b")).isEmpty(), qPrintable(rows.join(", ")));
        // "Display Name on My Profile": the title of the profile page and a field of it.
        QVERIFY(intro.contains("Display Name on My Profile"));
        // Takes the page by its index without switching to it.
        QWidget* profile = window->shell_ui.pages->widget(PAGE_PROFILE);
        QStringList labels;
        for (QLabel* label : profile->findChildren<QLabel*>()) {
            labels << label->text();
        }
        QVERIFY2(labels.contains("My Profile"), qPrintable(labels.join(", ")));
        // The field's label carries a trailing asterisk that the welcome text leaves out, so the
        // exact label is compared here.
        QVERIFY2(labels.contains("Display Name *"), qPrintable(labels.join(", ")));
        // The phrase appears on one of the dialog's buttons, but the text must not send the user
        // to a place by that name.
        QVERIFY(!intro.contains("Station Identities"));
    }

    // The welcome lists what the account has: a personal station alone is promised no -L or
    // -R (whose sign-in would be refused) and gets no badge sentence; a link without a
    // repeater gets the link alone.
    void lists_only_the_identities_the_account_has_data()
    {
        // The roles build the account, and `listed` is the exact block of lines expected for it.
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("listed");
        QTest::newRow("personal only") << QStringList{"user"} << QString("N0PEER \u2014 Personal Station");
        QTest::newRow("personal and link") << QStringList{"user", "link"}
                                           << QString("N0PEER \u2014 Personal Station\nN0PEER -L \u2014 Link");
    }

    void lists_only_the_identities_the_account_has()
    {
        QFETCH(QStringList, roles);
        QFETCH(QString, listed);
        QVariantList identities;
        for (const QString& role : roles) {
            // The role "link" gives the callsign "N0PEER-L", which the dialog shows as "N0PEER -L"
            // with a space. The role "user" adds nothing and keeps the bare "N0PEER".
            const QString suffix = role == "link" ? "-L" : role == "repeater" ? "-R" : "";
            identities << QVariantMap{{"callsign", "N0PEER" + suffix}, {"role", role}, {"display_name", "Peer"}};
        }
        auto window = test::make_harness_window(services, *harness,
                                                QVariantMap{{"callsign", "N0PEER"},
                                                            {"account_id", "42"},
                                                            {"station_identities", identities}});
        // This window is built with its own account map instead of through window_shown_by_hand(),
        // so its timer has to be stopped here too.
        if (auto* timer = window->findChild<QTimer*>("station_identity_onboarding")) {
            timer->stop();
        }
        QString title, shown;
        when_shown([&](IdentityOnboardingDialog* dialog) {
            title = dialog->windowTitle();
            shown = dialog->intro->text();
            // Closes the dialog, which lets the blocked call below return.
            dialog->start_button->click();
        });
        window->_show_station_identity_onboarding();
        QCOMPARE(title, QString("Congratulations, N0PEER!"));
        // One role means a personal station alone and no badge paragraph. Two roles, as in the
        // "personal and link" row, bring it in.
        const bool badged = roles.size() > 1;
        QString expected = "Your Tarvex account has been validated and is ready to use.\n\nYou can now operate as:\n\n"
                           + listed;
        // Only the beginning is compared, because the badge paragraph follows the list when there
        // is a link.
        QVERIFY2(shown.startsWith(expected), qPrintable(shown));
        // Searches for the callsign together with -R, since the badge paragraph may mention the -R
        // marker by itself.
        QVERIFY(!shown.contains("N0PEER -R"));
        QCOMPARE(shown.contains("Role Badges"), badged);
        // Without badges nothing may follow the list. The exact match also shows that the display
        // name "Peer" stays out of the text.
        if (!badged) {
            QCOMPARE(shown, expected);
        }
    }

    void view_station_identities_opens_the_profile_page()
    {
        auto window = window_shown_by_hand();
        bool still_open_after_learn = false;
        when_shown([&](IdentityOnboardingDialog* dialog) {
            // The explanation goes to the fake prompts and does not block, so visibility can be
            // read at once. The dialog must stay open for the next click.
            dialog->learn_button->click();
            still_open_after_learn = dialog->isVisible();
            dialog->view_identities_button->click();
        });
        window->_show_station_identity_onboarding();
        QVERIFY(still_open_after_learn);
        // The record is checked for null before its title and text are read.
        const auto* info = services.prompts.last("information");
        QVERIFY(info);
        QCOMPARE(info->title, QString("Link Stations"));
        QVERIFY(info->text.contains("-L") && info->text.contains("-R"));
        QVERIFY(seen());
        QCOMPARE(window->shell_ui.pages->currentIndex(), int(PAGE_PROFILE));
        // Checks both directions: the profile page's button is checked and the buttons of other
        // pages are not.
        for (QAbstractButton* button : window->shell_ui.nav_buttons) {
            QCOMPARE(button->isChecked(), button->property("pageIndex").toInt() == PAGE_PROFILE);
        }
    }

    void practice_button_keys_nothing_while_connected()
    {
        auto window = window_shown_by_hand();
        // The event timer runs only while the connection is being made. It is stopped again before
        // the channel fields below are set by hand.
        window->server.event_timer->start();
        window->_toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        window->server.event_timer->stop();
        // Puts the window in a joined channel, so that the absence of PTT messages cannot be
        // explained by having no channel to key.
        window->server.current_channel_id = "chn_club";
        window->channels.dashboard_joined_channel_ids = {"chn_club"};

        QStringList labels;
        when_shown([&](IdentityOnboardingDialog* dialog) {
            // The button stays held while the status is read and Space is pressed and released, so
            // both ways of keying overlap.
            QTest::mousePress(dialog->practice_button, Qt::LeftButton);
            labels << dialog->practice_status->text();
            QTest::keyPress(dialog, Qt::Key_Space);  // a manual PTT key inside the dialog
            QTest::keyRelease(dialog, Qt::Key_Space);
            QTest::mouseRelease(dialog->practice_button, Qt::LeftButton);
            labels << dialog->practice_status->text();
            dialog->start_button->click();
        });
        window->_show_station_identity_onboarding();
        // The first label was read during the press and the second after the release, so the
        // practice display did react although nothing was keyed.
        QCOMPARE(labels, QStringList({"TRANSMITTING...", "READY"}));
        QVERIFY(seen());
        QVERIFY(!window->ptt.is_transmitting);
        // Everything sent before the marker has arrived when it has.
        window->client->send_station_action("test_marker");
        QVERIFY(harness->voice.wait_for_message("test_marker"));
        // Neither the mouse press nor the Space key may have reached the server, as a start or as
        // a stop.
        QCOMPARE(harness->voice.count("ptt_start"), 0);
        QCOMPARE(harness->voice.count("ptt_stop"), 0);
    }
};

TARVEX_TEST_MAIN(IdentityOnboardingTest)
#include "tst_identity_onboarding.moc"
