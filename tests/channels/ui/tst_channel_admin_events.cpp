// The dispatcher's channel administration, link, invitation and moderation branches:
// events go through the window's queue; boxes are the fake prompts', wire messages the
// loopback server's (the window's client is logged in to it).
#include "channels/station_list_model.h"
#include "channels/ui/channel_editor_dialog.h"
#include "social/notification_ids.h"
#include "support/test_main.h"
#include "support/ui/channel_window_fixture.h"
#include "support/ui/fake_prompts.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using namespace tarvex;

namespace {
// actions_since() sends this as its own action type and stops reading there. It has to differ from
// the type of any message a test expects, or the list of sent messages would be cut short.
const QString kMarker = QStringLiteral("test_marker");

// Table rows keep type and data together in one map, so an event list fits in a QVariantList
// column; the test body takes the two apart again for post().
QVariantMap server_event(const QString& type, const QVariantMap& data)
{
    return {{"type", type}, {"data", data}};
}

// The target decides which buttons appear, since the window knows the owner of chn_club and
// chn_other but has no entry for chn_far. The id can be set so that two requests open at once can
// be told apart on the wire.
QVariantMap manual_request(const QString& target, const QString& id = "req-7")
{
    return {{"request", QVariantMap{{"request_id", id},
                                    {"source_channel_id", "chn_far"},
                                    {"source_channel_name", "Far Net"},
                                    {"target_channel_id", target},
                                    {"target_channel_name", "Club Net"}}}};
}

// weekday is a QVariant so that a test can pass a number or text that is no weekday. link_id is
// the number 31 here, while the replies carry it as the string "31".
QVariantMap scheduled_request(const QVariant& weekday)
{
    return {{"link", QVariantMap{{"link_id", 31},
                                 {"link_name", "Sunday net"},
                                 {"weekday", weekday},
                                 {"start_time", "18:00"},
                                 {"end_time", "19:00"},
                                 {"timezone_name", "UTC"}}},
            {"source_channel_name", "Far Net"},
            {"target_channel_name", "Club Net"}};
}

// A management dialog that records what the window hands it.
class RecordingManagementDialog : public CreateChannelDialog {
public:
    using CreateChannelDialog::CreateChannelDialog;
    // Requests add up over a whole test and are not reset between steps, so later checks compare
    // against the running total.
    int requests = 0;
    QVariantList states;
    QStringList messages;
    QList<QVariantList> results;

    // The base version is not called: a request is counted and nothing else happens, so this
    // dialog also works in a window that is not logged in.
    void _request_channel_management() override { ++requests; }
    void apply_management_state(const QVariantMap& record) override { states << record; }
    void _show_staff_search_message(const QString& text) override { messages << text; }
    void apply_verified_account_search_results(const QVariantList& records) override
    {
        // Unlike the other overrides this one also runs the base class, so the dialog handles the
        // records as usual before they are noted down.
        CreateChannelDialog::apply_verified_account_search_results(records);
        results << records;
    }
};
}  // namespace

// Each test opens a window with open(), feeds it events with post(), then looks at the scripted
// prompts, the window's own state, the saved settings or the lines that reached the server. The
// window, prompts, wire and settings come from the fixture base and are rebuilt around each test.
class ChannelAdminEventsTest : public QObject, private test::ChannelWindowFixture {
    Q_OBJECT

private:
    QVariantList sent_before_;

    // A window for k1abc that owns chn_club (chn_other is W9OWN's), its client logged in
    // to the fake server.
    void open(bool online = true, Prompts* real_prompts = nullptr)
    {
        // The account id is part of the settings key that stored_notices() reads, so the 42 here
        // and the one there must stay the same. The fake clock gives the fixed time that the
        // transfer test expects.
        make_window(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                    {.fake_clock = true, .prompts = real_prompts});
        // The owner of chn_club is written with spaces around it on purpose: the rows that expect
        // the owner's buttons pass only if the window ignores such padding when it compares
        // callsigns.
        window->server.available_channels = {
            QVariantMap{{"channel_id", "chn_club"}, {"name", "Club Net"}, {"owner_callsign", " k1abc "}},
            QVariantMap{{"channel_id", "chn_other"}, {"name", "Other Net"}, {"owner_callsign", "W9OWN"}}};
        // Logging in is needed just by the tests that read messages back with actions_since(); the
        // rest pass false and check prompts and window state offline.
        if (online) {
            QVERIFY(go_online());
        }
    }

    // The queue is drained before this returns, so a test can check the effects on the next line.
    // A prompt opened by the event runs inside this call, which is why answers must be queued
    // beforehand.
    void post(const QString& type, const QVariant& data)
    {
        window->events->put(ClientEvent{type, data});
        window->_process_network_events();
    }

    // The station actions the server received since `from`, as written, up to a marker
    // this sends (so "nothing sent" is seen, not guessed).
    QStringList actions_since(int from)
    {
        // The marker goes out through the same client after everything the events caused, so once
        // it has arrived, whatever was sent before it has arrived too. The wait accepts any marker
        // already received, so call this once per test.
        window->client->send_station_action(kMarker);
        // On a timeout the returned text matches no expected list, so the caller's comparison
        // fails and shows the reason.
        if (!wire->voice.wait_for([&] { return wire->voice.count(kMarker) > 0; })) {
            return {"no marker"};
        }
        QStringList out;
        const QList<QByteArray> lines = wire->voice.lines();
        // `from` is the number of lines received before the events were posted, which leaves out
        // the login traffic and anything older.
        for (int i = from; i < lines.size(); ++i) {
            const QString type = QJsonDocument::fromJson(lines.at(i)).object().value("type").toString();
            if (type == kMarker) {
                break;
            }
            // Pings and logins belong to the connection and may turn up between the messages under
            // test, so they are left out.
            if (type != "ping" && type != "login") {
                // The raw line is kept, not the parsed object, so the expected strings also pin
                // the order of keys and whether a value is a string, a number or null.
                out << QString::fromUtf8(lines.at(i));
            }
        }
        return out;
    }

    // Joins a prompt into one comparable string, for example "warning|Tarvex|No rights". Options
    // add a fourth part, as in "...|Decline,Approve", so a box without options has three. The
    // informative text, roles and escape index are not included; link_prompt_texts() checks those.
    static QString describe(const test::FakePrompts::Call& call)
    {
        QString text = call.kind + "|" + call.title + "|" + call.text;
        if (!call.options.isEmpty()) {
            text += "|" + call.options.join(",");
        }
        return text;
    }

    // Reads the saved JSON directly from the settings instead of asking the window, so a list
    // changed in memory but not written shows up as a difference. With nothing saved, the result
    // is an empty list.
    QVariantList stored_notices()
    {
        const QString text = temp->settings()->value("channelAdminNotices/42").toString();
        return QJsonDocument::fromJson(text.toUtf8()).array().toVariantList();
    }

private slots:
    // Qt Test runs init() and cleanup() around each data row as well as each plain test function,
    // so no row sees the notices, answers or prompts of another.
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void events_give_boxes_notes_and_messages_data()
    {
        // Each row lists its values in the order of these columns. An empty status means the
        // status bar shows no message, and an empty wire list means the server received no action.
        QTest::addColumn<QVariantList>("events");
        // A text answer picks the button with that label, an empty QVariant stands for Escape, and
        // -1 for a prompt that ended without any button.
        QTest::addColumn<QVariantList>("answers");  // button prompts' scripted answers
        // Works like the button answers, except that an empty QVariant means the list was
        // cancelled; a number picks the entry at that index, counted from zero.
        QTest::addColumn<QVariantList>("choices");  // list choices' scripted answers
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("wire");

        const QString deny = R"({"type":"resolve_manual_channel_link_request","request_id":"req-7","decision":"deny"})";
        // Ends with the separator so that a row can append the buttons it expects: two for a
        // channel the user does not own, four for an owned one.
        const QString manual_text = "button_prompt|Manual Link Request|Far Net would like to link with Club Net.|";
        const QString owner_prompt = manual_text + "Deny,Accept Once,Always Allow,Block...";
        const QString block_choice = "list_choice|Block Link Requests|Block for:|1 hour,24 hours,7 days,30 days,"
                                     "Until I unblock it";

        // The markup in the message has to reach the prompt unchanged; it is neither stripped nor
        // escaped on the way.
        QTest::newRow("admin update boxes its notice")
            << QVariantList{server_event("channel_admin_updated", {{"channel", QVariantMap{{"channel_id", "chn_club"}}},
                                                            {"title", "Renamed"},
                                                            {"message", "Now <b>Club</b>"},
                                                            {"updated_at", "t1"}})}
            << QVariantList{} << QVariantList{} << QStringList{"information|Renamed|Now <b>Club</b>"} << ""
            << QStringList{};
        // With neither title nor message in the event, the window supplies both texts itself.
        QTest::newRow("admin update without texts")
            << QVariantList{server_event("channel_admin_updated", {{"channel", QVariantMap{{"channel_id", "chn_club"}}}})}
            << QVariantList{} << QVariantList{}
            << QStringList{"information|Your channel was updated|A Tarvex administrator updated your channel."} << ""
            << QStringList{};
        // A transfer is kept as a notice instead of opening a box;
        // transfers_keep_the_last_twenty_with_their_time() checks what is stored.
        QTest::newRow("ownership transfer opens no box")
            << QVariantList{server_event("channel_ownership_transferred",
                                  {{"transfer", QVariantMap{{"channel_id", "chn_club"}}}})}
            << QVariantList{} << QVariantList{} << QStringList{} << "" << QStringList{};

        // Escape counts as an answer here: the server is told "deny", so the other side is not
        // left waiting.
        QTest::newRow("non-owner: Deny and Accept Once, Escape denies")
            << QVariantList{server_event("manual_channel_link_request", manual_request("chn_other"))} << QVariantList{QVariant()}
            << QVariantList{} << QStringList{manual_text + "Deny,Accept Once"} << "" << QStringList{deny};
        // A channel missing from available_channels is treated like someone else's, so the
        // standing choices (always allow, block) are not offered for it.
        QTest::newRow("unknown target is not owned")
            << QVariantList{server_event("manual_channel_link_request", manual_request("chn_nowhere"))}
            << QVariantList{"Accept Once"} << QVariantList{} << QStringList{manual_text + "Deny,Accept Once"} << ""
            << QStringList{
                   R"({"type":"resolve_manual_channel_link_request","request_id":"req-7","decision":"accept_once"})"};
        QTest::newRow("owner: always allow")
            << QVariantList{server_event("manual_channel_link_request", manual_request("chn_club"))}
            << QVariantList{"Always Allow"} << QVariantList{} << QStringList{owner_prompt} << ""
            << QStringList{
                   R"({"type":"resolve_manual_channel_link_request","request_id":"req-7","decision":"always_allow"})"};
        // Blocking sends two messages in this order: first the policy for later requests, then the
        // denial of the one at hand. No end time is expressed as the other policy type together
        // with a null duration, not as zero.
        QTest::newRow("block until unblocked: null duration, then deny")
            << QVariantList{server_event("manual_channel_link_request", manual_request("chn_club"))}
            << QVariantList{"Block..."} << QVariantList{"Until I unblock it"}
            << QStringList{owner_prompt, block_choice} << ""
            << QStringList{R"({"type":"block_channel_link_requests","channel_id":"chn_club","linked_channel_id":)"
                           R"("chn_far","policy_type":"block_until_revoked","duration_seconds":null})",
                           deny};
        // Index 2 of the list is "7 days", and 7 * 24 * 3600 = 604800 seconds. A limited block
        // uses the policy type temp_block.
        QTest::newRow("block 7 days")
            << QVariantList{server_event("manual_channel_link_request", manual_request("chn_club"))}
            << QVariantList{"Block..."} << QVariantList{2} << QStringList{owner_prompt, block_choice} << ""
            << QStringList{R"({"type":"block_channel_link_requests","channel_id":"chn_club","linked_channel_id":)"
                           R"("chn_far","policy_type":"temp_block","duration_seconds":604800})",
                           deny};
        // Backing out of the duration list drops the whole answer: neither a block nor a denial
        // goes out, although Block... had been pressed.
        QTest::newRow("block list cancelled sends nothing")
            << QVariantList{server_event("manual_channel_link_request", manual_request("chn_club"))}
            << QVariantList{"Block..."} << QVariantList{QVariant()} << QStringList{owner_prompt, block_choice} << ""
            << QStringList{};
        // Differs from Escape above: a prompt that ended without a button is no decision by the
        // user, so no denial may be sent in their name.
        QTest::newRow("manual prompt ended without a button sends nothing")
            << QVariantList{server_event("manual_channel_link_request", manual_request("chn_club"))} << QVariantList{-1}
            << QVariantList{} << QStringList{owner_prompt} << "" << QStringList{};
        // The request is plain text where a map is expected, so the event is dropped before any
        // prompt opens.
        QTest::newRow("manual request that is not a record")
            << QVariantList{server_event("manual_channel_link_request", {{"request", "req-7"}})} << QVariantList{}
            << QVariantList{} << QStringList{} << "" << QStringList{};

        const QString scheduled = "button_prompt|Scheduled Link Request|Far Net would like to link to Club Net.|"
                                  "Decline,Approve";
        // The numeric link_id 31 from the event must be written to the server as a string.
        QTest::newRow("scheduled approve")
            << QVariantList{server_event("channel_link_request", scheduled_request(6))} << QVariantList{"Approve"}
            << QVariantList{} << QStringList{scheduled} << ""
            << QStringList{R"({"type":"approve_channel_link","link_id":"31"})"};
        // Escape is tied to the first button, Decline, so closing the prompt this way sends a real
        // refusal.
        QTest::newRow("scheduled Escape declines")
            << QVariantList{server_event("channel_link_request", scheduled_request(7))} << QVariantList{QVariant()}
            << QVariantList{} << QStringList{scheduled} << ""
            << QStringList{R"({"type":"decline_channel_link","link_id":"31"})"};
        // Same rule as for manual requests: without a button there is no decision, and the server
        // hears nothing.
        QTest::newRow("scheduled ended without a button sends nothing")
            << QVariantList{server_event("channel_link_request", scheduled_request(0))} << QVariantList{-1} << QVariantList{}
            << QStringList{scheduled} << "" << QStringList{};
        QTest::newRow("scheduled request without a link record")
            << QVariantList{server_event("channel_link_request", {{"link", "x"}})} << QVariantList{} << QVariantList{}
            << QStringList{} << "" << QStringList{};

        // The raw status "active" is shown with a capital letter after the link's name.
        QTest::newRow("link updated active")
            << QVariantList{server_event("channel_link_updated", {{"link", QVariantMap{{"link_name", "Net"}, {"status", "active"}}}})}
            << QVariantList{} << QVariantList{} << QStringList{"information|Scheduled Channel Links|Net: Active"} << ""
            << QStringList{};
        QTest::newRow("link created with defaults")
            << QVariantList{server_event("channel_link_created", {{"link", QVariantMap{}}})} << QVariantList{} << QVariantList{}
            << QStringList{"information|Scheduled Channel Links|Scheduled link: Pending"} << "" << QStringList{};
        // The event carries no message, so the text shown is the window's own for this action.
        QTest::newRow("link disconnect applied")
            << QVariantList{server_event("channel_link_action_applied", {{"action", "channel_link_disconnect"}})}
            << QVariantList{} << QVariantList{} << QStringList{"information|Channel Link|Channels unlinked."} << ""
            << QStringList{};
        // Even a message in the event does not make a box for this action. With the management
        // dialog open it does ask for fresh state, as the_management_dialog_gets_its_events()
        // shows.
        QTest::newRow("other link action applied is silent")
            << QVariantList{server_event("channel_link_action_applied", {{"action", "channel_link_enable"}, {"message", "x"}})}
            << QVariantList{} << QVariantList{} << QStringList{} << "" << QStringList{};

        // Success without a message falls back to a fixed note in the status bar; a failure, in
        // the next row, opens a warning instead.
        QTest::newRow("action ok is a status note")
            << QVariantList{server_event("action_result", {{"ok", true}})} << QVariantList{} << QVariantList{} << QStringList{}
            << "Action completed" << QStringList{};
        QTest::newRow("action failed is a warning")
            << QVariantList{server_event("action_result", {{"ok", false}, {"message", "No rights"}})} << QVariantList{}
            << QVariantList{} << QStringList{"warning|Tarvex|No rights"} << "" << QStringList{};
        QTest::newRow("channel action error")
            << QVariantList{server_event("channel_action_error", {{"action", "update_channel"}, {"message", "Too long"}})}
            << QVariantList{} << QVariantList{} << QStringList{"warning|Tarvex|Too long"} << "" << QStringList{};
        // Search errors belong in the dialog's table. With no dialog there is no place for them,
        // and they must not turn into a warning box as other action errors do.
        QTest::newRow("staff search error without the dialog")
            << QVariantList{server_event("channel_action_error", {{"action", "search_verified_accounts"}, {"message", "x"}})}
            << QVariantList{} << QVariantList{} << QStringList{} << "" << QStringList{};
        QTest::newRow("invitation sent")
            << QVariantList{server_event("channel_invitation_sent", {{"invitation", QVariantMap{{"callsign", "W1XYZ"}}}})}
            << QVariantList{} << QVariantList{} << QStringList{} << "Invitation sent to W1XYZ." << QStringList{};
        // Without a callsign the note says "friend" in its place.
        QTest::newRow("invitation sent without callsign")
            << QVariantList{server_event("channel_invitation_sent", {{"invitation", QVariantMap{}}})} << QVariantList{}
            << QVariantList{} << QStringList{} << "Invitation sent to friend." << QStringList{};
        // Accepting adds the channel to the list but does not join it, and the note says so.
        QTest::newRow("channel invitation accepted")
            << QVariantList{server_event("channel_invitation_resolved",
                                  {{"invitation", QVariantMap{{"invitation_id", 4}, {"status", "accepted"}}}})}
            << QVariantList{} << QVariantList{} << QStringList{} << "Channel added to your channel list. Not connected."
            << QStringList{};
        QTest::newRow("channel invitation declined is silent")
            << QVariantList{server_event("channel_invitation_resolved",
                                  {{"invitation", QVariantMap{{"invitation_id", 4}, {"status", "declined"}}}})}
            << QVariantList{} << QVariantList{} << QStringList{} << "" << QStringList{};
        // The status arrives in capitals and is shown as "Accepted", so the case in the event does
        // not matter for the text.
        QTest::newRow("admin invitation resolved")
            << QVariantList{server_event("channel_admin_invitation_resolved",
                                  {{"invitation", QVariantMap{{"invitation_id", 4}, {"status", "ACCEPTED"},
                                                              {"channel_name", "Club Net"}}}})}
            << QVariantList{} << QVariantList{}
            << QStringList{"information|Channel Admin Invitation|Invitation Accepted for Club Net."} << ""
            << QStringList{};
        // An action the window does not know still shows its message, under the same title as a
        // removal.
        QTest::newRow("moderation: unknown action only boxes")
            << QVariantList{server_event("moderation_notice", {{"action", "warn"}, {"message", "Be nice"}})} << QVariantList{}
            << QVariantList{} << QStringList{"information|Disconnected from channel|Be nice"} << "" << QStringList{};
        // The action is matched whatever its case. No mute box is open here, so the message goes
        // to the status bar and there is nothing to close.
        QTest::newRow("moderation: unmute without a notice is a note")
            << QVariantList{server_event("moderation_notice", {{"action", "Unmute"}, {"message", "You may talk"}})}
            << QVariantList{} << QVariantList{} << QStringList{} << "You may talk" << QStringList{};
    }

    void events_give_boxes_notes_and_messages()
    {
        QFETCH(QVariantList, events);
        QFETCH(QVariantList, answers);
        QFETCH(QVariantList, choices);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        QFETCH(QStringList, wire);
        open();
        // Answers are queued before the first event, since a prompt takes its answer while post()
        // is still running. With several prompts they are used in order.
        for (const QVariant& answer : answers) {
            prompts.button_answers.enqueue(answer);
        }
        for (const QVariant& choice : choices) {
            prompts.choice_answers.enqueue(choice);
        }
        // `this->` is needed because QFETCH made a local `wire`, the expected messages, that hides
        // the fixture's member. The count is taken after the login so that it marks where this
        // row's messages begin.
        const int from = static_cast<int>(this->wire->voice.lines().size());
        for (const QVariant& item : events) {
            post(item.toMap().value("type").toString(), item.toMap().value("data"));
        }
        QStringList shown;
        for (const auto& call : prompts.calls) {
            shown << describe(call);
        }
        QCOMPARE(shown, boxes);
        QCOMPARE(window->statusBar()->currentMessage(), status);
        // Comes last because it sends the marker itself; the prompts and the status bar have been
        // compared by then.
        QCOMPARE(actions_since(from), wire);
    }

    void link_prompt_texts()
    {
        open(false);
        // The text "x" is no weekday, so the line reads "Every Scheduled" instead of naming a day.
        post("channel_link_request", scheduled_request("x"));
        // Both channel names are missing, which leads to the general wording checked below.
        post("manual_channel_link_request", QVariantMap{{"request", QVariantMap{{"request_id", "r"}}}});
        QCOMPARE(prompts.calls.size(), 2);
        const auto& scheduled = prompts.calls.at(0);
        // The informative text is built from blocks set apart by blank lines: link name, then day,
        // times and zone, then the direction. The event gives no direction, so "Two-way" is the
        // default.
        QCOMPARE(scheduled.informative, QString("Sunday net\n\nEvery Scheduled\n18:00 \u2013 19:00\nUTC\n\nTwo-way"));
        // Index 0 is Decline, the refusing button, so Escape can never approve a link.
        QCOMPARE(scheduled.escape_index, 0);
        // The roles run parallel to the options: Decline rejects and Approve accepts.
        QCOMPARE(scheduled.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::RejectRole, QMessageBox::AcceptRole}));
        const auto& manual = prompts.calls.at(1);
        QCOMPARE(manual.text, QString("A channel would like to link with your channel."));
        QCOMPARE(manual.informative, QString("This request expires after 60 seconds if no action is taken."));
        QCOMPARE(manual.escape_index, 0);
    }

    void notices_keep_the_last_twenty()
    {
        open(false);
        // One more than the limit of twenty, with a different time for each so that no notice
        // replaces another. T1 is pushed out and T2 becomes the first.
        for (int i = 1; i <= 21; ++i) {
            post("channel_admin_updated", QVariantMap{{"channel", QVariantMap{{"channel_id", "chn_club"}}},
                                                      {"title", QString("T%1").arg(i)},
                                                      {"updated_at", QString("t%1").arg(i)}});
        }
        QCOMPARE(window->channels.channel_admin_notices.size(), 20);
        QCOMPARE(window->channels.channel_admin_notices.first().toMap().value("title").toString(), QString("T2"));
        // The saved copy must match the list in memory, order included, after each change and not
        // just when the window closes.
        QCOMPARE(stored_notices(), window->channels.channel_admin_notices);

        // The same channel and time replaces the stored notice and moves it last.
        post("channel_admin_updated", QVariantMap{{"channel", QVariantMap{{"channel_id", "chn_club"}}},
                                                  {"title", "again"},
                                                  {"updated_at", "t5"}});
        // A replacement does not count as a new entry: the size stays at twenty and T2 is not
        // pushed out.
        QCOMPARE(window->channels.channel_admin_notices.size(), 20);
        QCOMPARE(window->channels.channel_admin_notices.first().toMap().value("title").toString(), QString("T2"));
        QCOMPARE(window->channels.channel_admin_notices.last().toMap().value("title").toString(), QString("again"));
        // Adds one for each match. Exactly one entry with t5 proves that the old notice was
        // removed and not merely followed by the new one.
        int t5 = 0;
        for (const QVariant& notice : window->channels.channel_admin_notices) {
            t5 += notice.toMap().value("updated_at") == "t5";
        }
        QCOMPARE(t5, 1);

        // Without a time, two notices of one channel replace each other; another channel's stays.
        window->channels.channel_admin_notices.clear();
        // With no time given, the channel id alone tells notices apart. a1 and b1 are stored, then
        // a2 removes a1 and goes to the end, which leaves b1, a2.
        post("channel_admin_updated", QVariantMap{{"channel", QVariantMap{{"channel_id", "chn_a"}}}, {"title", "a1"}});
        post("channel_admin_updated", QVariantMap{{"channel", QVariantMap{{"channel_id", "chn_b"}}}, {"title", "b1"}});
        post("channel_admin_updated", QVariantMap{{"channel", QVariantMap{{"channel_id", "chn_a"}}}, {"title", "a2"}});
        QStringList titles;
        // Reads the saved list, which also shows that the entries cleared from memory above are
        // gone from the settings after the next write.
        for (const QVariant& notice : stored_notices()) {
            titles << notice.toMap().value("title").toString();
        }
        QCOMPARE(titles, QStringList({"b1", "a2"}));
    }

    void transfers_keep_the_last_twenty_with_their_time()
    {
        open(false);
        // Each transfer names another channel, so the entries stay distinct without a time in the
        // event, and the 21st pushes out the first.
        for (int i = 1; i <= 21; ++i) {
            post("channel_ownership_transferred",
                 QVariantMap{{"transfer", QVariantMap{{"channel_id", QString("chn_%1").arg(i)},
                                                      {"channel_name", QString("Net %1").arg(i)}}}});
        }
        QCOMPARE(window->channels.channel_admin_notices.size(), 20);
        QCOMPARE(stored_notices().size(), 20);
        const QVariantMap last = window->channels.channel_admin_notices.last().toMap();
        QCOMPARE(last.value("channel_id").toString(), QString("chn_21"));
        QCOMPARE(last.value("title").toString(), QString("You now own Net 21"));
        // The event has no time, so the window stamps the notice from its clock, here the fake
        // one, and keeps the value as text.
        QCOMPARE(last.value("updated_at").toString(), QString("1700000000.5"));
        QVERIFY(last.value("message").toString().startsWith("You now have final channel-management authority"));

        // An empty map is still a transfer record: it is stored, with a general name in the title.
        post("channel_ownership_transferred", QVariantMap{{"transfer", QVariantMap{}}});
        QCOMPARE(window->channels.channel_admin_notices.last().toMap().value("title").toString(),
                 QString("You now own Tarvex Channel"));
        // Text in place of the map is not a record, unlike the empty map before it.
        post("channel_ownership_transferred", QVariantMap{{"transfer", "chn_x"}});
        QCOMPARE(window->channels.channel_admin_notices.size(), 20);
        QVERIFY(prompts.calls.isEmpty());
    }

    void stored_notices_come_back_in_the_next_window()
    {
        open(false);
        post("channel_admin_updated", QVariantMap{{"channel", QVariantMap{{"channel_id", "chn_club"}}},
                                                  {"title", "Kept"},
                                                  {"updated_at", "t1"}});
        // The first window is destroyed before the second is made, so the notice can come back
        // only through the saved settings.
        window.reset();
        open(false);
        QCOMPARE(window->channels.channel_admin_notices.size(), 1);
        QCOMPARE(window->channels.channel_admin_notices.first().toMap().value("title").toString(), QString("Kept"));
    }

    void invitations_are_kept_once_per_id()
    {
        open(false);
        // The id is a QVariant because the same invitation may arrive with a whole number, digits
        // as text or a floating-point value, and the cases below use all three.
        const auto admin = [](const QVariant& id, const QString& channel) {
            return QVariantMap{{"invitation", QVariantMap{{"invitation_id", id}, {"channel_name", channel}}}};
        };
        post("channel_admin_invitation", admin(12, "Club"));
        post("channel_admin_invitation", admin(13, "Other"));
        // Marks invitation 12 as a notification the user has cleared, so that the next event can
        // show that a renewed invitation brings it back.
        window->social.cleared_notification_ids.insert("channel-admin:12");
        // "12" as text is the same invitation as the number 12: it replaces the old entry and goes
        // to the end, so two remain and not three.
        post("channel_admin_invitation", admin("12", "Club again"));
        QCOMPARE(window->channels.pending_channel_admin_invitations.size(), 2);
        QCOMPARE(window->channels.pending_channel_admin_invitations.last().toMap().value("channel_name").toString(),
                 QString("Club again"));
        QVERIFY(!window->social.cleared_notification_ids.contains("channel-admin:12"));

        // An id that is not a whole number ends the event: nothing changes.
        const QVariantList before = window->channels.pending_channel_admin_invitations;
        post("channel_admin_invitation", admin("x", "Bad"));
        post("channel_admin_invitation_resolved", admin("x", "Bad"));
        post("channel_invitation", admin("x", "Bad"));
        QCOMPARE(window->channels.pending_channel_admin_invitations, before);
        QVERIFY(window->channels.pending_channel_invitations.isEmpty());
        QVERIFY(prompts.calls.isEmpty());

        // 12.0 is a whole number and must be accepted; JSON numbers commonly arrive as doubles.
        // Resolving removes the entry and marks its notification as cleared, the reverse of what a
        // new invitation does.
        post("channel_admin_invitation_resolved", admin(12.0, "Club"));
        QCOMPARE(window->channels.pending_channel_admin_invitations.size(), 1);
        QVERIFY(window->social.cleared_notification_ids.contains("channel-admin:12"));
        // Pins the exact form of the key, which the checks above spell out by hand.
        QCOMPARE(channel_admin_notification_id(12), QString("channel-admin:12"));

        // Channel invitations: replaced by id, removed on resolution; cleared ids untouched.
        post("channel_invitation", QVariantMap{{"invitation", QVariantMap{{"invitation_id", 5}, {"channel_name", "A"}}}});
        post("channel_invitation", QVariantMap{{"invitation", QVariantMap{{"invitation_id", 6}, {"channel_name", "B"}}}});
        post("channel_invitation", QVariantMap{{"invitation", QVariantMap{{"invitation_id", 5}, {"channel_name", "A2"}}}});
        QCOMPARE(window->channels.pending_channel_invitations.size(), 2);
        QCOMPARE(window->channels.pending_channel_invitations.last().toMap().value("channel_name").toString(), QString("A2"));
        // Taken before the resolution to show that channel invitations, unlike admin ones, leave
        // the cleared ids alone.
        const QSet<QString> cleared = window->social.cleared_notification_ids;
        post("channel_invitation_resolved", QVariantMap{{"invitation", QVariantMap{{"invitation_id", 5}}}});
        QCOMPARE(window->channels.pending_channel_invitations.size(), 1);
        QCOMPARE(window->social.cleared_notification_ids, cleared);
    }

    void moderation_mute_and_unmute()
    {
        open(false);
        post("moderation_notice", QVariantMap{{"action", "MUTE"}, {"message", "Muted by staff"}});
        // A QPointer turns null when the box is deleted, so the test can watch the box itself and
        // not just the window's reference to it.
        QPointer<QMessageBox> notice = window->channels.channel_mute_notice;
        QVERIFY(notice);
        // post() has already returned while the box is still showing, so the mute notice does not
        // block the queue, and it does not go through the prompts either.
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QString("Muted by staff"));
        QVERIFY(prompts.calls.isEmpty());

        // Puts the channel in a state other than IDLE first; otherwise the IDLE check after the
        // unmute would prove nothing.
        window->_set_channel_activity_state("RX", window->server.current_channel_id);
        post("moderation_notice", QVariantMap{{"action", "unmute"}, {"message", "Unmuted"}});
        QVERIFY(!window->channels.channel_mute_notice);
        // The window lets go of the box at once, but the box may be deleted later by the event
        // loop, so this check waits for it.
        QTRY_VERIFY(!notice);
        QCOMPARE(window->statusBar()->currentMessage(), QString("Unmuted"));
        QCOMPARE(window->channels._channel_activity_state, QString("IDLE"));
        QVERIFY(prompts.calls.isEmpty());
    }

    void bump_and_remove_leave_the_channel_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariant>("channel_id");
        // Names the channel the user is expected to be out of afterwards, which is not the raw id
        // in the event: the first row pads it with spaces and the second has none.
        QTest::addColumn<QString>("left");

        QTest::newRow("bump of the current channel") << "bump" << QVariant(" chn_club ") << "chn_club";
        // An empty QVariant makes the test leave channel_id out of the event, so the window has to
        // fall back to the current channel. The capitals check that case does not matter.
        QTest::newRow("remove without a channel: the current one") << "REMOVE" << QVariant() << "chn_club";
        QTest::newRow("remove from another channel") << "remove" << QVariant("chn_other") << "chn_other";
    }

    void bump_and_remove_leave_the_channel()
    {
        QFETCH(QString, action);
        QFETCH(QVariant, channel_id);
        QFETCH(QString, left);
        open(false);
        window->server.current_channel_id = "chn_club";
        // The two channels start in different states, one joined and one with a pending join, so
        // each row can show that its channel is cleared and the other is left as it was.
        window->channels.dashboard_joined_channel_ids = {"chn_club"};
        window->channels.dashboard_pending_channel_joins = {"chn_other"};
        window->channels.station_lists_by_channel.insert("chn_other", {"W9OWN"});
        // Fills the list on screen for the current channel. The size check makes sure there is
        // something to empty before the event arrives.
        window->_update_station_lists(QVariantList{"K1ABC", "W2XYZ"}, "chn_club");
        QCOMPARE(window->dashboard_ui.station_list_model->texts().size(), 2);

        QVariantMap data{{"action", action}, {"message", "You were moved out."}};
        if (channel_id.isValid()) {
            data.insert("channel_id", channel_id);
        }
        post("moderation_notice", data);
        QVERIFY(!window->channels.dashboard_joined_channel_ids.contains(left));
        QVERIFY(!window->channels.dashboard_pending_channel_joins.contains(left));
        QVERIFY(window->channels.station_lists_by_channel.value(left).isEmpty());
        // Leaving the current channel empties the visible station list but keeps the pending join
        // of chn_other. Being removed from chn_other must leave the visible list and the joined
        // channel untouched.
        if (left == "chn_club") {
            QVERIFY(window->dashboard_ui.station_list_model->texts().isEmpty());
            QVERIFY(window->channels.dashboard_pending_channel_joins.contains("chn_other"));
        } else {
            QCOMPARE(window->dashboard_ui.station_list_model->texts().size(), 2);
            QVERIFY(window->channels.dashboard_joined_channel_ids.contains("chn_club"));
        }
        QCOMPARE(prompts.calls.size(), 1);
        QCOMPARE(describe(prompts.calls.first()), QString("information|Disconnected from channel|You were moved out."));
    }

    void the_management_dialog_gets_its_events()
    {
        open(false);
        auto* dialog = new RecordingManagementDialog(QString(), window.get(), QVariantMap());
        window->channels.active_channel_management_dialog = dialog;
        // Hidden: nothing reaches it.
        post("channel_management_state", QVariantMap{{"channel_id", "chn_club"}});
        post("manual_channel_link_updated", QVariantMap{});
        QVERIFY(dialog->states.isEmpty());
        QCOMPARE(dialog->requests, 0);

        dialog->show();
        post("channel_management_state", QVariantMap{{"channel_id", "chn_club"}, {"role", "owner"}});
        QCOMPARE(dialog->states.size(), 1);
        QCOMPARE(dialog->states.first().toMap().value("role").toString(), QString("owner"));
        // The content of this event does not matter; its arrival is enough to make the dialog ask
        // for the full state again.
        post("manual_channel_link_updated", QVariantMap{{"anything", 1}});
        post("channel_link_action_applied", QVariantMap{{"action", "channel_link_enable"}});
        // One request for each of the last two events. The state event adds none, since it brings
        // the state with it.
        QCOMPARE(dialog->requests, 2);

        // Staff search: a reply differing only in case and spaces applies, an older one is dropped.
        dialog->staff_callsign_input->setText("  W1aB ");
        // A minute is far longer than the test runs, so the timer stops only if a reply or error
        // stops it. It serves as the sign of whether a reply was accepted.
        dialog->staff_search_timeout->start(60000);
        const QVariantList candidates{QVariantMap{{"name", "W1AB"}}, "not a record"};
        // "w1a" is the search for an earlier, shorter input. Its results must not replace those
        // for what the field says now.
        post("verified_account_search_results", QVariantMap{{"query", "w1a"}, {"results", candidates}});
        QVERIFY(dialog->results.isEmpty());
        // The query fits, but the results are not a list, so the reply is ignored and the search
        // keeps waiting with its timer running.
        post("verified_account_search_results", QVariantMap{{"query", "w1ab"}, {"results", "none"}});
        QVERIFY(dialog->results.isEmpty());
        QVERIFY(dialog->staff_search_timeout->isActive());
        post("verified_account_search_results", QVariantMap{{"query", "W1AB  "}, {"results", candidates}});
        QCOMPARE(dialog->results.size(), 1);
        // The text entry among the candidates is filtered out before the dialog sees the list, so
        // one record is left of two.
        QCOMPARE(dialog->results.first(), (QVariantList{QVariantMap{{"name", "W1AB"}}}));
        QVERIFY(!dialog->staff_search_timeout->isActive());

        // A search error stops the timer and shows in the table, no box.
        dialog->staff_search_timeout->start(60000);
        post("channel_action_error", QVariantMap{{"action", "search_verified_accounts"}, {"message", "Too many"}});
        QCOMPARE(dialog->messages, QStringList{"Too many"});
        QVERIFY(!dialog->staff_search_timeout->isActive());
        QVERIFY(prompts.calls.isEmpty());

        // A failed cancel re-requests the state before the warning.
        int requests_when_boxed = -1;
        // Runs while the box is open, so it notes how many requests had been made by then. Looking
        // after post() could not tell whether the request came before or after the warning.
        prompts.while_open = [&](const test::FakePrompts::Call&) { requests_when_boxed = dialog->requests; };
        post("channel_action_error", QVariantMap{{"action", "cancel_channel_admin_invitation"}, {"message", "Gone"}});
        // Two requests from before plus one for the failed cancel, already made when the warning
        // appears.
        QCOMPARE(requests_when_boxed, 3);
        QCOMPARE(describe(prompts.calls.last()), QString("warning|Tarvex|Gone"));
        post("channel_admin_invitation_resolved", QVariantMap{{"invitation", QVariantMap{{"invitation_id", 1}}}});
        QCOMPARE(dialog->requests, 4);
        // The event has neither a status nor a channel name: the status is left empty, hence the
        // two spaces, and the channel becomes "the channel".
        QCOMPARE(describe(prompts.calls.last()), QString("information|Channel Admin Invitation|Invitation  for the channel."));
    }

    void the_drain_runs_inside_a_link_prompt()
    {
        open();
        const int from = static_cast<int>(wire->voice.lines().size());
        // While the first prompt waits, a second request arrives and is answered, and the
        // management dialog is closed for good.
        auto* dialog = new RecordingManagementDialog(QString(), window.get(), QVariantMap());
        dialog->show();
        window->channels.active_channel_management_dialog = dialog;
        // The callback also runs for the second prompt. Without this flag it would queue and open
        // another one each time.
        bool nested = false;
        prompts.while_open = [&](const test::FakePrompts::Call& call) {
            if (call.kind == "button_prompt" && !nested) {
                nested = true;
                // Deletes the dialog while the outer event is still waiting at its prompt. The
                // window's reference turns null, and both the nested events and the rest of the
                // outer one must cope with that.
                delete window->channels.active_channel_management_dialog.data();
                window->events->put(ClientEvent{"manual_channel_link_request", manual_request("chn_other", "req-8")});
                window->events->put(ClientEvent{"manual_channel_link_updated", QVariantMap{}});
                // Drains the queue from inside a drain that has not finished, as happens when
                // network events keep arriving while a prompt waits.
                window->_process_network_events();
            }
        };
        // The inner prompt takes its answer first, because the callback runs before the outer one
        // takes its own. So Accept Once goes to req-8 and Deny to req-7.
        prompts.button_answers << QVariant("Accept Once") << QVariant("Deny");
        post("manual_channel_link_request", manual_request("chn_club", "req-7"));
        QCOMPARE(prompts.count("button_prompt"), 2);
        // req-8 is on the wire first, and each decision carries the id of its own request, so the
        // nested prompt has not overwritten what the outer one remembered.
        QCOMPARE(actions_since(from),
                 QStringList({R"({"type":"resolve_manual_channel_link_request","request_id":"req-8","decision":"accept_once"})",
                              R"({"type":"resolve_manual_channel_link_request","request_id":"req-7","decision":"deny"})"}));
        QVERIFY(!window->channels.active_channel_management_dialog);
    }

    void a_real_link_prompt_shows_peer_names_as_plain_text()
    {
        QtPrompts real;
        open(true, &real);
        const int from = static_cast<int>(wire->voice.lines().size());
        QString text;
        QString informative;
        bool plain = false;
        // Has to be set up before post(), which blocks in the box's own event loop; the timer
        // fires inside that loop, once the box is open.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            // These are the object names Qt gives the two labels inside a QMessageBox.
            auto* main_label = box->findChild<QLabel*>("qt_msgbox_label");
            auto* info_label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
            QVERIFY(main_label && info_label);
            text = main_label->text();
            informative = info_label->text();
            // The text alone proves little, since text() returns the markup as written either way.
            // The format decides whether "<b>" is shown as characters or turned into bold type.
            plain = main_label->textFormat() == Qt::PlainText && info_label->textFormat() == Qt::PlainText;
            // Closes the box so that post() can return; with a real prompt there is no scripted
            // answer to do it.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QVariantMap request = scheduled_request(1);
        request.insert("source_channel_name", "<b>x</b>");
        // value().toMap() gives a copy, so the changed link has to be put back into the request.
        QVariantMap link = request.value("link").toMap();
        link.insert("link_name", "<b>x</b>");
        request.insert("link", link);
        post("channel_link_request", request);
        QCOMPARE(text, QString("<b>x</b> would like to link to Club Net."));
        QVERIFY(informative.startsWith("<b>x</b>\n"));
        QVERIFY(plain);
        // Escape on the real box gives the same refusal as the scripted Escape in the table, so
        // the escape button is wired up in the real prompt as well.
        QCOMPARE(actions_since(from), QStringList{R"({"type":"decline_channel_link","link_id":"31"})"});
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp and not in
// a header.
TARVEX_TEST_MAIN(ChannelAdminEventsTest)
#include "tst_channel_admin_events.moc"
