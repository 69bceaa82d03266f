// The dispatcher's friend, user search and notification switch branches on a window:
// the lists they keep, the FRIENDS tab they refill and the search dialog they feed.
#include "channels/channel_table_model.h"
#include "channels/ui/search_users_dialog.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "window/ui/tarvex_window.h"

#include <QLineEdit>
#include <QtTest>

using namespace tarvex;

namespace {
// Stands in for the real dialog: the override stores its arguments and does not call the base
// class, so a test can count the deliveries and compare exactly what the dispatcher handed over.
class RecordingSearchDialog : public SearchUsersDialog {
public:
    using SearchUsersDialog::SearchUsersDialog;
    QList<QPair<QVariantList, QString>> applied;
    void apply_results(const QVariantList& records, const QString& error) override { applied.append({records, error}); }
};

QVariantMap person(const QString& name, const QVariantMap& extra = {})
{
    // The name is inserted after the copy, so it wins over a "name" entry in extra.
    QVariantMap record = extra;
    record.insert("name", name);
    return record;
}

// Keeps one entry per record: a record that is no map, or lacks the field, gives an empty string,
// so a bad record shows up in a comparison instead of shortening the list.
QStringList field_of(const QVariantList& records, const QString& field)
{
    QStringList out;
    for (const QVariant& record : records) {
        out << record.toMap().value(field).toString();
    }
    return out;
}
}  // namespace

class PreferenceFriendEventsTest : public QObject {
    Q_OBJECT

private:
    // The window gets plain pointers to prompts and audio, so it is declared after them and
    // destroyed before them; cleanup() also drops it before the temporary settings.
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    std::unique_ptr<TarvexWindow> window;

    void open()
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        // With the timer stopped, queued events wait until post() drains them, so nothing is
        // processed between two checks of a test.
        window->server.event_timer->stop();
    }

    // The event goes through the window's own queue and is handled before this returns, so a
    // caller can check the result on its next line without waiting.
    void post(const QString& type, const QVariant& data)
    {
        window->events->put(ClientEvent{type, data});
        window->_process_network_events();
    }

    QStringList friends_tab_names() const
    {
        return field_of(window->dashboard_ui.channel_table_model->rows(), "name");
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
        open();
    }

    void cleanup()
    {
        window.reset();
        temp.reset();
    }

    void friend_state_builds_the_three_lists()
    {
        window->_set_dashboard_tab("FRIENDS");
        // The blank name and the bare text "W9XX" are dropped, and a friend without a status
        // counts as offline. W1AB and "w1ab " fold to one name, so five friend entries leave two:
        // "w1ab " (busy) and K2CD (offline).
        post("friend_state",
             QVariantMap{{"friends", QVariantList{person("W1AB", {{"status", "ONLINE"}}), person("  "), "W9XX",
                                                  person("K2CD"), person("w1ab ", {{"status", "Busy"}, {"grid", "FN42"}})}},
                         {"pending", QVariantList{person("W1AB"), person("N3EF", {{"request_id", "1"}}),
                                                  person(" n3ef", {{"request_id", "2"}}), person("")}},
                         {"outgoing", QVariantList{person(" "), person("Q1XY"), 7}}});
        // Case duplicates: the later record, in the earlier one's place, status case-folded.
        QCOMPARE(field_of(window->channels.approved_friends, "name"), QStringList({"w1ab ", "K2CD"}));
        QCOMPARE(field_of(window->channels.approved_friends, "status"), QStringList({"busy", "offline"}));
        QCOMPARE(window->channels.approved_friends.first().toMap().value("grid").toString(), QString("FN42"));
        // A pending request from a friend shows only as the friend.
        QCOMPARE(field_of(window->channels.pending_friend_requests, "request_id"), QStringList{"2"});
        // The blank name and the bare number 7 are dropped from the sent requests in the same way.
        QCOMPARE(field_of(window->channels.sent_friend_requests, "name"), QStringList{"Q1XY"});
        // The tab puts pending requests before friends and leaves the sent ones out. It shows
        // trimmed names, while the lists keep the text as it came: "w1ab " there, "w1ab" here.
        QCOMPARE(friends_tab_names(), QStringList({"n3ef", "w1ab", "K2CD"}));
    }

    void friend_request_replaces_and_moves()
    {
        window->_set_dashboard_tab("FRIENDS");
        post("friend_state", QVariantMap{{"pending", QVariantList{person("A1AA", {{"request_id", "1"}}),
                                                                  person("B2BB", {{"request_id", "2"}}),
                                                                  person("C3CC")}}});
        QCOMPARE(friends_tab_names(), QStringList({"A1AA", "B2BB", "C3CC"}));

        // Same id: replaced and moved to the end; the tab follows.
        post("friend_request", QVariantMap{{"request", person("A1AA", {{"request_id", 1}, {"note", "again"}})}});
        // The new record carries the number 1 and the stored one the text "1", so ids have to
        // match across the two types. A1AA leaves the first place and goes behind C3CC.
        QCOMPARE(field_of(window->channels.pending_friend_requests, "name"), QStringList({"B2BB", "C3CC", "A1AA"}));
        QCOMPARE(window->channels.pending_friend_requests.last().toMap().value("note").toString(), QString("again"));
        QCOMPARE(friends_tab_names(), QStringList({"B2BB", "C3CC", "A1AA"}));

        // Without an id, the request of the same folded name is replaced.
        post("friend_request", QVariantMap{{"request", person(" c3cc")}});
        // " c3cc" trims and folds to the name of C3CC, so it replaces that request and goes to the
        // end. The list keeps the text untrimmed.
        QCOMPARE(field_of(window->channels.pending_friend_requests, "name"), QStringList({"B2BB", "A1AA", " c3cc"}));

        // A nameless request, or one that is not a record, changes nothing.
        const QVariantList before = window->channels.pending_friend_requests;
        // The id "2" is that of B2BB, so this also shows that a matching id does not let a
        // nameless record replace a stored request.
        post("friend_request", QVariantMap{{"request", person("  ", {{"request_id", "2"}})}});
        post("friend_request", QVariantMap{{"request", "B2BB"}});
        QCOMPARE(window->channels.pending_friend_requests, before);

        // A new one is appended.
        post("friend_request", QVariantMap{{"request", person("D4DD", {{"request_id", "9"}})}});
        QCOMPARE(window->channels.pending_friend_requests.size(), 4);
        QCOMPARE(friends_tab_names().last(), QString("D4DD"));
    }

    void notification_switches_follow_the_flag_rule_data()
    {
        QTest::addColumn<QVariant>("switches");
        QTest::addColumn<QList<bool>>("expected");  // desktop_chat, ptt_start, ptt_queue, end_received, error

        // The server's "chat" switch is stored as desktop_chat. A key that is present with a null
        // value is off, like "error" here, but an absent key takes its default, which the next row
        // shows: on for four switches, off for end_received.
        QTest::newRow("text false is on") << QVariant(QVariantMap{{"chat", "false"}, {"ptt_start", false},
                                                                  {"ptt_queue", 0}, {"end_received", "yes"}, {"error", QVariant()}})
                                         << QList<bool>{true, false, false, true, false};
        QTest::newRow("missing keys: on, end_received off")
            << QVariant(QVariantMap{}) << QList<bool>{true, true, true, false, true};
    }

    void notification_switches_follow_the_flag_rule()
    {
        QFETCH(QVariant, switches);
        QFETCH(QList<bool>, expected);
        post("client_preferences", QVariantMap{{"notification_settings", switches}});
        // The order must match the expected column, because the two lists are compared by
        // position.
        const QStringList keys{"desktop_chat", "ptt_start", "ptt_queue", "end_received", "error"};
        QList<bool> stored;
        for (const QString& key : keys) {
            stored << temp->settings()->value(QString("notifications/%1/enabled").arg(key)).toBool();
        }
        QCOMPARE(stored, expected);
        QVERIFY(!window->channels._applying_server_preferences);
    }

    void switches_of_another_shape_are_left_alone()
    {
        auto settings = temp->settings();
        // False is the opposite of the default for a missing key, so treating the text "all" as an
        // empty set of switches would turn this one on and fail the check.
        settings->setValue("notifications/ptt_start/enabled", false);
        settings->sync();
        post("client_preferences", QVariantMap{{"notification_settings", "all"}});
        QCOMPARE(temp->settings()->value("notifications/ptt_start/enabled").toBool(), false);
    }

    void search_results_reach_the_open_dialog_for_its_query()
    {
        auto* dialog = new RecordingSearchDialog(window.get());
        window->channels.active_user_search_dialog = dialog;
        // Trimmed and folded this is "k1abc", so replies for "K1ABC", "K1ABC  " and "k1abc" belong
        // to it, while "k1ab" does not, although the text begins with it.
        dialog->query->setText("  k1AbC ");
        const QVariantList results{QVariantMap{{"callsign", "K1ABC"}}, "not a record"};

        post("user_search_results", QVariantMap{{"query", "K1ABC"}, {"results", results}});
        QVERIFY(dialog->applied.isEmpty());  // hidden

        dialog->show();
        post("user_search_results", QVariantMap{{"query", "k1ab"}, {"results", results}});
        QVERIFY(dialog->applied.isEmpty());  // an older query
        post("user_search_results", QVariantMap{{"query", "K1ABC  "}, {"results", results}});
        QCOMPARE(dialog->applied.size(), 1);
        // The plain text among the results is filtered out, so one record of the two entries
        // arrives.
        QCOMPARE(dialog->applied.first().first, (QVariantList{QVariantMap{{"callsign", "K1ABC"}}}));
        QCOMPARE(dialog->applied.first().second, QString());

        // Results that are not a list arrive as an empty list, and the error text is still passed
        // on.
        post("user_search_results", QVariantMap{{"query", "k1abc"}, {"results", "busy"}, {"error", "Try later"}});
        QCOMPARE(dialog->applied.size(), 2);
        QVERIFY(dialog->applied.last().first.isEmpty());
        QCOMPARE(dialog->applied.last().second, QString("Try later"));

        // A reply may come after the dialog is gone. The window's pointer must then read as null
        // instead of keeping the address of the deleted dialog.
        delete dialog;
        post("user_search_results", QVariantMap{{"query", "k1abc"}, {"results", results}});
        QVERIFY(!window->channels.active_user_search_dialog);
    }
};

TARVEX_TEST_MAIN(PreferenceFriendEventsTest)
#include "tst_preference_friend_events.moc"
