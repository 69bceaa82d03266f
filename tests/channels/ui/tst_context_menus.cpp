// The console's right-click menus on a real window: which rows open one, what each
// action sends to the loopback server (raw lines where the form matters), the boxes,
// the offline warnings, the local mute and its settings key, and actions that run
// after the lists were refilled under an open menu or box.

#include "channels/channel_settings.h"
#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "session/constants.h"
#include "support/test_main.h"
#include "support/ui/test_window_services.h"
#include "support/ui/voice_window.h"
#include "support/ui/chat_driver.h"

#include <QAction>
#include <QJsonDocument>
#include <QListView>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
// K1ABC owns this channel, and most tests open their console on it. The expected raw lines spell
// out "chn_net" literally, so changing this value means changing those strings too.
const QString NET = QStringLiteral("chn_net");

// The order is part of the fixture: tests pick entries by position, with 2 for Net, 3 for Other
// and 4 for Helped, and the choice lists follow the same order. New channels belong at the end.
// Net alone has a channel_number, which is why the twins show an empty ID in the administrator
// choice. Helped names its administrator in lower case, so finding it among K1ABC's channels
// depends on a match that ignores case.
QVariantList channel_fixture()
{
    return {
        QVariantMap{{"channel_id", WORLDWIDE_CHANNEL_ID}, {"name", "Worldwide Channel"}},
        QVariantMap{{"channel_id", AUDIO_TEST_CHANNEL_ID}, {"name", "Audio Test"}},
        QVariantMap{{"channel_id", NET}, {"name", "Net"}, {"owner_callsign", "K1ABC"}, {"channel_number", 7}},
        QVariantMap{{"channel_id", "chn_other"}, {"name", "Other"}, {"owner_callsign", "W1AW"}},
        QVariantMap{{"channel_id", "chn_admin"},
                    {"name", "Helped"},
                    {"owner_callsign", "W1AW"},
                    {"admin_callsigns", QVariantList{"k1abc"}}},
        QVariantMap{{"channel_id", "chn_twin1"}, {"name", "Twin"}, {"owner_callsign", "K1ABC"}},
        QVariantMap{{"channel_id", "chn_twin2"}, {"name", "Twin"}, {"owner_callsign", "K1ABC"}},
    };
}

// Flattens a menu to its texts, with "-" for a separator, so that one comparison covers wording,
// order and grouping. Disabled entries look the same as enabled ones here; trigger() is what tells
// them apart. A null menu gives an empty list, which fails any comparison with expected entries.
QStringList texts(const QMenu* menu)
{
    QStringList out;
    if (!menu) {
        return out;
    }
    for (const QAction* action : menu->actions()) {
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return out;
}

// Runs the first enabled action with exactly this text. False can mean no menu, no such entry or a
// disabled entry. True means that the action ran, not that anything was sent: a declined question
// still gives true. The handler runs inside this call, so answers for its boxes must be queued
// beforehand.
bool trigger(QMenu* menu, const QString& text)
{
    if (!menu) {
        return false;
    }
    for (QAction* action : menu->actions()) {
        if (action->text() == text && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// The console with the channel fixture, shown so the table has rows under points.
struct Console {
    // State is filled in first and the tables are populated last, because the rows come from that
    // state. A test that changes the lists directly afterwards has to refresh whatever it wants to
    // see on screen.
    explicit Console(bool online = true, const std::function<void(QSettings&)>& before = {}) : v(before)
    {
        TarvexWindow& w = *v.window;
        w.resize(1400, 1000);
        w.show();
        w.server.available_channels = channel_fixture();
        // Helped is left off the Dashboard so that Add to Dashboard has a visible change to make.
        w.channels.dashboard_channel_ids = {NET, "chn_other"};
        w.channels.approved_friends = {QVariantMap{{"name", "W1AW"}, {"display_name", "Walt"}},
                                     QVariantMap{{"name", "n0dn"}}};
        // The request id is a number here, but the answer to it goes out as the string "5".
        w.channels.pending_friend_requests = {QVariantMap{{"name", "KC1X"}, {"request_id", 5}}};
        if (online) {
            v.go_online(NET);
        } else {
            // Offline, the console still has a current channel. A warning in those tests therefore
            // comes from the absent connection and not from a missing channel.
            w.server.current_channel_id = NET;
        }
        w._populate_phase1_dashboard_tables();
    }

    // The reference dies with the window: after v.window.reset(), neither it nor pointers taken
    // through it may be used.
    TarvexWindow& w() { return *v.window; }

    // The point of a table row on `tab` whose channel id (or friend name) is `key`.
    QPoint row_point(const QString& tab, const QString& key)
    {
        // The tab is switched before the rows are read, because the visible list belongs to the
        // tab being shown. The console stays on that tab afterwards.
        w()._set_dashboard_tab(tab);
        const QVariantList& rows = w().channels._dashboard_visible_channels;
        for (int row = 0; row < rows.size(); ++row) {
            const QVariantMap record = rows.at(row).toMap();
            // The first match wins, by id or by name. Section headers have no id to ask for, so
            // "#0" addresses a row by number: mid(1) leaves "0", which matches row 0.
            if (record.value("channel_id").toString() == key || record.value("name").toString() == key
                || (key.startsWith("#") && row == key.mid(1).toInt())) {
                // The record's position in the visible list is used as the model row, so the two
                // must stay parallel. The centre is in viewport coordinates, which is what the
                // menu methods are given.
                return w().dashboard_ui.dashboard_channels_table->visualRect(
                    w().dashboard_ui.channel_table_model->index(row, 1)).center();
            }
        }
        // A key without a row yields QPoint(0, 0), which is still a position in the viewport, so
        // callers should pass a key that the tab really shows.
        return {};
    }

    // Builds the menu without opening it, so no event loop blocks the test. The window is the Qt
    // parent, but the unique_ptr deletes the menu earlier, and a QObject leaves its parent when
    // destroyed. In a nested call such as trigger(channel_menu(...).get(), ...) the temporary
    // lives until the whole expression ends, so the pointer holds while the action runs.
    std::unique_ptr<QMenu> channel_menu(const QString& tab, const QString& key)
    {
        const QPoint point = row_point(tab, key);
        return std::unique_ptr<QMenu>(tab == TAB_FRIENDS ? w()._friend_context_menu(point, &w())
                                                         : w()._dashboard_channels_context_menu(point, &w()));
    }

    // The raw line the server received last of this type.
    QByteArray raw(const QString& type)
    {
        // Called for its effect, with the result dropped, before the recorded lines are read. The
        // moderation test does the same.
        v.sent();
        QByteArray found;
        // The loop does not stop at a match, so a later line of the same type replaces an earlier
        // one. Trimming removes the line ending and lets tests compare bare JSON, key order
        // included. If nothing of this type was sent, the result is empty.
        for (const QByteArray& line : v.wire.voice.lines()) {
            if (QJsonDocument::fromJson(line).object().value("type").toString() == type) {
                found = line.trimmed();
            }
        }
        return found;
    }

    // Holds the window together with the fake prompts, settings and wire that the tests reach as
    // c.v, so they share the console's lifetime.
    VoiceWindow v;
};

// Builds the station update for Net, the same channel that callers pass as the second argument of
// _update_station_lists. Profiles are keyed by callsign, and a station without one is still
// listed.
QVariantMap station_list(const QStringList& stations, const QVariantMap& profiles = {})
{
    return {{"channel_id", NET}, {"stations", stations}, {"profiles", profiles}};
}
}  // namespace

// Qt Test runs each private slot as a test, except that linked_channel_menu_lines_data feeds rows
// to the slot it is named after. The usual pattern is to build a fresh Console, queue box answers,
// trigger an entry by its text, then compare the recorded prompts, the local state and the line on
// the wire. No state passes from one test to another.
class TestContextMenus : public QObject {
    Q_OBJECT

private slots:
    // The null results are paired with a friend row that does give a menu, which shows that the
    // points used really hit the table. The last call returns nothing to compare, so it passes by
    // simply coming back.
    void rows_without_a_menu()
    {
        Console c;
        TarvexWindow& w = c.w();
        QTableView* table = w.dashboard_ui.dashboard_channels_table;
        // Three pixels above the lower edge of the viewport. The CHANNELS view has just two
        // channels on it, so this point lies below the last row.
        const QPoint below(5, table->viewport()->height() - 3);
        w._set_dashboard_tab(TAB_CHANNEL);
        QVERIFY(!std::unique_ptr<QMenu>(w._dashboard_channels_context_menu(below, &w)));
        // The first row of the CHANNELS tab is its "owned" section header.
        QVERIFY(!c.channel_menu(TAB_MY_CHANNELS, "#0"));
        // KC1X is a pending request and not yet a friend, so the friend menu does not apply to it.
        QVERIFY(!c.channel_menu(TAB_FRIENDS, "KC1X"));
        QVERIFY(c.channel_menu(TAB_FRIENDS, "W1AW"));
        // Padding and lower case must not hide that this is the user's own station, which gets no
        // menu.
        QVERIFY(!std::unique_ptr<QMenu>(w._station_context_menu(" k1abc ", &w)));
        QVERIFY(!std::unique_ptr<QMenu>(w._station_context_menu("", &w)));
        // Empty space in the Online Users list: no menu is run.
        w._show_station_list_context_menu(w.dashboard_ui.dashboard_station_list, QPoint(3, 3));
    }

    // Compares menus by tab, ownership, role and friend list. Entries that do not apply are left
    // out here, whereas the friend menu keeps its administrator entry and disables it.
    void channel_menu_entries_on_the_window()
    {
        Console c;
        TarvexWindow& w = c.w();
        // Net is already on the Dashboard, yet Add to Dashboard is still offered on this tab.
        // Invite and Manage appear because K1ABC owns the channel.
        QCOMPARE(texts(c.channel_menu(TAB_MY_CHANNELS, NET).get()),
                 QStringList({"Add to Dashboard", "-", "Add to Favorites", "Invite Friends to Channel...", "-",
                              "Link My Channel...", "Manage Channel"}));
        // W1AW owns this one, so both Invite and Manage are missing, and the Dashboard tab offers
        // removal instead of adding.
        QCOMPARE(texts(c.channel_menu(TAB_CHANNEL, "chn_other").get()),
                 QStringList({"Add to Favorites", "Remove from List", "-", "Link My Channel..."}));
        w.identity.active_station_role = "link";
        QVERIFY(!texts(c.channel_menu(TAB_MY_CHANNELS, "chn_admin").get()).contains("Manage Channel"));
        // The role goes back to "user" so that the empty friend list is the sole reason for the
        // missing invitation in the next check.
        w.identity.active_station_role = "user";
        w.channels.approved_friends.clear();
        QVERIFY(!texts(c.channel_menu(TAB_MY_CHANNELS, NET).get()).contains("Invite Friends to Channel..."));
    }

    void channel_menu_actions()
    {
        Console c;
        TarvexWindow& w = c.w();
        // Index 1 picks the second friend. A handler that ignored the answer and used the default,
        // index 0, would invite W1AW and fail the line comparison below.
        c.v.prompts.choice_answers.enqueue(1);
        QVERIFY(trigger(c.channel_menu(TAB_CHANNEL, NET).get(), "Invite Friends to Channel..."));
        const test::FakePrompts::Call* choice = c.v.prompts.last("list_choice");
        QCOMPARE(choice->title, QString("Invite Friend to Channel"));
        QCOMPARE(choice->text, QString("Choose a friend to invite to Net:"));
        QCOMPARE(choice->options, QStringList({"W1AW \u00B7 Walt", "N0DN"}));
        QCOMPARE(choice->default_index, 0);
        // The callsign is sent in upper case although the fixture stores "n0dn", and the display
        // form with the dot never reaches the wire.
        QCOMPARE(c.raw("invite_friend_to_channel"),
                 QByteArray(R"({"type":"invite_friend_to_channel","channel_id":"chn_net","callsign":"N0DN"})"));
        QCOMPARE(w.statusBar()->currentMessage(), QString("Invitation sent to N0DN."));

        QVERIFY(trigger(c.channel_menu(TAB_CHANNEL, "chn_other").get(), "Add to Favorites"));
        QVERIFY(w.channels.favorite_channel_ids.contains("chn_other"));
        // Removal touches two sets: the id is remembered as removed and also taken off the
        // Dashboard. Both are checked because they have to agree.
        QVERIFY(trigger(c.channel_menu(TAB_CHANNEL, "chn_other").get(), "Remove from List"));
        QVERIFY(w.channels.removed_channel_ids.contains("chn_other"));
        QVERIFY(!w.channels.dashboard_channel_ids.contains("chn_other"));

        // Makes sure the channel is not there yet; otherwise the check after the action would
        // prove nothing.
        QVERIFY(!w.channels.dashboard_channel_ids.contains("chn_admin"));
        QVERIFY(trigger(c.channel_menu(TAB_MY_CHANNELS, "chn_admin").get(), "Add to Dashboard"));
        QVERIFY(w.channels.dashboard_channel_ids.contains("chn_admin"));
        // The menu was opened on My Channels, so this shows that adding a channel also switches
        // the console to the Dashboard list.
        QCOMPARE(w.channels.dashboard_active_tab, TAB_CHANNEL);
        QCOMPARE(w.statusBar()->currentMessage(), QString("Helped added to Dashboard."));
    }

    // Unlike the friend actions, an invitation without a connection fails silently: no warning,
    // and no status text claiming that it was sent.
    void invitation_offline_shows_nothing()
    {
        Console c(false);
        c.v.prompts.choice_answers.enqueue(0);
        QVERIFY(trigger(c.channel_menu(TAB_CHANNEL, NET).get(), "Invite Friends to Channel..."));
        QCOMPARE(c.w().statusBar()->currentMessage(), QString());
        QCOMPARE(c.v.prompts.count("warning"), 0);
    }

    void friend_menu_actions()
    {
        Console c;
        // The same menu object serves both actions below, so its entries must stay usable after
        // one of them has run.
        auto menu = c.channel_menu(TAB_FRIENDS, "W1AW");
        QCOMPARE(texts(menu.get()), QStringList({"Invite as Administrator of My Channel", "Delete Friend"}));
        c.v.prompts.choice_answers.enqueue(0);
        // The first yes confirms the administrator invitation, the second the deletion.
        c.v.prompts.question_answers.enqueue(true); c.v.prompts.question_answers.enqueue(true);
        QVERIFY(trigger(menu.get(), "Invite as Administrator of My Channel"));
        const test::FakePrompts::Call* choice = c.v.prompts.last("list_choice");
        QCOMPARE(choice->title, QString("Invite Channel Administrator"));
        QCOMPARE(choice->text, QString("Choose which channel W1AW may administer:"));
        // Owned channels only: administered ones do not count.
        QCOMPARE(choice->options, QStringList({"Net \u00B7 ID: 7", "Twin \u00B7 ID: ", "Twin \u00B7 ID: "}));
        const test::FakePrompts::Call* confirm = c.v.prompts.last("question");
        QCOMPARE(confirm->title, QString("Confirm Administrator Invitation"));
        QCOMPARE(confirm->text, QString("Invite W1AW to become an administrator of Net?\n\nThey must accept before "
                                        "receiving administrator access."));
        QCOMPARE(c.raw("add_channel_admin"),
                 QByteArray(R"({"type":"add_channel_admin","channel_id":"chn_net","callsign":"W1AW"})"));

        QVERIFY(trigger(menu.get(), "Delete Friend"));
        QCOMPARE(c.v.prompts.last("question")->text,
                 QString("Delete W1AW from your friends?\n\nYou will need to send a new friend request to add them again."));
        QCOMPARE(c.raw("friend_remove"), QByteArray(R"({"type":"friend_remove","callsign":"W1AW"})"));
        // Both friends are still listed: deleting sends the request and does not touch the local
        // list itself.
        QCOMPARE(c.w().channels.approved_friends.size(), 2);

        // Without an owned channel the entry is there but off.
        c.w().server.available_channels = {channel_fixture().at(4)};
        // Entry 4 is Helped, which K1ABC administers but does not own. The entry is disabled, so
        // trigger() passes over it and returns false.
        QVERIFY(!trigger(c.channel_menu(TAB_FRIENDS, "W1AW").get(), "Invite as Administrator of My Channel"));
    }

    void offline_warnings_change_nothing()
    {
        Console c(false);
        TarvexWindow& w = c.w();
        // Agreement is queued up front, so a declined box cannot be the reason why nothing
        // changes.
        c.v.prompts.question_answers.enqueue(true); c.v.prompts.question_answers.enqueue(true); c.v.prompts.question_answers.enqueue(true);
        c.v.prompts.choice_answers.enqueue(0);
        QVERIFY(trigger(c.channel_menu(TAB_FRIENDS, "W1AW").get(), "Invite as Administrator of My Channel"));
        QCOMPARE(c.v.prompts.last("warning")->title, APP_NAME);
        QCOMPARE(c.v.prompts.last("warning")->text, QString("Connect to Tarvex before sending an admin invitation."));
        QVERIFY(trigger(c.channel_menu(TAB_FRIENDS, "W1AW").get(), "Delete Friend"));
        QCOMPARE(c.v.prompts.last("warning")->title, QString("Delete Friend"));
        QCOMPARE(c.v.prompts.last("warning")->text, QString("Connect to Tarvex before deleting a friend."));
        w._resolve_friend_request("5", true);
        QCOMPARE(c.v.prompts.last("warning")->title, QString("Friend request"));
        QCOMPARE(c.v.prompts.last("warning")->text, QString("Connect to update this request."));
        // Add Friend is quiet when offline. It must not record a sent request, or the station's
        // menu would claim one that the server never got.
        QVERIFY(trigger(std::unique_ptr<QMenu>(w._station_context_menu("N0XYZ", &w)).get(), "Add Friend"));
        QVERIFY(w.channels.sent_friend_requests.isEmpty());
        // The three are the administrator invitation, the deletion and the request answer; Add
        // Friend adds no fourth.
        QCOMPARE(c.v.prompts.count("warning"), 3);
        QCOMPARE(w.channels.approved_friends.size(), 2);
    }

    // Calls the resolver directly, with no menu or box involved. The id keeps the string form it
    // was passed in, so the line carries "5" in quotes.
    void friend_request_answers()
    {
        Console c;
        c.w()._resolve_friend_request("5", false);
        QCOMPARE(c.raw("friend_response"), QByteArray(R"({"type":"friend_response","request_id":"5","accepted":false})"));
    }

    // Covers two groups of entries that look alike but send different lines. The "This Channel"
    // entries send channel_moderate_station with the channel id; the other two send
    // moderate_station without one.
    void station_menu_sends_moderation_lines()
    {
        Console c;
        TarvexWindow& w = c.w();
        w.server.network_role = "moderator";
        // Besides the user's own station there is a plain one, one with transmit muted and one
        // administrator, so the entries that depend on the target can be seen both ways.
        w._update_station_lists(station_list({"K1ABC", "N0XYZ", "KB1MUTE", "KA1ADM"},
                                             {{"KB1MUTE", QVariantMap{{"transmit_muted", true}}},
                                              {"KA1ADM", QVariantMap{{"channel_role", "Admin"}}}}),
                                NET);
        // Builds a new menu on each call, so every check starts from the current station data and
        // not from an earlier menu.
        const auto menu = [&](const QString& callsign) {
            return std::unique_ptr<QMenu>(w._station_context_menu(callsign, &w));
        };
        QCOMPARE(texts(menu("n0xyz").get()),
                 QStringList({"Send Private Chat", "Add Friend", "Mute audio from this user", "-",
                              "Request to Be My Channel Administrator", "-", "Mute TX in This Channel",
                              "Remove from This Channel", "-", "Mute transmission access", "Remove from channel"}));
        // The target's role comes from its profile: an admin cannot be asked again.
        QVERIFY(!texts(menu("KA1ADM").get()).contains("Request to Be My Channel Administrator"));
        // Being an administrator removes the invitation entry but does not protect the station
        // from the channel owner.
        QVERIFY(texts(menu("KA1ADM").get()).contains("Mute TX in This Channel"));
        QVERIFY(trigger(menu("N0XYZ").get(), "Mute TX in This Channel"));
        // KB1MUTE's profile says it is transmit muted, so both groups offer the opposite action,
        // and both send "unmute".
        QVERIFY(trigger(menu("KB1MUTE").get(), "Unmute TX in This Channel"));
        QVERIFY(trigger(menu("N0XYZ").get(), "Remove from This Channel"));
        QVERIFY(trigger(menu("KB1MUTE").get(), "Restore transmission access"));
        // One answer for each of the next three questions: the first removal is declined, the
        // second is confirmed, and the last yes goes to the administrator request.
        c.v.prompts.question_answers.enqueue(false); c.v.prompts.question_answers.enqueue(true); c.v.prompts.question_answers.enqueue(true);
        QVERIFY(trigger(menu("N0XYZ").get(), "Remove from channel"));
        QVERIFY(trigger(menu("N0XYZ").get(), "Remove from channel"));
        QCOMPARE(c.v.prompts.last("question")->title, QString("Remove station"));
        QCOMPARE(c.v.prompts.last("question")->text, QString("Remove N0XYZ from the current channel?"));
        QVERIFY(trigger(menu("N0XYZ").get(), "Request to Be My Channel Administrator"));
        QCOMPARE(c.v.prompts.last("question")->text, QString("Ask N0XYZ to become an administrator for this channel?"));

        QStringList lines;
        c.v.sent();
        for (const QByteArray& line : c.v.wire.voice.lines()) {
            const QString type = QJsonDocument::fromJson(line).object().value("type").toString();
            // The substring matches both channel_moderate_station and moderate_station, so neither
            // form can slip past the list.
            if (type.contains("moderate") || type == "add_channel_admin") {
                lines << QString::fromUtf8(line.trimmed());
            }
        }
        // The whole list is compared, so extra lines and a wrong order fail too. Removal was
        // triggered twice, but the declined one must send nothing, which leaves a single "remove".
        // The channel entry for removal uses the action "bump" instead.
        QCOMPARE(lines,
                 QStringList({R"({"type":"channel_moderate_station","channel_id":"chn_net","callsign":"N0XYZ","action":"mute"})",
                              R"({"type":"channel_moderate_station","channel_id":"chn_net","callsign":"KB1MUTE","action":"unmute"})",
                              R"({"type":"channel_moderate_station","channel_id":"chn_net","callsign":"N0XYZ","action":"bump"})",
                              R"({"type":"moderate_station","callsign":"KB1MUTE","action":"unmute"})",
                              R"({"type":"moderate_station","callsign":"N0XYZ","action":"remove"})",
                              R"({"type":"add_channel_admin","channel_id":"chn_net","callsign":"N0XYZ"})"}));
    }

    // A station may appear under a suffixed callsign, but friendship and chat belong to the base
    // callsign. W1AW-R gets its base from the profile; KD2B-L has no profile, so its base comes
    // from the callsign itself.
    void friends_and_chat_use_the_station_key()
    {
        Console c;
        TarvexWindow& w = c.w();
        w._update_station_lists(station_list({"K1ABC", "KD2B-L", "W1AW-R"},
                                             {{"W1AW-R", QVariantMap{{"base_callsign", "W1AW"}}}}),
                                NET);
        QVERIFY(trigger(std::unique_ptr<QMenu>(w._station_context_menu("KD2B-L", &w)).get(), "Add Friend"));
        QCOMPARE(c.raw("friend_request"), QByteArray(R"({"type":"friend_request","callsign":"KD2B"})"));
        // The request is stored under the base callsign, and that is how the menu for KD2B-L finds
        // it and replaces Add Friend with the sent state.
        QCOMPARE(w.channels.sent_friend_requests, QVariantList({QVariantMap{{"name", "KD2B"}}}));
        QCOMPARE(texts(std::unique_ptr<QMenu>(w._station_context_menu("KD2B-L", &w)).get()).at(1),
                 QString("Friend Request Sent"));

        // W1AW-R is the friend W1AW: chat opens W1AW's conversation.
        QVERIFY(trigger(std::unique_ptr<QMenu>(w._station_context_menu("W1AW-R", &w)).get(), "Send Private Chat"));
        QVERIFY(test::ChatDriver(w).has_conversation("W1AW"));
        // KD2B has been asked but has not accepted. That is not enough for a chat, so a box
        // appears and no conversation is created.
        w._start_friend_chat("KD2B");
        QCOMPARE(c.v.prompts.last("information")->title, QString("Private Chat"));
        QCOMPARE(c.v.prompts.last("information")->text,
                 QString("Private chat is available only between accepted friends."));
        QVERIFY(!test::ChatDriver(w).has_conversation("KD2B"));
    }

    // Follows a local mute from the menu to the settings, the station rows and a second window
    // that loads it again.
    void local_mute_is_stored_and_marks_both_identities()
    {
        Console c;
        TarvexWindow& w = c.w();
        w._update_station_lists(station_list({"K1ABC", "W1AW", "W1AW-L", "N0XYZ", "AA1Z"}), NET);
        QVERIFY(trigger(std::unique_ptr<QMenu>(w._station_context_menu("W1AW-L", &w)).get(), "Mute audio from this user"));
        QVERIFY(trigger(std::unique_ptr<QMenu>(w._station_context_menu("AA1Z", &w)).get(), "Mute audio from this user"));
        // The key ends in the user's own callsign. Muting W1AW-L stores its base, W1AW, and the
        // array is sorted: AA1Z comes first although it was muted second.
        QCOMPARE(c.v.temp.settings()->value("network/locally_muted_stations/K1ABC").toString(),
                 QString(R"(["AA1Z", "W1AW"])"));
        const StationListModel* model = w.dashboard_ui.station_list_model;
        QStringList marked;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // A local mute shows through the same role as a transmit mute. The list has no
            // profiles here, so a marked row can only come from the local set.
            if (index.data(STATION_TRANSMIT_MUTED_ROLE).toBool()) {
                marked << index.data(Qt::DisplayRole).toString();
            }
        }
        // Sorting keeps the check independent of the row order in the list.
        marked.sort();
        QCOMPARE(marked, QStringList({"AA1Z", "W1AW", "W1AW-L"}));
        QVERIFY(trigger(std::unique_ptr<QMenu>(w._station_context_menu("aa1z", &w)).get(), "Unmute audio from this user"));
        QCOMPARE(w.channels.locally_muted_stations, QSet<QString>({"W1AW"}));
        // Muting and unmuting stay on this machine, so nothing may have gone to the server.
        QCOMPARE(c.v.sent_types(), QStringList());

        // The first window is gone before the second is built, so the set can only come back from
        // the stored settings. From here on w and model dangle and must not be used.
        c.v.window.reset();
        WindowServices services = test::test_window_services();
        services.prompts = &c.v.prompts;
        services.audio = &c.v.audio;
        services.tone_player = &c.v.tones;
        // This window is needed just for what it loads at startup, so it must not begin
        // connecting.
        services.schedule_first_connection = false;
        // The callsign is given in lower case and must still lead to the K1ABC key. The window
        // borrows fakes owned by c, which outlives it because c was declared first.
        TarvexWindow again(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, "token", services);
        QCOMPARE(again.channels.locally_muted_stations, QSet<QString>({"W1AW"}));
    }

    // The link identity loses the moderation and administrator entries even though the network
    // role is moderator, so the active identity outranks that role.
    void link_identity_keeps_only_its_own_station_entries()
    {
        Console c;
        TarvexWindow& w = c.w();
        w.identity.active_station_callsign = "K1ABC-L";
        w.identity.active_station_role = "link";
        w.server.network_role = "moderator";
        QCOMPARE(texts(std::unique_ptr<QMenu>(w._station_context_menu("N0XYZ", &w)).get()),
                 QStringList({"Send Private Chat", "Add Friend", "Mute audio from this user"}));
        // The personal station is another row for the link identity.
        QVERIFY(std::unique_ptr<QMenu>(w._station_context_menu("K1ABC", &w)));
        // This answer must stay unused: the count of list choices below shows that the request
        // stops before asking for a channel.
        c.v.prompts.choice_answers.enqueue(0);
        w._request_manual_link_to_channel(QVariantMap{{"channel_id", "chn_other"}, {"name", "Other"}});
        QCOMPARE(c.v.prompts.last("information")->text,
                 QString("Switch to your personal identity to request a channel link."));
        QCOMPARE(c.v.prompts.count("list_choice"), 0);
    }

    // Actions must keep the callsign they were built with. If they looked the target up again
    // after a refill, they would act on another row or find nothing.
    void actions_use_what_was_captured()
    {
        Console c;
        TarvexWindow& w = c.w();
        w._update_station_lists(station_list({"K1ABC", "N0XYZ"}), NET);
        auto menu = std::unique_ptr<QMenu>(w._station_context_menu("N0XYZ", &w));
        // The station leaves, under the open menu and then under the open question.
        w._update_station_lists(station_list({"K1ABC"}), NET);
        // Runs while a box is open, standing in for a server update that arrives before the user
        // answers. By then N0XYZ has left and AA1Z has joined, yet the line must still name N0XYZ.
        c.v.prompts.while_open = [&](const test::FakePrompts::Call& call) {
            if (call.kind == "question") {
                w._update_station_lists(station_list({"K1ABC", "AA1Z"}), NET);
            }
        };
        // The second yes is kept for the Delete Friend question further down.
        c.v.prompts.question_answers.enqueue(true); c.v.prompts.question_answers.enqueue(true);
        QVERIFY(trigger(menu.get(), "Request to Be My Channel Administrator"));
        QCOMPARE(c.raw("add_channel_admin"),
                 QByteArray(R"({"type":"add_channel_admin","channel_id":"chn_net","callsign":"N0XYZ"})"));

        // The friend list is replaced by the server under the open question.
        auto friend_menu = c.channel_menu(TAB_FRIENDS, "W1AW");
        // Replaces the earlier hook. W1AW is gone from the list and ZZ9Z has taken its place
        // before the answer arrives, so a lookup by position would remove the wrong friend.
        c.v.prompts.while_open = [&](const test::FakePrompts::Call& call) {
            if (call.kind == "question") {
                w.channels.approved_friends = {QVariantMap{{"name", "ZZ9Z"}}};
                w._populate_phase1_dashboard_tables();
                w._update_station_lists(station_list({"K1ABC"}), NET);
            }
        };
        QVERIFY(trigger(friend_menu.get(), "Delete Friend"));
        QCOMPARE(c.raw("friend_remove"), QByteArray(R"({"type":"friend_remove","callsign":"W1AW"})"));
    }

    // Every row is viewed from Net, so channel_id is the current channel and linked_channel_id the
    // other one. An invalid answer means that the entry opens no list choice.
    void linked_channel_menu_lines_data()
    {
        QTest::addColumn<QString>("current");  // the channel the console shows
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QVariant>("answer");  // the list choice, if any
        QTest::addColumn<QByteArray>("line");
        // The choice is answered by its text here and by its index in the next row. A block
        // without an end sends a null duration and not zero.
        QTest::newRow("block until revoked")
            << NET << "Block Link Requests..." << QVariant("Until I unblock it")
            << QByteArray(R"({"type":"block_channel_link_requests","channel_id":"chn_net","linked_channel_id":"chn_other","policy_type":"block_until_revoked","duration_seconds":null})");
        // Seven days are 7 x 86400 = 604800 seconds.
        QTest::newRow("block seven days")
            << NET << "Block Link Requests..." << QVariant(2)
            << QByteArray(R"({"type":"block_channel_link_requests","channel_id":"chn_net","linked_channel_id":"chn_other","policy_type":"temp_block","duration_seconds":604800})");
        QTest::newRow("mute the incoming link") << NET << "Mute Incoming Link" << QVariant()
                                                << QByteArray(R"({"type":"channel_link_mute","channel_id":"chn_net","linked_channel_id":"chn_other","muted":true})");
        QTest::newRow("unlink, managing the current channel")
            << NET << "Unlink This Channel" << QVariant()
            << QByteArray(R"({"type":"channel_link_disconnect","channel_id":"chn_net","linked_channel_id":"chn_other"})");
    }

    void linked_channel_menu_lines()
    {
        QFETCH(QString, current);
        QFETCH(QString, entry);
        QFETCH(QVariant, answer);
        QFETCH(QByteArray, line);
        Console c;
        TarvexWindow& w = c.w();
        // The menu takes what it needs from the index's roles, so a small model outside the window
        // is enough.
        StationListModel model;
        model.append({{LINKED_CHANNEL_ROLE, true},
                      {LINKED_CHANNEL_DATA_ROLE, QVariantMap{{"channel_id", "chn_other"}, {"name", "Other"}}}});
        // Queued for the entries that ask for confirmation.
        c.v.prompts.question_answers.enqueue(true);
        if (answer.isValid()) {
            c.v.prompts.choice_answers.enqueue(answer);
        }
        QVERIFY(trigger(std::unique_ptr<QMenu>(w._linked_channel_context_menu(model.index(0, 0), &w)).get(), entry));
        // The type is taken from the expected line, which lets one body serve every row of the
        // table.
        const QString type = QJsonDocument::fromJson(line).object().value("type").toString();
        QCOMPARE(c.raw(type), line);
        if (answer.isValid()) {
            QCOMPARE(c.v.prompts.last("list_choice")->title, QString("Block Link Requests"));
            QCOMPARE(c.v.prompts.last("list_choice")->text, QString("Block future requests from Other for:"));
        }
    }

    // Covers a link seen from its other end, and links that carry a link_id, which turns "Unlink
    // This Channel" into "Unlink for This Net" and adds the schedule entries when the user manages
    // the current channel.
    void linked_menu_swaps_ids_and_disables_schedules()
    {
        Console c;
        TarvexWindow& w = c.w();
        StationListModel model;
        // Viewing W1AW's channel; the linked one is the user's own Net.
        w.server.current_channel_id = "chn_other";
        model.append({{LINKED_CHANNEL_ROLE, true},
                      {LINKED_CHANNEL_DATA_ROLE, QVariantMap{{"channel_id", NET}, {"name", "Net"}, {"link_id", " 12 "}}}});
        auto menu = std::unique_ptr<QMenu>(w._linked_channel_context_menu(model.index(0, 0), &w));
        QCOMPARE(texts(menu.get()), QStringList({"View Channel", "View Connected Stations", "-", "Unlink for This Net"}));
        c.v.prompts.question_answers.enqueue(true);
        QVERIFY(trigger(menu.get(), "Unlink for This Net"));
        QCOMPARE(c.v.prompts.last("question")->text, QString("Unlink Net for the current scheduled net only?"));
        // The ids are swapped compared with what is on screen: channel_id must be the channel the
        // user manages, Net, although chn_other is the one being viewed.
        QCOMPARE(c.raw("channel_link_disconnect"),
                 QByteArray(R"({"type":"channel_link_disconnect","channel_id":"chn_net","linked_channel_id":"chn_other"})"));

        w.server.current_channel_id = NET;
        model.append({{LINKED_CHANNEL_ROLE, true},
                      {LINKED_CHANNEL_DATA_ROLE, QVariantMap{{"channel_id", "chn_other"}, {"link_id", " 12 "}}}});
        // Row 1 has no name, so the question falls back to "Linked Channel". The new menu is built
        // before reset() deletes the old one.
        menu.reset(w._linked_channel_context_menu(model.index(1, 0), &w));
        c.v.prompts.question_answers.enqueue(true);
        QVERIFY(trigger(menu.get(), "Disable Schedule"));
        QCOMPARE(c.v.prompts.last("question")->text, QString("Disable the scheduled link with Linked Channel?"));
        // The padded id " 12 " is trimmed before it is sent.
        QCOMPARE(c.raw("disable_channel_link"), QByteArray(R"({"type":"disable_channel_link","link_id":"12"})"));
        // No editor yet: Edit Scheduled Link only puts the current channel back on the Dashboard.
        w.channels.dashboard_channel_ids.remove(NET);
        QVERIFY(trigger(menu.get(), "Edit Scheduled Link"));
        QVERIFY(w.channels.dashboard_channel_ids.contains(NET));
    }

    // Walks through the outcomes in turn: a system channel as target, a completed request, and no
    // channel left to link from.
    void manual_link_request()
    {
        Console c;
        TarvexWindow& w = c.w();
        w._request_manual_link_to_channel(QVariantMap{{"channel_id", WORLDWIDE_CHANNEL_ID}});
        QCOMPARE(c.v.prompts.last("information")->title, QString("Link My Channel"));
        QCOMPARE(c.v.prompts.last("information")->text, QString("System channels cannot be manually linked."));

        c.v.prompts.choice_answers.enqueue(3);  // the second "Twin"
        c.v.prompts.question_answers.enqueue(true);
        w._request_manual_link_to_channel(QVariantMap{{"channel_id", " chn_other "}});
        // Administered channels count here, so Helped is offered, unlike in the administrator
        // invitation. The system channels and the target itself are left out.
        QCOMPARE(c.v.prompts.last("list_choice")->options, QStringList({"Net", "Helped", "Twin", "Twin"}));
        QCOMPARE(c.v.prompts.last("question")->title, QString("Send Link Request"));
        QCOMPARE(c.v.prompts.last("question")->text, QString("Request a manual link from Twin to this channel?"));
        QCOMPARE(c.raw("request_manual_channel_link"),
                 QByteArray(R"({"type":"request_manual_channel_link","source_channel_id":"chn_twin1","target_channel_id":"chn_other"})"));

        // Just Net and Other remain. Net is the target and Other belongs to W1AW, so no source is
        // left and no list is shown.
        w.server.available_channels = {channel_fixture().at(2), channel_fixture().at(3)};
        w._request_manual_link_to_channel(QVariantMap{{"channel_id", NET}, {"name", "Net"}});
        QCOMPARE(c.v.prompts.last("information")->text,
                 QString("You do not have another eligible channel to initiate this link."));
    }

    // Opening the editor puts the channel back on the Dashboard, but only after the permission and
    // identity checks. The set of ids therefore shows which calls got through.
    void editor_guards_and_restore()
    {
        Console c;
        TarvexWindow& w = c.w();
        // Emptied so that the one id restored by the accepted call stands out.
        w.channels.dashboard_channel_ids.clear();
        w._edit_dashboard_owned_channel("Twin");
        QCOMPARE(w.channels.dashboard_channel_ids, QSet<QString>({"chn_twin1"}));
        w._edit_dashboard_owned_channel("Other");
        QCOMPARE(c.v.prompts.last("warning")->text, QString("Channel owner or admin permission is required."));
        w._edit_dashboard_owned_channel("twin");  // names match exactly
        w.identity.active_station_role = "repeater";
        w._edit_dashboard_owned_channel("Net");
        QCOMPARE(c.v.prompts.last("information")->text, QString("Switch to your personal identity to manage channels."));
        // The refused calls for Other, "twin" and Net must not have added anything.
        QCOMPARE(w.channels.dashboard_channel_ids, QSet<QString>({"chn_twin1"}));
        QVERIFY(c.v.sent_of("update_channel").isEmpty());
    }

    // Runs offline because the text is fixed and needs nothing from the server.
    void permissions_box()
    {
        Console c(false);
        c.w()._show_channel_role_permissions();
        QCOMPARE(c.v.prompts.last("information")->title, QString("Channel Permissions"));
        QCOMPARE(c.v.prompts.last("information")->text,
                 QString("Owner\n\u2022 Edit the channel and manage administrators\n\u2022 Transfer ownership\n"
                         "\u2022 Mute, unmute, or remove stations\n\u2022 Clear held PTT and review moderation history\n\n"
                         "Administrators\n\u2022 Moderate regular users\n\u2022 Clear held PTT and review moderation "
                         "history\n\u2022 Cannot manage the owner or other administrators"));
    }
};

// The moc include below has to come after the class: Q_OBJECT is used in a .cpp file, so the
// generated code must be compiled where the class is visible.
TARVEX_TEST_MAIN(TestContextMenus)
#include "tst_context_menus.moc"
