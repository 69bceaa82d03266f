// The user search dialog and the channel plans box on a window, against the fake server.
#include "channels/channel_settings.h"
#include "channels/ui/search_users_dialog.h"
#include "session/constants.h"
#include "support/test_main.h"
#include "support/ui/channel_window_fixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace tarvex;

namespace {
// Builds a window through the fixture, online or offline, then drives the search dialog by key
// presses, clicks, queued network events or direct calls to apply_results(), and checks labels,
// buttons, table cells, timers and the messages that reach the server side. Results come either
// through the window's event queue, which needs the active dialog pointer set first, or straight
// into the dialog when only rendering matters. The window, its settings and the recorded prompts
// are shared fixture state, set up and torn down around each run. The last tests replace the modal
// dialog and message box with scripted answers, so nothing blocks waiting for a user.
QVariantMap result(const QString& callsign, const QString& friendship, const QVariantMap& extra = {})
{
    // Starts from the extra fields, so the two named arguments win if extra holds the same keys.
    QVariantMap record = extra;
    record.insert("callsign", callsign);
    record.insert("friendship", friendship);
    return record;
}
}  // namespace

// QObject has to be the first base for moc. Qt Test runs the private slots as tests, except init,
// cleanup and those ending in _data, which supply rows for the slot of the same name. The helpers
// above stay out of the slots section so they are not run as tests.
class UserSearchTest : public QObject, private test::ChannelWindowFixture {
    Q_OBJECT

private:
    void open(bool online)
    {
        make_window(QVariantMap{{"callsign", "k1abc"}});
        if (online) {
            QVERIFY(go_online());
        }
    }

    // The caller owns the dialog although the window is its parent. A local in the test function
    // is destroyed before cleanup() runs, and a QObject destroyed first removes itself from its
    // parent, so it is not deleted twice.
    std::unique_ptr<SearchUsersDialog> dialog()
    {
        auto made = std::make_unique<SearchUsersDialog>(window.get());
        made->show();
        return made;
    }

    // Gives null when the cell has no widget or the widget is not a push button. Column 3 holds
    // the chat button and column 4 the friend button.
    QPushButton* button_at(SearchUsersDialog& d, int row, int column)
    {
        return qobject_cast<QPushButton*>(d.results_table->cellWidget(row, column));
    }

    // Finds the row by the exact text of column 0, because sorting decides where a record lands.
    // The match is case sensitive, so pass the callsign as displayed, such as W1AB for a record
    // sent as w1ab. Returns -1 when absent.
    int row_of(SearchUsersDialog& d, const QString& callsign)
    {
        for (int row = 0; row < d.results_table->rowCount(); ++row) {
            if (d.results_table->item(row, 0)->text() == callsign) {
                return row;
            }
        }
        return -1;
    }

private slots:
    // Runs before each test and again before each data row, so rows do not share a window.
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void offline_search_says_so()
    {
        open(false);
        auto d = dialog();
        // Has to be checked before the event loop runs: the opening search starts from the loop,
        // and the QTRY_COMPARE below spins it and lets the text change.
        QCOMPARE(d->status_label->text(), QString("Loading verified users…"));
        // Server text can reach this label, so markup in it has to show as typed.
        QCOMPARE(d->status_label->textFormat(), Qt::PlainText);
        QTRY_COMPARE(d->status_label->text(), QString("Connect to Tarvex to search users."));
        QVERIFY(d->search_button->isEnabled());
    }

    void opening_searches_once_then_debounces()
    {
        open(true);
        auto d = dialog();
        QTRY_COMPARE(wire->voice.count("user_search"), 1);
        // The opening search sends an empty query.
        QCOMPARE(wire->voice.messages("user_search").first().value("query").toString(), QString());
        QVERIFY(!d->search_button->isEnabled());
        QCOMPARE(d->search_debounce_timer->interval(), 220);
        QVERIFY(d->search_debounce_timer->isSingleShot());

        // The leading space is typed on purpose: the query sent below is w1a, so the text is
        // trimmed before sending.
        QTest::keyClicks(d->query, " w1a");
        QCOMPARE(d->status_label->text(), QString("Searching…"));
        QVERIFY(d->search_debounce_timer->isActive());
        QCOMPARE(wire->voice.count("user_search"), 1);  // nothing before the pause
        QTRY_COMPARE(wire->voice.count("user_search"), 2);
        QCOMPARE(wire->voice.messages("user_search").last().value("query").toString(), QString("w1a"));
        // Longer than the 220 ms debounce, so a second search started by the same typing would
        // have shown up in the count.
        QTest::qWait(300);
        QCOMPARE(wire->voice.count("user_search"), 2);  // one search per pause

        // Return searches again even though the text has not changed since search two.
        QTest::keyClick(d->query, Qt::Key_Return);
        QTRY_COMPARE(wire->voice.count("user_search"), 3);
    }

    void an_unanswered_search_says_so()
    {
        open(true);
        auto d = dialog();
        // Set by hand because the dialog was not opened through _open_user_search_dialog(). The
        // window hands search results to the dialog held here.
        window->channels.active_user_search_dialog = d.get();
        QCOMPARE(d->search_answer_timer->interval(), 5000);
        QVERIFY(d->search_answer_timer->isSingleShot());
        // Cuts the wait from 5 seconds to 60 ms, well inside the time QTRY_COMPARE allows by
        // default.
        d->search_answer_timer->setInterval(60);
        QTRY_COMPARE(wire->voice.count("user_search"), 1);
        QCOMPARE(d->status_label->text(), QString("Searching…"));
        QTRY_COMPARE(d->status_label->text(), QString("The server did not answer the search. Try again later."));
        QVERIFY(d->search_button->isEnabled());

        // An answer in time stops the clock; an answer to an older query does not.
        QTest::mouseClick(d->search_button, Qt::LeftButton);
        QVERIFY(d->search_answer_timer->isActive());
        // The edit is empty, so an answer for k1 belongs to another query and leaves the clock
        // running. The next event carries the empty query and matches.
        window->events->put(ClientEvent{"user_search_results", QVariantMap{{"query", "k1"}, {"results", QVariantList{}}}});
        window->_process_network_events();
        QVERIFY(d->search_answer_timer->isActive());
        window->events->put(ClientEvent{"user_search_results", QVariantMap{{"query", ""}, {"results", QVariantList{}}}});
        window->_process_network_events();
        QVERIFY(!d->search_answer_timer->isActive());
        // Twice the 60 ms timeout: a clock still running would have replaced the status with the
        // no answer text.
        QTest::qWait(120);
        QCOMPARE(d->status_label->text(), QString("No matching verified users."));

        // Typing waits for the search it starts, then for that one's answer.
        QTest::mouseClick(d->search_button, Qt::LeftButton);
        QTest::keyClicks(d->query, "w");
        // The click above was search three, and typing drops the wait for its answer. The clock
        // starts again only when the debounce sends search four.
        QVERIFY(!d->search_answer_timer->isActive());
        QTRY_COMPARE(wire->voice.count("user_search"), 4);
        QVERIFY(d->search_answer_timer->isActive());
        QTRY_COMPARE(d->status_label->text(), QString("The server did not answer the search. Try again later."));
    }

    // An answer is kept only if its query equals the current text after trimming and ignoring
    // case. With w1ab in the edit, w1 is dropped, while W1AB with spaces around it is accepted.
    void stale_answers_are_dropped()
    {
        open(false);
        auto d = dialog();
        window->channels.active_user_search_dialog = d.get();
        d->query->setText("w1ab");
        window->events->put(ClientEvent{"user_search_results",
                                        QVariantMap{{"query", "w1"}, {"results", QVariantList{result("W1AB", "none")}}}});
        window->_process_network_events();
        QCOMPARE(d->results_table->rowCount(), 0);
        window->events->put(ClientEvent{"user_search_results",
                                        QVariantMap{{"query", " W1AB "}, {"results", QVariantList{result("W1AB", "none")}}}});
        window->_process_network_events();
        QCOMPARE(d->results_table->rowCount(), 1);
    }

    void status_texts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("status");
        QTest::newRow("none") << 0 << "" << "No matching verified users.";
        QTest::newRow("one") << 1 << "" << "1 matching user.";
        QTest::newRow("two") << 2 << "" << "2 matching users.";
        // Has two records as well as an error, to show that the error wins: its text replaces the
        // count and the table stays empty. The tags check that the message is shown literally.
        QTest::newRow("error") << 2 << "<b>busy</b>" << "<b>busy</b>";
    }

    void status_texts()
    {
        QFETCH(int, count);
        QFETCH(QString, error);
        QFETCH(QString, status);
        open(false);
        auto d = dialog();
        QVariantList records;
        for (int i = 0; i < count; ++i) {
            // Gives W0AB, W1AB and so on, so the callsigns differ.
            records << result(QString("W%1AB").arg(i), "none");
        }
        d->apply_results(records, error);
        QCOMPARE(d->status_label->text(), status);
        QCOMPARE(d->results_table->rowCount(), error.isEmpty() ? count : 0);
        QVERIFY(d->search_button->isEnabled());
    }

    void cells_trim_and_keep_markup_literal()
    {
        open(false);
        auto d = dialog();
        // The first location already contains the country once case and spaces are ignored, so the
        // cell reads Berlin, Germany without a second Germany. The second location is blank, so
        // the country alone fills the cell.
        d->apply_results({result(" w1ab ", "none", {{"display_name", "<b>Al</b>"},
                                                    {"location", " Berlin, Germany "},
                                                    {"country", " germany "}}),
                          result("k2cd", "none", {{"location", "  "}, {"country", " Canada "}})},
                         "");
        const int first = row_of(*d, "W1AB");
        QVERIFY(first >= 0);
        QCOMPARE(d->results_table->item(first, 1)->text(), QString("<b>Al</b>"));
        // Tooltips render text that looks like HTML, so the name has to be escaped there, unlike
        // in the cell, which draws plain text.
        QVERIFY(d->results_table->item(first, 1)->toolTip().contains("&lt;b&gt;"));
        QCOMPARE(d->results_table->item(first, 2)->text(), QString("Berlin, Germany"));
        QCOMPARE(d->results_table->item(row_of(*d, "K2CD"), 2)->text(), QString("Canada"));
    }

    void friendship_buttons_data()
    {
        QTest::addColumn<QString>("friendship");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("friend_enabled");
        QTest::addColumn<bool>("chat_enabled");
        // The capital F checks that the state is matched without regard to case.
        QTest::newRow("friends") << "Friends" << "Friends" << false << true;
        QTest::newRow("sent") << "sent" << "Request Sent" << false << false;
        QTest::newRow("received") << "received" << "Review Request" << true << false;
        QTest::newRow("none") << "none" << "Add Friend" << true << false;
        // A state the dialog does not know is treated like none. Chat opens up only for friends.
        QTest::newRow("unknown") << "blocked" << "Add Friend" << true << false;
    }

    void friendship_buttons()
    {
        QFETCH(QString, friendship);
        QFETCH(QString, text);
        QFETCH(bool, friend_enabled);
        QFETCH(bool, chat_enabled);
        open(false);
        auto d = dialog();
        d->apply_results({result("W1AB", friendship)}, "");
        QCOMPARE(button_at(*d, 0, 4)->text(), text);
        QCOMPARE(button_at(*d, 0, 4)->isEnabled(), friend_enabled);
        QCOMPARE(button_at(*d, 0, 3)->isEnabled(), chat_enabled);
        QCOMPARE(button_at(*d, 0, 3)->toolTip(), chat_enabled ? QString("Open private chat")
                                                 : QString("Private chat is available after the friend request is accepted"));
    }

    void review_closes_and_shows_friends()
    {
        open(false);
        auto d = dialog();
        d->apply_results({result("W1AB", "received")}, "");
        // For a received request this button sends the user to the FRIENDS tab and closes the
        // dialog as accepted, instead of sending a new request.
        button_at(*d, 0, 4)->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(window->channels.dashboard_active_tab, QString("FRIENDS"));
    }

    void friend_button_acts_on_its_callsign_after_resort()
    {
        open(true);
        auto d = dialog();
        // Waits for the opening search to go out first, so that it cannot start later and change
        // the status or the buttons under the test.
        QTRY_COMPARE(wire->voice.count("user_search"), 1);
        d->apply_results({result("B2BB", "none"), result("A1AA", "none"), result("C3CC", "none")}, "");
        // Descending order puts C3CC, B2BB and A1AA in rows 0, 1 and 2. The click has to act on
        // the callsign of its record, whatever row it sits in now.
        d->results_table->sortByColumn(0, Qt::DescendingOrder);
        QCOMPARE(d->results_table->item(0, 0)->text(), QString("C3CC"));
        button_at(*d, row_of(*d, "A1AA"), 4)->click();
        QTRY_COMPARE(wire->voice.count("friend_request"), 1);
        QCOMPARE(wire->voice.messages("friend_request").first().value("callsign").toString(), QString("A1AA"));
        QCOMPARE(button_at(*d, row_of(*d, "A1AA"), 4)->text(), QString("Request Sent"));
        QVERIFY(!button_at(*d, row_of(*d, "A1AA"), 4)->isEnabled());
        QCOMPARE(d->status_label->text(), QString("Friend request sent to A1AA."));
        // Only the clicked record changes state; its neighbours keep their buttons.
        QCOMPARE(button_at(*d, row_of(*d, "B2BB"), 4)->text(), QString("Add Friend"));
    }

    void friend_request_offline()
    {
        open(false);
        auto d = dialog();
        d->apply_results({result("A1AA", "none")}, "");
        button_at(*d, 0, 4)->click();
        QCOMPARE(d->status_label->text(), QString("Connect to Tarvex to send a friend request."));
        // Nothing was sent, so the button stays as it was and the user can try again once
        // connected.
        QCOMPARE(button_at(*d, 0, 4)->text(), QString("Add Friend"));
    }

    void sort_memory_per_column()
    {
        open(false);
        {
            auto d = dialog();
            d->results_table->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
            // Column 4 is sorted last, yet column 2 and its descending order are what the next
            // dialog restores.
            d->results_table->horizontalHeader()->setSortIndicator(4, Qt::AscendingOrder);  // buttons: not kept
        }
        QCOMPARE(window->settings->value(keys::SEARCH_USERS_SORT_COLUMN).toInt(), 2);
        auto again = dialog();
        QCOMPARE(again->results_table->horizontalHeader()->sortIndicatorSection(), 2);
        QCOMPARE(again->results_table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void stored_sort_column_is_clamped_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("column");
        // Sortable columns run from 0 to 2, so 9 becomes 2 and -3 becomes 0. Text that is not a
        // number converts to 0.
        QTest::newRow("too big") << QVariant(9) << 2;
        QTest::newRow("negative") << QVariant(-3) << 0;
        QTest::newRow("not a number") << QVariant("abc") << 0;
    }

    void stored_sort_column_is_clamped()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, column);
        open(false);
        // Has to be stored before the dialog is built, which is when the sort is restored.
        window->settings->setValue(keys::SEARCH_USERS_SORT_COLUMN, stored);
        auto d = dialog();
        QCOMPARE(d->results_table->horizontalHeader()->sortIndicatorSection(), column);
    }

    void opening_sets_and_clears_the_active_dialog()
    {
        open(false);
        bool seen = false;
        // Stands in for running the dialog modally. The pointer has to be looked at in here, since
        // it is set only while the dialog runs and is null again after the call returns.
        prompts.run_dialog = [&](QDialog* d) {
            seen = window->channels.active_user_search_dialog == d;
            return int(QDialog::Accepted);
        };
        window->_open_user_search_dialog();
        QVERIFY(seen);
        QVERIFY(window->channels.active_user_search_dialog.isNull());
    }

    void channel_plans_box_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("browser_opens");
        QTest::addColumn<int>("urls");
        QTest::addColumn<int>("warnings");
        QTest::newRow("view") << QVariant("View Channel Plans") << true << 1 << 0;
        // The address is still tried once, and the failure then produces one warning.
        QTest::newRow("no browser") << QVariant("View Channel Plans") << false << 1 << 1;
        QTest::newRow("cancel") << QVariant("Cancel") << true << 0 << 0;
        // An invalid QVariant stands for closing the box without choosing a button.
        QTest::newRow("escape") << QVariant() << true << 0 << 0;
    }

    void channel_plans_box()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, browser_opens);
        QFETCH(int, urls);
        QFETCH(int, warnings);
        open(false);
        // Both have to be set before the box opens, because the call below asks and acts on the
        // answer before it returns.
        prompts.button_answers.enqueue(answer);
        prompts.open_url_result = browser_opens;
        const QString saved = PUBLIC_WEB_URL;
        PUBLIC_WEB_URL = "https://plans.example/";
        window->_open_create_channel_dialog();
        // Restored before the first check: a failing check returns from the function at once and
        // would leave the changed global to later rows.
        PUBLIC_WEB_URL = saved;
        const auto* box = prompts.last("button_prompt");
        QVERIFY(box);
        QCOMPARE(box->title, QString("Create a Tarvex Channel"));
        QCOMPARE(box->text, QString("Tarvex channels are created on the Tarvex website. Open the channel plans page "
                                    "in your web browser?"));
        QCOMPARE(box->options, (QStringList{"View Channel Plans", "Cancel"}));
        QCOMPARE(box->roles, (QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::RejectRole}));
        // Index 1 is Cancel, so Escape does the same as that button.
        QCOMPARE(box->escape_index, 1);
        QCOMPARE(prompts.opened_urls.size(), urls);
        // first() must not be called on an empty list, which is what the cancel and escape rows
        // leave.
        if (urls) {
            // The base address ends in a slash, and the result must have just one slash before the
            // page name.
            QCOMPARE(prompts.opened_urls.first(), QUrl("https://plans.example/channel-subscriptions"));
        }
        QCOMPARE(prompts.count("warning"), warnings);
        if (warnings) {
            // The warning spells out the full address so the user can open it by hand.
            QCOMPARE(prompts.last("warning")->text,
                     QString("The browser could not be opened. Visit https://plans.example/channel-subscriptions"));
        }
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
TARVEX_TEST_MAIN(UserSearchTest)
#include "tst_user_search.moc"
