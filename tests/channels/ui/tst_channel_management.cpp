// The channel editor's management tabs on a window: the state as lists, the staff
// controls by role, invitations, links, moderation and the friend filter. Wire
// messages are the loopback server's; boxes are the fake prompts'.
#include "channels/ui/channel_editor_dialog.h"
#include "channels/ui/scheduled_link_dialog.h"
#include "support/test_main.h"
#include "support/ui/channel_window_fixture.h"
#include "support/ui/fake_prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace tarvex;

namespace {
// A station action that means nothing to the tests except as a fence. Once the server has seen it,
// what was written before it on the same connection has arrived too, so the tests can count and
// slice lines without sleeping.
const QString kMarker = QStringLiteral("test_marker");

// The owner callsign is padded and in lower case, so ownership has to be found after trimming and
// ignoring case. Of the three scheduled links the empty map still gives a row with default texts,
// while the string is dropped.
const QVariantMap kOwnRow{{"channel_id", "chn_club"},        {"name", "Club Net"},
                          {"owner_callsign", " k1abc "},     {"plan_code", "club_plus"},
                          {"scheduled_links", QVariantList{QVariantMap{{"link_name", "Sunday"}, {"status", "active"}},
                                                           QVariantMap{}, "not a record"}}};
// The signed-in station is an admin here and someone else is the owner, so without a state the
// dialog must work out from the row that the owner controls stay hidden.
const QVariantMap kAdminRow{{"channel_id", "chn_other"}, {"name", "Other Net"}, {"owner_callsign", "W9OWN"},
                            {"admin_callsigns", QStringList{"K1ABC"}}};

// An invalid account id leaves the key out of the record instead of storing an empty value. The
// display name is the callsign in lower case, which is why a staff row reads "K1ABC    k1abc
// Owner".
QVariantMap staff(const QString& callsign, const QString& role, const QVariant& account_id = QVariant())
{
    QVariantMap record{{"callsign", callsign}, {"display_name", callsign.toLower()}, {"role", role}};
    if (account_id.isValid()) {
        record.insert("account_id", account_id);
    }
    return record;
}

// As in staff(), an invalid id means no key at all. N4IN is built that way to show what a cancel
// sends when the invitation has no id.
QVariantMap invitation(const QString& callsign, const QVariant& id)
{
    QVariantMap record{{"callsign", callsign}, {"display_name", "Invitee"}};
    if (id.isValid()) {
        record.insert("invitation_id", id);
    }
    return record;
}

// One state with something in every list.
QVariantMap full_state(const QString& role = "owner")
{
    // chn_club is the target of the active link and of request 6 but the source of request 5, so
    // both directions are covered. chn_d has no name and must be shown by its id. The "junk" entry
    // in the staff list must be skipped.
    return {{"type", "channel_management_state"},
            {"channel_id", "chn_club"},
            {"role", role},
            {"staff", QVariantList{staff("K1ABC", "owner", 42), staff("W2AD", "admin", 77), "junk"}},
            {"pending_admin_invitations", QVariantList{invitation("N3IN", 9), invitation("N4IN", QVariant())}},
            {"moderation_log",
             QVariantList{QVariantMap{{"created_at", "18:00"}, {"actor_callsign", "K1ABC"}, {"action", "mute"},
                                      {"target_callsign", "W5X"}}}},
            {"scheduled_links", QVariantList{QVariantMap{{"link_name", "Sunday"}, {"status", "pending"}}}},
            {"active_manual_links",
             QVariantList{QVariantMap{{"source_channel_id", "chn_far"}, {"source_channel_name", "Far Net"},
                                      {"target_channel_id", "chn_club"}, {"target_channel_name", "Club Net"}}}},
            {"pending_manual_links",
             QVariantList{QVariantMap{{"request_id", 5}, {"source_channel_id", "chn_club"}, {"target_channel_id", "chn_b"},
                                      {"target_channel_name", "Bravo"}},
                          QVariantMap{{"request_id", 6}, {"source_channel_id", "chn_c"}, {"source_channel_name", "Charlie"},
                                      {"target_channel_id", "chn_club"}}}},
            {"manual_link_policies", QVariantList{QVariantMap{{"source_channel_id", "chn_d"}, {"policy_type", "block"}}}}};
}

// Headings and "None" rows are included and the display order is kept, so comparing the result
// checks the layout of a list as well as its records.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

// The first row with the prefix wins, so a prefix has to be unique within its list. Without a
// match the result is -1, which setCurrentRow() takes as no current row.
int row_of(const QListWidget* list, const QString& prefix)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().startsWith(prefix)) {
            return i;
        }
    }
    return -1;
}
}  // namespace

// A test calls open(), builds a dialog with editor(), feeds it states through post() and then
// checks the widgets, the recorded boxes or the lines the server got. QObject has to stay the
// first base class, as moc requires.
class ChannelManagementTest : public QObject, private test::ChannelWindowFixture {
    Q_OBJECT

private:
    // Signs in as k1abc with account 42, the station that full_state() lists as the owner. With
    // online false the window never logs in, but post() still works because it does not use the
    // connection.
    void open(bool online = true)
    {
        make_window(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, {.fake_clock = true});
        window->server.available_channels = {kOwnRow, kAdminRow,
                                             QVariantMap{{"channel_id", "chn_far"}, {"name", "Far Net"}}};
        // The two friends differ where the filter test needs it: only VE3FR has Canada as its
        // country, and it has no status, which the table must show as "Inactive".
        window->channels.approved_friends = {
            QVariantMap{{"name", "W1FR"}, {"display_name", "Ann"}, {"location", "Tucson"}, {"country", "United States"},
                        {"status", "available"}},
            QVariantMap{{"name", "VE3FR"}, {"display_name", "Bo"}, {"country", "Canada"}},
        };
        if (online) {
            // A failing QVERIFY returns from this helper and not from the test that called it. The
            // test is marked as failed but runs on.
            QVERIFY(go_online());
        }
    }

    // The caller owns the dialog, so it is destroyed when the test function returns, before
    // cleanup() runs.
    std::unique_ptr<CreateChannelDialog> editor(const QVariantMap& row = kOwnRow)
    {
        auto dialog = std::make_unique<CreateChannelDialog>(window->signed_in_username, window.get(), row);
        // Widgets on a tab page that is not the current one count as hidden. The staff tab has to
        // be in front for the isVisible() checks on its controls to mean anything.
        dialog->tabs->setCurrentWidget(dialog->staff_tab);
        dialog->show();
        return dialog;
    }

    // Queues the event and handles it at once, so its effect can be checked on the next line. A
    // state reaches a dialog only after that dialog has become the active one, so a test first
    // lets the event loop run or calls _request_channel_management() itself.
    void post(const QString& type, const QVariant& data)
    {
        window->events->put(ClientEvent{type, data});
        window->_process_network_events();
    }

    // What the server has received once every line written so far has arrived (a line
    // still on its way would otherwise count as sent after this).
    int sent_so_far()
    {
        // Markers from earlier calls in the same test are still among the received lines, so the
        // wait is for the count to grow and not just for a marker to be there.
        const int markers = wire->voice.count(kMarker);
        window->client->send_station_action(kMarker);
        if (!wire->voice.wait_for([&] { return wire->voice.count(kMarker) > markers; })) {
            return -1;
        }
        // The marker is part of the count. With three lines received before it the result is 4,
        // the index of the first line that arrives after it, so a slice starting there does not
        // begin with this marker.
        return static_cast<int>(wire->voice.lines().size());
    }

    // The station actions written since `from`, up to a marker this sends.
    QStringList actions_since(int from)
    {
        const int markers = wire->voice.count(kMarker);
        window->client->send_station_action(kMarker);
        if (!wire->voice.wait_for([&] { return wire->voice.count(kMarker) > markers; })) {
            // No test expects this text, so a timeout fails the comparison even where an empty
            // list is expected.
            return {"no marker"};
        }
        QStringList out;
        const QList<QByteArray> lines = wire->voice.lines();
        for (int i = from; i < lines.size(); ++i) {
            const QString type = QJsonDocument::fromJson(lines.at(i)).object().value("type").toString();
            // The marker of sent_so_far() lies before `from`, so the first one met here ends the
            // slice.
            if (type == kMarker) {
                break;
            }
            // Pings and logins belong to the connection and not to the dialog. Left in, they would
            // make the exact comparisons depend on timing.
            if (type != "ping" && type != "login") {
                // The whole line is kept, so comparisons also check the key order and the JSON
                // type of a value: an invitation id goes out as the number 9, an account id as the
                // string "77".
                out << QString::fromUtf8(lines.at(i)).trimmed();
            }
        }
        return out;
    }

    // Making the row current through the list lets the dialog's buttons follow it as they would
    // for a user. If the prefix is not found the check fails and the current row stays as it was.
    void select(QListWidget* list, const QString& prefix)
    {
        const int row = row_of(list, prefix);
        QVERIFY2(row >= 0, qPrintable(prefix));
        list->setCurrentRow(row);
    }

private slots:
    // Qt Test runs init() and cleanup() around each test function and around each row of a
    // data-driven one, so no window, server line or queued answer is carried over between cases.
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void opening_asks_once_the_loop_runs()
    {
        open();
        // The station list is set before the dialog exists. The own callsign is in it to prove
        // that it is left out of the moderation choices.
        window->channels.station_lists_by_channel.insert("chn_club", {"W5X", "k1abc", "N6Y"});
        const int from = sent_so_far();
        auto d = editor();
        // The dialog asks for its state only when the event loop next runs, so right after
        // construction it is not yet the active one and nothing but the row can have filled its
        // lists.
        QVERIFY(!window->channels.active_channel_management_dialog);
        // These two rows come from the channel row, not from a state. Links from the row are
        // joined with a middle dot, those from a state with a dash, so the text shows which source
        // filled the list.
        QCOMPARE(texts(d->scheduled_links_list), QStringList({"Sunday \u00B7 Active", "Scheduled Link \u00B7 Pending"}));
        QVERIFY(d->staff_list->count() == 0 && d->manual_links_list->count() == 0);
        QVERIFY(!d->channel_role);
        // QTRY_COMPARE spins the event loop, which is what lets the deferred request go out.
        QTRY_COMPARE(window->channels.active_channel_management_dialog.data(), d.get());
        QCOMPARE(actions_since(from), QStringList{R"({"type":"get_channel_management","channel_id":"chn_club"})"});
        // Members of the channel less the own station, none chosen.
        QCOMPARE(d->moderation_station_combo->count(), 2);
        QCOMPARE(d->moderation_station_combo->itemText(0), QString("W5X"));
        QCOMPARE(d->moderation_station_combo->itemText(1), QString("N6Y"));
        QCOMPARE(d->moderation_station_combo->currentIndex(), -1);
        QCOMPARE(d->moderation_station_combo->placeholderText(), QString("Select a connected station"));

        // A later dialog takes the reference over; a destroyed one leaves none.
        auto second = editor(kAdminRow);
        QTRY_COMPARE(window->channels.active_channel_management_dialog.data(), second.get());
        second.reset();
        QVERIFY(!window->channels.active_channel_management_dialog);
        // The reference does not fall back to the first dialog, although that one is still open. A
        // state for its own channel therefore leaves its lists empty.
        post("channel_management_state", full_state());
        QVERIFY(d->staff_list->count() == 0);
    }

    void a_state_fills_every_list()
    {
        open(false);
        auto d = editor();
        // Called directly to make this dialog the active one without waiting for the event loop.
        // Offline nothing is sent, but the state posted next finds its way here.
        d->_request_channel_management();
        post("channel_management_state", full_state());
        QCOMPARE(*d->channel_role, QString("owner"));
        // Four rows come from five entries: two staff records, the string skipped, then both
        // invitations. Invitations are placed after the staff.
        QCOMPARE(texts(d->staff_list), QStringList({"K1ABC    k1abc    Owner", "W2AD    w2ad    Admin",
                                                     "N3IN    Invitee    Invitation pending",
                                                     "N4IN    Invitee    Invitation pending"}));
        QCOMPARE(d->staff_list->item(2)->foreground().color(), QColor("#64748B"));
        // The invitation record has no role. The dialog adds "pending" to the data kept on the
        // row, and this is what tells an invitation from an admin.
        QCOMPARE(d->staff_list->item(2)->data(Qt::UserRole).toMap().value("role").toString(), QString("pending"));
        QCOMPARE(texts(d->moderation_log_list), QStringList{"18:00  K1ABC: mute \u2014 W5X"});
        QCOMPARE(texts(d->scheduled_links_list), QStringList{"Sunday \u2014 Pending"});
        // The partner is whichever side is not chn_club: the source for the active link and for
        // request 6, the target for request 5. The side also decides between "Request sent" and
        // "Awaiting response".
        QCOMPARE(texts(d->manual_links_list),
                 QStringList({"ACTIVE LINKS", "Far Net \u2194 Club Net \u2014 Active link to Far Net", "PENDING REQUESTS",
                              "Bravo \u2014 Request sent", "Charlie \u2014 Awaiting response", "ALWAYS ALLOWED / BLOCKED",
                              "chn_d \u2014 Block"}));
        // Headings share the list with the links, so they must not be selectable as if they were
        // links.
        QVERIFY(!(d->manual_links_list->item(0)->flags() & Qt::ItemIsSelectable));
        QVERIFY(d->manual_links_list->item(1)->flags() & Qt::ItemIsSelectable);

        // The same state again: same lists, nothing selected.
        d->staff_list->setCurrentRow(1);
        d->manual_links_list->setCurrentRow(1);
        post("channel_management_state", full_state());
        QCOMPARE(d->staff_list->count(), 4);
        QCOMPARE(d->staff_list->currentRow(), -1);
        QCOMPARE(d->manual_links_list->currentRow(), -1);

        // Empty lists; a state of another channel changes nothing.
        post("channel_management_state", QVariantMap{{"channel_id", "chn_club"}, {"role", "admin"}});
        QVERIFY(d->staff_list->count() == 0 && d->moderation_log_list->count() == 0 &&
                d->scheduled_links_list->count() == 0);
        // Keys absent from the state count as empty lists. The manual links keep their three
        // headings with "None" under each, while the other lists are simply empty.
        QCOMPARE(texts(d->manual_links_list),
                 QStringList({"ACTIVE LINKS", "None", "PENDING REQUESTS", "None", "ALWAYS ALLOWED / BLOCKED", "None"}));
        // Only the channel id differs from a state that would fill the list with four rows and set
        // the role to owner, so the unchanged values below show that the id alone decides.
        QVariantMap other = full_state();
        other.insert("channel_id", "chn_other");
        post("channel_management_state", other);
        QCOMPARE(d->staff_list->count(), 0);
        QCOMPARE(*d->channel_role, QString("admin"));
    }

    void hidden_dialogs_get_nothing()
    {
        open(false);
        auto d = editor();
        d->_request_channel_management();
        // The dialog is still the active one when the state arrives. Being hidden is enough for
        // the state to be dropped, and the role stays unset too.
        d->hide();
        post("channel_management_state", full_state());
        QCOMPARE(d->staff_list->count(), 0);
        QVERIFY(!d->channel_role);
    }

    // Before a state the channel row decides who counts as the owner; after one its role wins,
    // even against the row. "OWNER" checks that case is ignored, and "moderator" that a role other
    // than owner gets no owner controls.
    void staff_controls_by_role_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("role");  // of the state; "-" for none
        QTest::addColumn<bool>("shown");
        QTest::newRow("owner before a state") << kOwnRow << "-" << true;
        QTest::newRow("admin before a state") << kAdminRow << "-" << false;
        QTest::newRow("owner by state") << kAdminRow << "OWNER" << true;
        QTest::newRow("admin by state") << kOwnRow << "admin" << false;
        QTest::newRow("member by state") << kOwnRow << "moderator" << false;
    }

    void staff_controls_by_role()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, role);
        QFETCH(bool, shown);
        open(false);
        auto d = editor(row);
        if (role != "-") {
            d->_request_channel_management();
            QVariantMap state = full_state(role);
            // The state has to carry the id of the channel being edited, or the dialog would
            // ignore it and the row's own role would be tested instead.
            state.insert("channel_id", row.value("channel_id"));
            post("channel_management_state", state);
        }
        QCOMPARE(d->owner_controls_shown(), shown);
        for (QWidget* w : std::initializer_list<QWidget*>{d->staff_callsign_input, d->staff_invite_button,
                                                          d->staff_remove_button, d->staff_transfer_button}) {
            QCOMPARE(w->isVisible(), shown);
        }
        // The candidate table follows the owner controls.
        d->staff_callsign_input->setText("w1");
        // Run directly instead of waiting for the search timer. "w1" matches the friend W1FR, so a
        // hidden table is due to the role and not to an empty result.
        d->_search_verified_accounts();
        QCOMPARE(d->staff_search_table->isVisible(), shown);
    }

    void staff_buttons_follow_the_current_row()
    {
        open(false);
        auto d = editor();
        QVERIFY(!d->staff_remove_button->isEnabled() && !d->staff_transfer_button->isEnabled());
        // With no current row both actions return before asking anything, so even a direct call
        // past the disabled buttons opens no box.
        d->_remove_channel_admin();
        d->_transfer_channel_owner();
        QVERIFY(prompts.calls.isEmpty());
        d->_request_channel_management();
        post("channel_management_state", full_state());
        // The owner's row allows neither removal nor transfer. An admin's row allows both, and an
        // invitation can be cancelled but cannot be made the owner.
        select(d->staff_list, "K1ABC");
        QVERIFY(!d->staff_remove_button->isEnabled() && !d->staff_transfer_button->isEnabled());
        select(d->staff_list, "W2AD");
        QCOMPARE(d->staff_remove_button->text(), QString("Remove Admin"));
        QVERIFY(d->staff_remove_button->isEnabled() && d->staff_transfer_button->isEnabled());
        select(d->staff_list, "N3IN");
        QCOMPARE(d->staff_remove_button->text(), QString("Cancel Invitation"));
        QVERIFY(d->staff_remove_button->isEnabled() && !d->staff_transfer_button->isEnabled());
    }

    void a_cancel_removes_the_asked_row_after_a_reordered_state()
    {
        open();
        auto d = editor();
        QTRY_VERIFY(window->channels.active_channel_management_dialog);
        post("channel_management_state", full_state());
        select(d->staff_list, "N3IN");
        const int from = sent_so_far();
        // While the question is open a state with the invitations the other way round arrives.
        QVariantMap reordered = full_state();
        reordered.insert("pending_admin_invitations", QVariantList{invitation("N4IN", QVariant()), invitation("N3IN", 9)});
        // Stands for events that are handled while a modal box is open. N3IN was asked about in
        // row 2; after the new state N4IN is in row 2 and is also the current row. Reading the row
        // number or the selection after the answer would cancel the wrong invitation.
        prompts.while_open = [&](const test::FakePrompts::Call& call) {
            if (call.kind == "question") {
                post("channel_management_state", reordered);
                d->staff_list->setCurrentRow(row_of(d->staff_list, "N4IN"));
            }
        };
        prompts.question_answers << true;
        d->_remove_channel_admin();
        QCOMPARE(prompts.last("question")->title, QString("Cancel Admin Invitation"));
        QCOMPARE(prompts.last("question")->text, QString("Cancel the pending invitation for N3IN?"));
        // The id 9 belongs to N3IN, the station named in the question, so the record must be taken
        // before the box opens.
        QCOMPARE(actions_since(from),
                 QStringList{R"({"type":"cancel_channel_admin_invitation","channel_id":"chn_club","invitation_id":9})"});
        // The cancelled row goes at once, without a new state from the server, and it is found by
        // its record because its position has changed.
        QCOMPARE(texts(d->staff_list), QStringList({"K1ABC    k1abc    Owner", "W2AD    w2ad    Admin",
                                                     "N4IN    Invitee    Invitation pending"}));
        // The hook would otherwise run for the next questions as well, bring N3IN back and move
        // the current row again.
        prompts.while_open = nullptr;

        // Without an id it goes as 0; an admin removal keeps its row until the next state.
        const int second = sent_so_far();
        select(d->staff_list, "N4IN");
        prompts.question_answers << true;
        d->_remove_channel_admin();
        select(d->staff_list, "W2AD");
        prompts.question_answers << true;
        d->_remove_channel_admin();
        QCOMPARE(prompts.last("question")->text, QString("Remove W2AD as channel admin?"));
        QCOMPARE(actions_since(second),
                 QStringList({R"({"type":"cancel_channel_admin_invitation","channel_id":"chn_club","invitation_id":0})",
                              R"({"type":"remove_channel_admin","channel_id":"chn_club","account_id":"77"})"}));
        // Three rows were left after the first cancel. N4IN is gone as well, but W2AD stays
        // although its removal was sent.
        QCOMPARE(d->staff_list->count(), 2);
        // No: nothing sent.
        const int later = sent_so_far();
        // W2AD is still the current row, and no answer is queued for this question.
        d->_remove_channel_admin();
        QCOMPARE(actions_since(later), QStringList{});
    }

    void offline_warnings()
    {
        open(false);
        auto d = editor();
        d->_request_channel_management();
        post("channel_management_state", full_state());
        select(d->staff_list, "N3IN");
        prompts.question_answers << true;
        d->_remove_channel_admin();
        QCOMPARE(prompts.last("warning")->text, QString("Connect to Tarvex before cancelling the invitation."));
        // The answer was Yes, yet all four rows remain: an invitation leaves the list only when
        // its cancel can be sent.
        QCOMPARE(d->staff_list->count(), 4);

        // Takes the place of running the dialog: it fills in the name as a user would and reports
        // the dialog as accepted.
        prompts.run_dialog = [](QDialog* dialog) {
            auto* link = qobject_cast<AddScheduledLinkDialog*>(dialog);
            link->name_edit->setText("Net night");
            return int(QDialog::Accepted);
        };
        d->_add_scheduled_link();
        QCOMPARE(prompts.last("dialog")->title, QString("Add Scheduled Link"));
        QCOMPARE(prompts.last("warning")->text, QString("Connect to Tarvex before sending a link request."));
        // The one row is the link from the state, which replaced the two from the channel row. The
        // refused request added nothing.
        QCOMPARE(d->scheduled_links_list->count(), 1);
        // Everything else goes unsent without a word.
        const int boxes = static_cast<int>(prompts.calls.size());
        // No station list was set, so the choice is empty. An entry is added by hand so that the
        // call gets past the check for a selected station and is stopped by the missing
        // connection.
        d->moderation_station_combo->addItem("W5X");
        d->moderation_station_combo->setCurrentIndex(0);
        d->_moderate_station("mute");
        d->staff_callsign_input->setText("w1fr");
        d->_add_channel_admin();
        QCOMPARE(prompts.calls.size(), boxes);
    }

    void a_scheduled_link_request_is_listed_when_sent()
    {
        open();
        auto d = editor();
        const int from = sent_so_far();
        prompts.run_dialog = [](QDialog* dialog) {
            qobject_cast<AddScheduledLinkDialog*>(dialog)->name_edit->setText(" Net night ");
            return int(QDialog::Accepted);
        };
        d->_add_scheduled_link();
        // This test does not wait for the opening request, which may fall into the same slice. The
        // lines are therefore filtered by type instead of being compared as a whole.
        const QStringList sent = actions_since(from);
        QCOMPARE(sent.filter("create_channel_link").size(), 1);
        QVERIFY(sent.filter("create_channel_link").first().endsWith(R"(,"source_channel_id":"chn_club"})"));
        // The typed name had blanks around it, which are trimmed. The row is added as soon as the
        // request is sent, without waiting for a state.
        QCOMPARE(texts(d->scheduled_links_list).last(), QString("Net night \u00B7 Pending approval"));
        // Without the hook the dialog is not accepted. The count stays at 3: two links from the
        // channel row and the one just requested.
        prompts.run_dialog = nullptr;
        d->_add_scheduled_link();
        QCOMPARE(d->scheduled_links_list->count(), 3);
    }

    void transfer_box_and_escape()
    {
        open();
        auto d = editor();
        QTRY_VERIFY(window->channels.active_channel_management_dialog);
        post("channel_management_state", full_state());
        select(d->staff_list, "W2AD");
        const int from = sent_so_far();
        prompts.button_answers << QVariant();  // Esc
        d->_transfer_channel_owner();
        const auto* box = prompts.last("button_prompt");
        QCOMPARE(box->title, QString("Transfer Channel Ownership"));
        QCOMPARE(box->text, QString("Transfer Club Net permanently to W2AD?"));
        QCOMPARE(box->options, QStringList({"Transfer Ownership", "Cancel"}));
        QCOMPARE(box->roles, (QList<QMessageBox::ButtonRole>{QMessageBox::DestructiveRole, QMessageBox::RejectRole}));
        // Cancel, at index 1, is both the default and the escape button, so neither Enter nor Esc
        // can hand over the channel by accident.
        QCOMPARE(box->default_index, 1);
        QCOMPARE(box->escape_index, 1);
        // The plan code comes from the channel row, since the state carries none, and is shown as
        // it stands.
        QVERIFY(box->informative.contains("\n\nSubscription: club_plus \u2014 Current\n\n"));
        QVERIFY(box->informative.startsWith("The new owner will receive final authority"));
        QVERIFY(box->informative.endsWith("detailed notice of these privileges and obligations."));
        prompts.button_answers << QVariant("Transfer Ownership");
        d->_transfer_channel_owner();
        // The box was opened twice but one line was sent, so Esc sent nothing.
        QCOMPARE(actions_since(from),
                 QStringList{R"({"type":"transfer_channel_ownership","channel_id":"chn_club","account_id":"77"})"});
    }

    void manual_links_by_kind_and_role_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QVariant>("answer");  // a question's Yes, or a button
        QTest::addColumn<QString>("box");      // title|text|buttons
        QTest::addColumn<QString>("sent");
        // The partner goes out as linked_channel_id whichever side of the link it is on. Here it
        // is the source, chn_far.
        QTest::newRow("active, this channel the target")
            << "owner" << "Far Net" << QVariant(true) << "Unlink My Channel|Unlink my channel from Far Net?|"
            << R"({"type":"channel_link_disconnect","channel_id":"chn_club","linked_channel_id":"chn_far"})";
        QTest::newRow("active, No") << "owner" << "Far Net" << QVariant(false)
                                    << "Unlink My Channel|Unlink my channel from Far Net?|" << "";
        QTest::newRow("outgoing request") << "admin" << "Bravo" << QVariant(true)
                                          << "Cancel Link Request|Cancel this pending link request?|"
                                          << R"({"type":"cancel_manual_channel_link_request","request_id":"5"})";
        QTest::newRow("incoming for the owner")
            << "owner" << "Charlie" << QVariant("Always Allow")
            << "Manual Link Request|Respond to this pending manual link request.|Deny,Accept Once,Always Allow"
            << R"({"type":"resolve_manual_channel_link_request","request_id":"6","decision":"always_allow"})";
        // An admin is not offered "Always Allow", which would leave a lasting permission; that
        // choice, like removing a policy below, is kept for the owner.
        QTest::newRow("incoming for an admin")
            << "admin" << "Charlie" << QVariant("Accept Once")
            << "Manual Link Request|Respond to this pending manual link request.|Deny,Accept Once"
            << R"({"type":"resolve_manual_channel_link_request","request_id":"6","decision":"accept_once"})";
        // Esc on this box is not a way to put off the answer: it sends a deny, unlike Esc on the
        // ownership box, which sends nothing.
        QTest::newRow("incoming, Esc denies")
            << "admin" << "Charlie" << QVariant()
            << "Manual Link Request|Respond to this pending manual link request.|Deny,Accept Once"
            << R"({"type":"resolve_manual_channel_link_request","request_id":"6","decision":"deny"})";
        QTest::newRow("policy for the owner")
            << "owner" << "chn_d" << QVariant(true)
            << "Remove Link Permission|Remove this Always Allow or block permission?|"
            << R"({"type":"revoke_manual_channel_link_policy","channel_id":"chn_club","linked_channel_id":"chn_d"})";
        // A policy row for an admin and a heading must open no box and send nothing, hence the
        // empty box and line.
        QTest::newRow("policy for an admin") << "admin" << "chn_d" << QVariant(true) << "" << "";
        QTest::newRow("heading") << "owner" << "ACTIVE LINKS" << QVariant(true) << "" << "";
    }

    void manual_links_by_kind_and_role()
    {
        QFETCH(QString, role);
        QFETCH(QString, row);
        QFETCH(QVariant, answer);
        QFETCH(QString, sent);
        open();
        auto d = editor();
        QTRY_VERIFY(window->channels.active_channel_management_dialog);
        post("channel_management_state", full_state(role));
        d->manual_links_list->setCurrentRow(row_of(d->manual_links_list, row));
        // A bool answers a yes/no question and anything else a box with named buttons. The invalid
        // variant of the Esc row is not a bool, so it is queued for the buttons.
        if (answer.typeId() == QMetaType::Bool) {
            prompts.question_answers << answer.toBool();
        } else {
            prompts.button_answers << answer;
        }
        // Taken after the dialog has become active, so its opening request lies before this point
        // and cannot show up among the lines compared at the end.
        const int from = sent_so_far();
        d->_manage_selected_manual_link();
        QString box;
        // With no box opened the text stays empty and matches the empty column. A yes/no question
        // records no options, which is why its expected text ends with a bar.
        if (!prompts.calls.isEmpty()) {
            const auto& call = prompts.calls.last();
            box = call.title + "|" + call.text + "|" + call.options.join(",");
        }
        QTEST(box, "box");
        QCOMPARE(actions_since(from), sent.isEmpty() ? QStringList{} : QStringList{sent});
    }

    void moderation_needs_a_station_but_clear_ptt()
    {
        open();
        auto d = editor();
        QTRY_VERIFY(window->channels.active_channel_management_dialog);
        QCOMPARE(d->moderation_station_combo->count(), 0);  // not joined
        const int from = sent_so_far();
        // No station is chosen, so this click gives the message and sends nothing. That is why no
        // mute action is in the expected lines below.
        d->mute_button->click();
        QCOMPARE(prompts.last("information")->text, QString("Select a connected station first."));
        QCOMPARE(prompts.last("information")->title, QString("Tarvex"));
        // Clearing the PTT is for the whole channel, so it goes out without a selection and with
        // an empty callsign.
        d->clear_ptt_button->click();
        window->channels.station_lists_by_channel.insert("chn_club", {"K1ABC", "w5x"});
        // Asking for the state again also refills the station choice from the current list. K1ABC
        // is the own station, which leaves w5x alone, and the request itself shows up among the
        // sent lines.
        d->_request_channel_management();
        QCOMPARE(d->moderation_station_combo->count(), 1);
        d->moderation_station_combo->setCurrentIndex(0);
        d->bump_button->click();
        d->unmute_button->click();
        QCOMPARE(actions_since(from),
                 QStringList({R"({"type":"channel_moderate_station","channel_id":"chn_club","callsign":"","action":"clear_ptt"})",
                              R"({"type":"get_channel_management","channel_id":"chn_club"})",
                              R"({"type":"channel_moderate_station","channel_id":"chn_club","callsign":"w5x","action":"bump"})",
                              R"({"type":"channel_moderate_station","channel_id":"chn_club","callsign":"w5x","action":"unmute"})"}));
    }

    void friend_filter_and_invites()
    {
        open();
        auto d = editor();
        QTRY_VERIFY(window->channels.active_channel_management_dialog);
        post("channel_management_state", full_state());
        // At the end of the state every friend is listed.
        QVERIFY(d->staff_search_table->isVisible());
        QCOMPARE(d->staff_search_table->rowCount(), 2);
        QCOMPARE(d->staff_search_table->item(0, 0)->text(), QString("W1FR"));
        QCOMPARE(d->staff_search_table->item(1, 3)->text(), QString("Inactive"));

        QCOMPARE(d->staff_search_timeout->interval(), 250);
        // Each key changes the text and the filter waits for the 250 ms timer, so both rows are
        // still there right after typing. Once it fires, "canada" matches the country of VE3FR.
        QTest::keyClicks(d->staff_callsign_input, "canada");
        QVERIFY(d->staff_search_timeout->isActive());
        QCOMPARE(d->staff_search_table->rowCount(), 2);
        QTRY_COMPARE(d->staff_search_table->rowCount(), 1);
        QCOMPARE(d->staff_search_table->item(0, 0)->text(), QString("VE3FR"));

        // A click puts the callsign in the field without filtering again; a double click invites.
        d->_select_staff_search_result(0);
        QCOMPARE(d->staff_callsign_input->text(), QString("VE3FR"));
        // Filling the field from the table must not start the timer, or the table would be
        // filtered down to the row just clicked.
        QVERIFY(!d->staff_search_timeout->isActive());
        const int from = sent_so_far();
        d->_add_channel_admin();
        // A sent invitation clears the field and hides the table. The change of text starts the
        // timer again, so the table comes back shortly after with every friend.
        QVERIFY(d->staff_callsign_input->text().isEmpty());
        QVERIFY(!d->staff_search_table->isVisible());
        QTRY_VERIFY(d->staff_search_table->isVisible());  // the cleared field filters again
        QCOMPARE(d->staff_search_table->rowCount(), 2);

        // No friend matches, so the table holds a single message row spanning its four columns.
        // Clicking it must leave the typed text alone, blanks included.
        d->staff_callsign_input->setText(" zz9xy ");
        d->_search_verified_accounts();
        QCOMPARE(d->staff_search_table->rowCount(), 1);
        QCOMPARE(d->staff_search_table->item(0, 0)->text(), QString("No matching friends."));
        QCOMPARE(d->staff_search_table->columnSpan(0, 0), 4);
        QVERIFY(!(d->staff_search_table->item(0, 0)->flags() & Qt::ItemIsSelectable));
        d->_select_staff_search_result(0);
        QCOMPARE(d->staff_callsign_input->text(), QString(" zz9xy "));
        // A callsign that is not among the friends can still be invited. It is sent trimmed and in
        // upper case, so " zz9xy " goes out as "ZZ9XY".
        d->staff_invite_button->click();
        d->_add_channel_admin();  // empty now: nothing
        QCOMPARE(actions_since(from),
                 QStringList({R"({"type":"add_channel_admin","channel_id":"chn_club","callsign":"VE3FR"})",
                              R"({"type":"add_channel_admin","channel_id":"chn_club","callsign":"ZZ9XY"})"}));
    }

    void permissions_and_ptt_switches()
    {
        open(false);
        auto d = editor();
        d->staff_info_button->click();
        QCOMPARE(prompts.last("information")->title, QString("Channel Staff Permissions"));
        QVERIFY(prompts.last("information")->text.startsWith("Owner\n\u2022 Edit channel settings and profile\n"));
        QVERIFY(prompts.last("information")->text.endsWith("\n\nAdministrators\n\u2022 Moderate regular users\n"
                                                           "\u2022 Clear held PTT and review moderation history\n"
                                                           "\u2022 Cannot manage the owner or other administrators"));
        // The boxes for single roles depend on the main switch and stay disabled until it is
        // checked.
        QVERIFY(!d->ptt_override_owner_box->isEnabled());
        d->ptt_override_enabled_box->setChecked(true);
        QVERIFY(d->ptt_override_owner_box->isEnabled() && d->ptt_override_users_box->isEnabled());

        QVariantMap row = kAdminRow;
        row.insert("ptt_override_enabled", true);
        row.insert("ptt_override_admins", true);
        auto admin = editor(row);
        // For an admin the whole tab is disabled but still shows the values of the row. The admins
        // box stays disabled although the main switch is on, because a widget inside a disabled
        // parent is disabled too.
        QVERIFY(!admin->ptt_tab->isEnabled());
        QVERIFY(admin->ptt_override_enabled_box->isChecked() && admin->ptt_override_admins_box->isChecked());
        QVERIFY(!admin->ptt_override_admins_box->isEnabled());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc file has to be included here, after
// the class definition.
TARVEX_TEST_MAIN(ChannelManagementTest)
#include "tst_channel_management.moc"
