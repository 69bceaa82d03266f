// Channel rights, the station key, the link block durations, the channel update's
// field order and the entries of the console's menus.

#include "channels/channel_rights.h"
#include "channels/dashboard_rows.h"
#include "session/constants.h"

#include <QtTest>

using namespace tarvex;

namespace {
// Flattens a menu into strings so that a table row can state the whole menu, order included, in
// one comparison. An entry with empty text becomes "-", and a disabled entry gets " (off)" after
// its text. An empty entry gives "-" whatever its enabled flag says, so the tables cannot tell an
// enabled separator from a disabled one.
QStringList texts(const QList<MenuEntry>& entries)
{
    QStringList out;
    for (const MenuEntry& entry : entries) {
        out << (entry.text.isEmpty() ? QStringLiteral("-") : entry.text + (entry.enabled ? "" : " (off)"));
    }
    return out;
}
}  // namespace

// Each slot with a _data partner runs once per row of that partner's table. Qt Test matches the
// pair by name and fetches columns by name and type, so renaming a slot or column, or changing its
// type, has to be done on both sides. The menu tests fill an input struct, build the entries and
// compare them through texts().
class TestChannelRights : public QObject {
    Q_OBJECT

private slots:
    // One table feeds two rules. With display_row false the record is a raw channel record and
    // both the right to manage and the role are checked; with it true, only manages_display_row
    // is. The role column is therefore left empty on display rows.
    void rights_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("display_row");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("manages");
        QTest::addColumn<QString>("role");  // on a raw record
        // The blanks and small letters in " k1abc " must not stop it from matching the account
        // "K1ABC"; the next row puts the small letters on the account's side.
        QTest::newRow("raw owner_callsign") << QVariantMap{{"owner_callsign", " k1abc "}} << false << "K1ABC" << true
                                            << "owner";
        QTest::newRow("raw owner when owner_callsign is absent") << QVariantMap{{"owner", "K1ABC"}} << false << "k1abc"
                                                                 << true << "owner";
        // The owner field counts only when owner_callsign is absent. Here owner_callsign is W1AW,
        // so the K1ABC in owner gives neither the right nor a role.
        QTest::newRow("raw owner_callsign wins over owner")
            << QVariantMap{{"owner_callsign", "W1AW"}, {"owner", "K1ABC"}} << false << "K1ABC" << false << "";
        QTest::newRow("admin, any case") << QVariantMap{{"owner_callsign", "W1AW"}, {"admin_callsigns", QVariantList{" K1aBc"}}}
                                         << false << "K1ABC" << true << "admin";
        QTest::newRow("neither") << QVariantMap{{"owner_callsign", "W1AW"}, {"admin_callsigns", QVariantList{"N0DN"}}}
                                 << false << "K1ABC" << false << "";
        // Callsigns are compared whole: "K1ABC-L" is not cut down to "K1ABC" here, although
        // station_action_key does exactly that for its own purpose.
        QTest::newRow("the link identity's own channel is not the account's")
            << QVariantMap{{"owner_callsign", "K1ABC-L"}} << false << "K1ABC" << false << "";
        QTest::newRow("no owner at all") << QVariantMap{} << false << "K1ABC" << false << "";
        // A display row is read the other way round from a raw record: its owner field decides,
        // and the W1AW in owner_callsign does not take the right away.
        QTest::newRow("display row by its owner") << QVariantMap{{"owner", "k1abc"}, {"owner_callsign", "W1AW"}} << true
                                                  << "K1ABC" << true << "";
        QTest::newRow("display row admin") << QVariantMap{{"owner", "Tarvex"}, {"admin_callsigns", QVariantList{"k1abc"}}}
                                           << true << "K1ABC" << true << "";
        QTest::newRow("display row of another owner") << QVariantMap{{"owner", "Tarvex"}} << true << "K1ABC" << false
                                                      << "";
    }

    void rights()
    {
        QFETCH(QVariantMap, record);
        QFETCH(bool, display_row);
        QFETCH(QString, account);
        QFETCH(bool, manages);
        QFETCH(QString, role);
        // The return keeps display rows away from the raw-record functions, which read the owner
        // from other fields and would give different answers for the same map.
        if (display_row) {
            QCOMPARE(manages_display_row(record, account), manages);
            return;
        }
        QCOMPARE(manages_channel_record(record, account), manages);
        QCOMPARE(account_channel_role(record, account), role);
    }

    // The key is a bare callsign in capitals. The profile's base_callsign is preferred and the
    // shown callsign is the fallback. For example, " k1abc-r " loses its blanks, is capitalised
    // and drops "-R", giving "K1ABC". A base callsign that still ends in "-l" is cut in the same
    // way, and one made of blanks counts as absent.
    void station_keys_data()
    {
        QTest::addColumn<QVariantMap>("profile");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("key");
        QTest::newRow("link identity without a profile") << QVariantMap{} << "K1ABC-L" << "K1ABC";
        QTest::newRow("repeater in small letters") << QVariantMap{} << " k1abc-r " << "K1ABC";
        QTest::newRow("profile base callsign") << QVariantMap{{"base_callsign", "W1AW"}} << "W1AW-L" << "W1AW";
        QTest::newRow("base callsign that keeps a badge") << QVariantMap{{"base_callsign", "w1aw-l"}} << "W1AW-L" << "W1AW";
        QTest::newRow("blank base falls back") << QVariantMap{{"base_callsign", "  "}} << "N0DN" << "N0DN";
    }

    void station_keys()
    {
        QFETCH(QVariantMap, profile);
        QFETCH(QString, callsign);
        // QTEST compares the value with the column of that name in the current row, so the
        // expected key needs no QFETCH.
        QTEST(station_action_key(profile, callsign), "key");
    }

    void block_durations_and_update_order()
    {
        QStringList shown;
        // The duration is optional, and the literal "null" keeps an endless block apart from a
        // block of zero seconds.
        for (const BlockDuration& d : block_durations()) {
            shown << QString("%1=%2:%3").arg(d.text, d.policy_type,
                                             d.duration_seconds ? QString::number(*d.duration_seconds) : "null");
        }
        // The seconds follow from the labels: 24 * 3600 = 86400, 7 * 86400 = 604800 and 30 * 86400
        // = 2592000. The endless choice differs in its policy type as well, not just in lacking a
        // duration.
        QCOMPARE(shown, QStringList({"1 hour=temp_block:3600", "24 hours=temp_block:86400", "7 days=temp_block:604800",
                                     "30 days=temp_block:2592000", "Until I unblock it=block_until_revoked:null"}));
        // The fields are put in out of order on purpose. The result must come out in the fixed
        // update order, with channel_id last and without adding fields the payload lacks, such as
        // welcome_message.
        const JsonObject payload{{"ptt_override_users", true}, {"name", "Net"}, {"remove_avatar", false},
                                  {"country_code", "US"}, {"short_description", "d"}};
        // Comparing the bytes instead of a parsed object is what makes the field order count.
        QCOMPARE(channel_update_values(payload, "chn_1").to_json(),
                 QByteArray("{\"name\":\"Net\",\"short_description\":\"d\",\"country_code\":\"US\","
                            "\"remove_avatar\":false,\"ptt_override_users\":true,\"channel_id\":\"chn_1\"}"));
    }

    // The tab decides the frame of the menu and the flags decide what goes in it. "Remove from
    // List" is offered on channels the account does not manage, the invitation needs both manages
    // and friends, and "Manage Channel" appears on the channels tab for a managing personal
    // account. Separators are part of the expected lists, so a doubled or trailing one fails the
    // row.
    void channel_menu_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("manages");
        QTest::addColumn<bool>("personal");
        QTest::addColumn<bool>("friends");
        QTest::addColumn<QStringList>("entries");
        const QString fav = "Add to Favorites";
        QTest::newRow("dashboard, not managed") << TAB_CHANNEL << false << true << true
                                                << QStringList{fav, "Remove from List", "-", "Link My Channel..."};
        QTest::newRow("dashboard, managed with friends")
            << TAB_CHANNEL << true << true << true << QStringList{fav, "Invite Friends to Channel...", "-", "Link My Channel..."};
        // With no friends to invite, the entry is left out altogether instead of being shown
        // disabled.
        QTest::newRow("favorites, managed without friends") << TAB_FAVORITES << true << true << false
                                                            << QStringList{fav, "-", "Link My Channel..."};
        QTest::newRow("channels, managed, personal")
            << TAB_MY_CHANNELS << true << true << true
            << QStringList{"Add to Dashboard", "-", fav, "Invite Friends to Channel...", "-", "Link My Channel...",
                           "Manage Channel"};
        // Compared with the row above, personal and friends are both false, so the invitation and
        // "Manage Channel" disappear, and the separator between the favourite entry and the link
        // entry must still be there once.
        QTest::newRow("channels, managed, link identity")
            << TAB_MY_CHANNELS << true << false << false
            << QStringList{"Add to Dashboard", "-", fav, "-", "Link My Channel..."};
        QTest::newRow("channels, not managed") << TAB_MY_CHANNELS << false << true << true
                                               << QStringList{"Add to Dashboard", "-", fav, "Remove from List", "-",
                                                              "Link My Channel..."};
    }

    void channel_menu()
    {
        QFETCH(QString, tab);
        QFETCH(bool, manages);
        QFETCH(bool, personal);
        QFETCH(bool, friends);
        // The initialiser goes by position: tab, favorite, manages, friends, personal. Friends
        // comes before personal here, the reverse of the table's columns, and since both are bool
        // a swap would still compile.
        ChannelMenuInputs in{tab, false, manages, friends, personal};
        QTEST(texts(channel_menu_entries(in)), "entries");
        // The table covers the menu of a channel that is not a favourite; the second call changes
        // that one flag and checks just the changed text, for each row.
        in.favorite = true;
        QVERIFY(texts(channel_menu_entries(in)).contains("Remove from Favorites"));
    }

    // Every menu starts with the chat, friend and local mute entries. What follows depends on
    // own_role against target_role, on the moderator flag and on the channel. An empty role stands
    // for a station that is neither owner nor admin.
    void station_menu_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::addColumn<QString>("own_role");
        QTest::addColumn<QString>("target_role");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("moderator");
        QTest::addColumn<bool>("tx_muted");
        QTest::addColumn<QString>("relation");  // "friend", "pending" or ""
        QTest::addColumn<QStringList>("entries");
        const QString chat_off = "Send Private Chat (off)";
        const QString mute = "Mute audio from this user";
        // These are the entries for a target who is not a friend and has no request pending, which
        // is why the chat entry is disabled. The friend and pending rows spell out their own lists
        // instead.
        const QStringList base{chat_off, "Add Friend", mute};
        QTest::newRow("member looks at member") << true << "" << "" << "chn_net" << false << false << ""
                                                << base;
        QTest::newRow("friend") << true << "" << "" << "chn_net" << false << false << "friend"
                                << QStringList{"Send Private Chat", "Friends (off)", mute};
        QTest::newRow("request pending") << true << "" << "" << "chn_net" << false << false << "pending"
                                         << QStringList{chat_off, "Friend Request Sent (off)", mute};
        QTest::newRow("owner looks at member")
            << true << "owner" << "" << "chn_net" << false << false << ""
            << base + QStringList{"-", "Request to Be My Channel Administrator", "-", "Mute TX in This Channel",
                                  "Remove from This Channel"};
        // The target is already an administrator, so the request entry goes together with its
        // separator, and tx_muted turns "Mute TX" into "Unmute TX".
        QTest::newRow("owner looks at muted admin")
            << true << "owner" << "admin" << "chn_net" << false << true << ""
            << base + QStringList{"-", "Unmute TX in This Channel", "Remove from This Channel"};
        // On the worldwide channel, and on the audio test channel below, an owner can still mute
        // and remove but is not offered the administrator request.
        QTest::newRow("owner on worldwide") << true << "owner" << "" << WORLDWIDE_CHANNEL_ID << false << false << ""
                                            << base + QStringList{"-", "Mute TX in This Channel", "Remove from This Channel"};
        QTest::newRow("owner on the audio test") << true << "owner" << "" << AUDIO_TEST_CHANNEL_ID << false << false << ""
                                                 << base + QStringList{"-", "Mute TX in This Channel",
                                                                       "Remove from This Channel"};
        // An admin gets the mute and remove entries for plain members only; against another admin
        // or the owner just the base entries remain.
        QTest::newRow("admin looks at admin") << true << "admin" << "admin" << "chn_net" << false << false << "" << base;
        QTest::newRow("admin looks at owner") << true << "admin" << "owner" << "chn_net" << false << false << "" << base;
        QTest::newRow("admin looks at member")
            << true << "admin" << "" << "chn_net" << false << false << ""
            << base + QStringList{"-", "Mute TX in This Channel", "Remove from This Channel"};
        QTest::newRow("owner looks at owner") << true << "owner" << "owner" << "chn_net" << false << false << "" << base;
        // A moderator without a channel role gets an own pair of entries, worded differently from
        // the owner's and admin's pair, so the two sources of power stay distinguishable.
        QTest::newRow("network moderator, muted target")
            << true << "" << "" << "chn_net" << true << true << ""
            << base + QStringList{"-", "Restore transmission access", "Remove from channel"};
        // personal set to false outweighs both the owner role and the moderator flag, which are
        // set here to prove it.
        QTest::newRow("link identity keeps only its own entries")
            << false << "owner" << "" << "chn_net" << true << false << "" << base;
    }

    void station_menu()
    {
        StationMenuInputs in;
        QFETCH(bool, personal);
        QFETCH(QString, own_role);
        QFETCH(QString, target_role);
        QFETCH(QString, channel);
        QFETCH(bool, moderator);
        QFETCH(bool, tx_muted);
        QFETCH(QString, relation);
        in.personal = personal;
        in.own_role = own_role;
        in.target_role = target_role;
        in.current_channel_id = channel;
        in.moderator = moderator;
        in.target_transmit_muted = tx_muted;
        // One text column drives both flags, so no row can make a target a friend and pending at
        // once.
        in.is_friend = relation == "friend";
        in.request_pending = relation == "pending";
        QTEST(texts(station_menu_entries(in)), "entries");
        // The local mute flag is switched on only after the full comparison, because the lists in
        // the table expect the unmuted wording.
        in.locally_muted = true;
        QVERIFY(texts(station_menu_entries(in)).contains("Unmute audio from this user"));
        // The tooltip explains why the first entry, the chat, is disabled. It must be there for a
        // pending request too, not just for a stranger.
        if (!in.is_friend) {
            QCOMPARE(station_menu_entries(in).first().tooltip,
                     QString("Add this user as a friend before starting private chat"));
        }
    }

    // own_role is the role in the current channel, while manages_linked speaks of the channel at
    // the other end. The first brings the mute entry, either one brings an unlink entry, and
    // scheduled changes the wording and the owner's last group.
    void linked_menu_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::addColumn<QString>("own_role");
        QTest::addColumn<bool>("manages_linked");
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<QStringList>("entries");
        const QStringList view{"View Channel", "View Connected Stations"};
        QTest::newRow("member of both") << true << "" << false << false << view;
        QTest::newRow("owner of the current channel")
            << true << "owner" << false << false
            << view + QStringList{"-", "Mute Incoming Link", "Unlink This Channel", "-", "Block Link Requests..."};
        // The admin gets the same middle group as the owner; blocking link requests stays with the
        // owner.
        QTest::newRow("admin of the current channel")
            << true << "admin" << false << false << view + QStringList{"-", "Mute Incoming Link", "Unlink This Channel"};
        // Managing the far end as well changes the unlink text from "This Channel" to "My
        // Channel".
        QTest::newRow("manages both") << true << "admin" << true << false
                                      << view + QStringList{"-", "Mute Incoming Link", "Unlink My Channel"};
        // Without a role in the current channel there is no mute entry, but the link can still be
        // cut from the far side.
        QTest::newRow("manages only the linked channel") << true << "" << true << false
                                                         << view + QStringList{"-", "Unlink My Channel"};
        // For a scheduled link the unlink text is limited to this net, and the owner's request
        // blocking gives way to the two schedule entries.
        QTest::newRow("scheduled, owner")
            << true << "owner" << false << true
            << view + QStringList{"-", "Mute Incoming Link", "Unlink for This Net", "-", "Edit Scheduled Link",
                                  "Disable Schedule"};
        QTest::newRow("scheduled, manages only the linked channel") << true << "" << true << true
                                                                    << view + QStringList{"-", "Unlink for This Net"};
        // Owner role, linked channel and schedule are all set, yet personal being false still
        // leaves the two view entries alone.
        QTest::newRow("link identity") << false << "owner" << true << true << view;
    }

    void linked_menu()
    {
        LinkedMenuInputs in;
        QFETCH(bool, personal);
        QFETCH(QString, own_role);
        QFETCH(bool, manages_linked);
        QFETCH(bool, scheduled);
        in.personal = personal;
        in.own_role = own_role;
        in.manages_linked = manages_linked;
        in.scheduled = scheduled;
        QTEST(texts(linked_menu_entries(in)), "entries");
    }

    // The argument changes only whether the invitation is enabled. The entry stays in the list
    // either way, so the position of "Delete Friend" does not move.
    void friend_menu()
    {
        QCOMPARE(texts(friend_menu_entries(false)),
                 QStringList({"Invite as Administrator of My Channel (off)", "Delete Friend"}));
        QCOMPARE(texts(friend_menu_entries(true)), QStringList({"Invite as Administrator of My Channel", "Delete Friend"}));
    }
};

// The guiless main creates only a QCoreApplication, so the menu functions tested here have to work
// without widgets. The .moc include below is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestChannelRights)
#include "tst_channel_rights.moc"
