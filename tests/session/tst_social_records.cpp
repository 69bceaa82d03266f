/*
 * Checks how loosely typed JSON records from the server become lists and typed values for friends,
 * searches, announcements, preferences, invitations and channel management. Most tests build a
 * record from JSON text, wrap it in a reader class or pass it to a list function, and compare the
 * result. Between them they pin down the fallbacks for absent fields, the handling of values of
 * the wrong type, and the order and replacement rules of the lists. No state is shared between
 * tests.
 */
#include "session/channel_admin_records.h"
#include "session/social_records.h"
#include "support/json_records.h"

#include <QtTest>

using namespace tarvex;
using tarvex::test::json_list;
using tarvex::test::json_record;
using tarvex::test::json_value;

namespace {

// Reads the raw field without trimming, so the results show exactly which input record survived.
// An absent field gives an empty string.
QStringList names_of(const QVariantList& records, const QString& field = QStringLiteral("name"))
{
    QStringList out;
    for (const QVariant& item : records) {
        out << as_record(item).value(field).toString();
    }
    return out;
}

// Shows an id that cannot be read as "?", which keeps it apart from an absent id, which reads as
// 0.
QStringList announcement_ids(const QVariantList& records)
{
    QStringList out;
    for (const QVariant& item : records) {
        const auto id = AnnouncementRecord(item).announcement_id();
        out << (id ? QString::number(*id) : QStringLiteral("?"));
    }
    return out;
}

}  // namespace

class SocialRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void friend_state_lists()
    {
        // Names are compared trimmed and without case, and entries that are not records or have a
        // blank name are dropped. "k1abc " therefore takes the first place from "K1ABC", and since
        // it has no status of its own, the earlier ONLINE is lost and it reads offline. Among the
        // pending requests r0 comes from a friend, r2 has no name, and r3 replaces r1 because
        // "n0call" equals "N0CALL".
        const FriendState state = read_friend_state(json_record(
            "{'friends': [{'name': 'K1ABC', 'status': 'ONLINE'}, {'name': ' '}, 'x', {'name': 'W2XYZ'},"
            "             {'name': 'k1abc ', 'display_name': 'Later'}],"
            " 'pending': [{'name': 'K1ABC', 'request_id': 'r0'}, {'name': 'N0CALL', 'request_id': 'r1'},"
            "             {'request_id': 'r2'}, {'name': 'n0call', 'request_id': 'r3'}],"
            " 'outgoing': [{'name': 'AA1A'}, {'name': ''}, {'name': 'AA1A'}]}"));
        // A later entry with the same key replaces the earlier one in its place.
        QCOMPARE(names_of(state.friends), QStringList({"k1abc ", "W2XYZ"}));
        QCOMPARE(names_of(state.friends, "display_name"), QStringList({"Later", ""}));
        // Friends carry their status case-folded, defaulting to offline.
        QCOMPARE(names_of(state.friends, "status"), QStringList({"offline", "offline"}));
        // A pending request from a friend is dropped.
        QCOMPARE(names_of(state.pending, "request_id"), QStringList({"r3"}));
        // Outgoing requests lose blank names too, but repeated names stay.
        QCOMPARE(names_of(state.outgoing), QStringList({"AA1A", "AA1A"}));

        // A record or null where a list is expected, or no field at all, reads as an empty list.
        const FriendState empty = read_friend_state(json_record("{'friends': {}, 'pending': null}"));
        QVERIFY(empty.friends.isEmpty() && empty.pending.isEmpty() && empty.outgoing.isEmpty());
    }

    void friend_request_replaces_data()
    {
        QTest::addColumn<QVariant>("request");
        QTest::addColumn<QStringList>("ids");
        // The pending list starts as r1, r2. Replacing removes the old entry and appends the new
        // one, so a new r1 gives r2, r1.
        QTest::newRow("same id replaced and moved last")
            << json_value("{'name': 'K1ABC', 'request_id': 'r1', 'display_name': 'new'}") << QStringList({"r2", "r1"});
        QTest::newRow("new id added") << json_value("{'name': 'AA1A', 'request_id': 'r9'}")
                                      << QStringList({"r1", "r2", "r9"});
        // The number 2 becomes the text "2", which differs from "r2", so the request is added.
        QTest::newRow("numeric id compared as text") << json_value("{'name': 'AA1A', 'request_id': 2}")
                                                     << QStringList({"r1", "r2", "2"});
        // With no id to compare, the name decides, ignoring case: "w2xyz" removes W2XYZ with its
        // r2, and the new entry has an empty id.
        QTest::newRow("without id replaces the same name")
            << json_value("{'name': 'w2xyz'}") << QStringList({"r1", ""});
        // The id r1 matches an entry, yet a request without a name changes nothing.
        QTest::newRow("without name ignored") << json_value("{'request_id': 'r1'}") << QStringList({"r1", "r2"});
        QTest::newRow("not a record ignored") << json_value("'K1ABC'") << QStringList({"r1", "r2"});
    }

    void friend_request_replaces()
    {
        QFETCH(QVariant, request);
        QFETCH(QStringList, ids);
        const QVariantList pending =
            json_list("[{'name': 'K1ABC', 'request_id': 'r1'}, {'name': 'W2XYZ', 'request_id': 'r2'}]");
        const QVariantList result = with_friend_request(pending, request);
        QStringList got;
        for (const QVariant& item : result) {
            got << FriendRecord(item).request_id();
        }
        QCOMPARE(got, ids);
    }

    void friend_fields_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<int>("presence");
        // Presence travels through the table as int, which needs no metatype registration for the
        // enum.
        QTest::newRow("absent fields") << json_record("{'name': 'K1ABC'}") << int(FriendRecord::Presence::Offline);
        QTest::newRow("online") << json_record("{'display_name': 'Pat', 'location': 'Ohio', 'status': 'Online'}")
                                << int(FriendRecord::Presence::Available);
        QTest::newRow("busy") << json_record("{'status': 'BUSY'}") << int(FriendRecord::Presence::Busy);
        // A status that is not recognised counts as offline, so a new server status would not show
        // a friend as available.
        QTest::newRow("unknown status") << json_record("{'status': 'away'}") << int(FriendRecord::Presence::Offline);
    }

    void friend_fields()
    {
        QFETCH(QVariantMap, record);
        QFETCH(int, presence);
        const FriendRecord entry(record);
        QCOMPARE(int(entry.presence()), presence);
    }

    void user_search_results_data()
    {
        QTest::addColumn<QVariantMap>("result");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("friendship");
        QTest::newRow("defaults") << json_record("{'callsign': 'k1abc'}") << "K1ABC" << "" << "offline" << "none";
        // The country is appended after a comma unless the location already contains it, ignoring
        // case: "Ohio" with "USA" gives "Ohio, USA", while "Toronto, canada" stays as it is for
        // "Canada". With no location, the country stands alone without a comma.
        QTest::newRow("country appended") << json_record("{'location': 'Ohio', 'country': 'USA', 'friendship': 'sent'}")
                                          << "" << "Ohio, USA" << "offline" << "sent";
        QTest::newRow("country already there") << json_record("{'location': 'Toronto, canada', 'country': 'Canada'}")
                                               << "" << "Toronto, canada" << "offline" << "none";
        QTest::newRow("only country") << json_record("{'country': 'Canada', 'status': 'busy'}") << "" << "Canada"
                                      << "busy" << "none";
    }

    void user_search_results()
    {
        QFETCH(QVariantMap, result);
        QFETCH(QString, callsign);
        QFETCH(QString, location);
        QFETCH(QString, status);
        QFETCH(QString, friendship);
        const UserSearchResult entry(result);
        QCOMPARE(entry.callsign(), callsign);
        QCOMPARE(entry.shown_location(), location);
        QCOMPARE(entry.status(), status);
        QCOMPARE(entry.friendship(), friendship);
    }

    void search_messages()
    {
        // The number 2 is not a record and is dropped, which leaves one result.
        const UserSearchResults users =
            read_user_search_results(json_record("{'query': ' Pat ', 'results': [{'callsign': 'a'}, 2], 'error': ''}"));
        QCOMPARE(users.results.size(), 1);
        // The query sent back by the server is compared with the typed text trimmed and without
        // case, but in full: "pa" does not match " Pat ". This lets a reply to an earlier, shorter
        // query be told apart.
        QVERIFY(search_query_matches(users.query, "pat"));
        QVERIFY(!search_query_matches(users.query, "pa"));
        QVERIFY(read_user_search_results(json_record("{'results': 'none', 'error': 'Too short'}")).results.isEmpty());
        QCOMPARE(read_user_search_results(json_record("{'error': 'Too short'}")).error, QString("Too short"));

        const VerifiedAccountSearchResults verified = read_verified_account_search_results(
            json_record("{'query': 'k1', 'results': [{'callsign': 'K1ABC'}, {'name': 'W2XYZ', 'status': 'Active'}]}"));
        QCOMPARE(verified.results.size(), 2);
        // A verified account without a name shows its callsign instead, and one without a status
        // counts as "Inactive".
        QCOMPARE(VerifiedAccountResult(verified.results.at(0)).name(), QString("K1ABC"));
        QCOMPARE(VerifiedAccountResult(verified.results.at(0)).status(), QString("Inactive"));
        QCOMPARE(VerifiedAccountResult(verified.results.at(1)).name(), QString("W2XYZ"));
        QCOMPARE(VerifiedAccountResult(verified.results.at(1)).status(), QString("Active"));
    }

    // An absent id reads as 0 and still counts as an id, while one that cannot be read gives no
    // value. Callers must therefore test the optional before using it, and must not take 0 for a
    // failure. The title and the banner title have different fallback texts.
    void announcement_fields()
    {
        const AnnouncementRecord bare(json_record("{}"));
        QCOMPARE(*bare.announcement_id(), qint64(0));
        QCOMPARE(bare.title(), QString("Tarvex system notice"));
        QCOMPARE(bare.banner_title(), QString("Tarvex notice"));
        QCOMPARE(bare.severity(), QString("information"));
        QCOMPARE(bare.ends_at(), QString("Not specified"));
        QVERIFY(!bare.is_critical());

        QVERIFY(!AnnouncementRecord(json_record("{'announcement_id': 'soon'}")).announcement_id().has_value());
        QCOMPARE(*AnnouncementRecord(json_record("{'announcement_id': '12'}")).announcement_id(), qint64(12));
        // Severity is trimmed and compared without case, so the leading space does not hide a
        // critical notice.
        QVERIFY(AnnouncementRecord(json_record("{'severity': ' Critical'}")).is_critical());
    }

    void announcement_preview_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("preview");
        // These four UTF-8 bytes form one code point that takes two QChars in a QString.
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString ellipsis = QString::fromUtf8("\u2026");
        QTest::newRow("short") << "Maintenance tonight" << "Maintenance tonight";
        QTest::newRow("exactly 240") << QString(240, QChar('m')) << QString(240, QChar('m'));
        // The limit applies to the message itself; the ellipsis comes on top, so a cut preview is
        // 241 characters long.
        QTest::newRow("241 cut") << QString(241, QChar('m')) << QString(240, QChar('m')) + ellipsis;
        // Swapping one "m" for the face gives 241 QChars but only 240 code points, so nothing may
        // be cut. Counting QChars would shorten this message, and a cut at the wrong place could
        // split a surrogate pair.
        QTest::newRow("code points") << QString(240, QChar('m')).replace(0, 1, face)
                                     << QString(240, QChar('m')).replace(0, 1, face);
    }

    void announcement_preview()
    {
        QFETCH(QString, message);
        QFETCH(QString, preview);
        QVariantMap record;
        record.insert("message", message);
        QCOMPARE(AnnouncementRecord(record).banner_preview(), preview);
    }

    void announcements_sort_by_severity_then_start()
    {
        // The order is critical, warning, maintenance, information, then unknown names, and within
        // one severity the earlier start comes first. Both critical entries lead, 7 (January)
        // before 4 (March), whatever their case; then come 6, and 5 before 3. Entry 2 has no
        // severity and counts as information, ahead of the unknown "urgent" and "other".
        const QVariantList sorted = sorted_announcements(json_list(
            "[{'announcement_id': 1, 'severity': 'urgent'},"
            " {'announcement_id': 2},"
            " {'announcement_id': 3, 'severity': 'maintenance', 'starts_at': '2026-02-01'},"
            " {'announcement_id': 4, 'severity': 'Critical', 'starts_at': '2026-03-01'},"
            " {'announcement_id': 5, 'severity': 'maintenance', 'starts_at': '2026-01-01'},"
            " {'announcement_id': 6, 'severity': 'warning'},"
            " {'announcement_id': 7, 'severity': 'critical', 'starts_at': '2026-01-15'},"
            " {'announcement_id': 8, 'severity': 'other'}]"));
        // An unknown severity sorts after all four names and keeps its order.
        QCOMPARE(announcement_ids(sorted), QStringList({"7", "4", "6", "5", "3", "2", "1", "8"}));
    }

    void announcements_replace_and_cancel()
    {
        const QVariantList active = json_list("[{'announcement_id': 1, 'title': 'a'}, {'announcement_id': 2}]");
        // The text id '1' equals the number 1, so the entry is replaced and not added a second
        // time. It keeps its first place here, unlike a replaced friend request, which moves to
        // the end.
        const auto replaced = with_announcement(active, json_value("{'announcement_id': '1', 'title': 'b'}"));
        QVERIFY(replaced.has_value());
        QCOMPARE(announcement_ids(*replaced), QStringList({"1", "2"}));
        QCOMPARE(AnnouncementRecord(replaced->at(0)).title(), QString("b"));

        // An announcement without an id gets id 0 and is added under it.
        const auto added = with_announcement(active, json_value("{'title': 'no id'}"));
        QCOMPARE(announcement_ids(*added), QStringList({"1", "2", "0"}));
        // An id of the wrong type gives no list at all, which a caller can tell from an unchanged
        // list.
        QVERIFY(!with_announcement(active, json_value("{'announcement_id': [1]}")).has_value());

        QCOMPARE(announcement_ids(without_announcement(active, 2)), QStringList({"1"}));
        // Cancelling an unknown id leaves the list as it was.
        QCOMPARE(announcement_ids(without_announcement(active, 9)), QStringList({"1", "2"}));
    }

    void notification_switches_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("switches");
        QTest::newRow("all absent: end_received off") << json_record("{}")
                                                      << "desktop_chat=1 ptt_start=1 ptt_queue=1 end_received=0 error=1";
        // Values that are present are judged by truthiness: 0 and null turn a switch off, and the
        // non-empty text 'no' leaves it on. An explicit null differs from an absent key, since
        // "error" is on when absent but off here.
        QTest::newRow("given") << json_record("{'chat': false, 'ptt_start': 0, 'ptt_queue': 'no', 'end_received': true, 'error': null}")
                               << "desktop_chat=0 ptt_start=0 ptt_queue=1 end_received=1 error=0";
    }

    void notification_switches()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QString, switches);
        QStringList parts;
        // The switches come in a fixed order, so the joined text checks their order as well as
        // their values.
        for (const auto& [key, on] : NotificationSettings(settings).local_switches()) {
            parts << key + "=" + (on ? "1" : "0");
        }
        QCOMPARE(parts.join(' '), switches);
    }

    void client_preferences()
    {
        const ClientPreferences prefs(json_record(
            "{'notification_settings': {'chat': false}, 'dashboard_channel_ids': [' chn_a ', '', null, 'chn_b'],"
            " 'favorite_channel_ids': 'chn_a', 'last_channel_ids': {'K1ABC-L': ' chn_c ', 'K1ABC': ''}}"));
        QVERIFY(prefs.notification_settings().has_value());
        QVERIFY(!prefs.notification_settings()->enabled("chat"));

        // A list where a record is expected gives no settings at all. That differs from an empty
        // record, which would yield settings filled with defaults.
        const ClientPreferences odd(json_record("{'notification_settings': [], 'last_channel_ids': ['chn_a']}"));
        QVERIFY(!odd.notification_settings().has_value());
    }

    void channel_invitations()
    {
        const ChannelInvitationRecord bare(json_record("{}"));
        // Follows the announcement rule: an absent id is 0, and the text 'x' gives no value. The
        // callsign fallbacks are phrases meant for display, so they must not be used as real
        // callsigns.
        QCOMPARE(*bare.invitation_id(), qint64(0));
        QCOMPARE(bare.invited_by_callsign(), QString("A friend"));
        QCOMPARE(bare.callsign(), QString("friend"));
        QVERIFY(!bare.accepted());
        QVERIFY(ChannelInvitationRecord(json_record("{'status': 'Accepted'}")).accepted());
        QVERIFY(!ChannelInvitationRecord(json_record("{'invitation_id': 'x'}")).invitation_id().has_value());

        // A whole number written as 7.0 is accepted as id 7. An explicit null, unlike the absent
        // id of the bare invitation above, gives no value.
        const AdminInvitationRecord admin(json_record("{'invitation_id': 7.0, 'status': 'declined'}"));
        QCOMPARE(*admin.invitation_id(), qint64(7));
        QCOMPARE(admin.owner_callsign(), QString("A channel owner"));
        QCOMPARE(admin.shown_status(), QString("Declined"));
        QVERIFY(!AdminInvitationRecord(json_record("{'invitation_id': null}")).invitation_id().has_value());
    }

    void channel_management_state()
    {
        // Each field is read on its own, so one malformed part does not spoil the rest: 'x' is
        // dropped from the staff, and a moderation log that is text reads as empty, like the
        // absent scheduled links.
        const ChannelManagementState state(json_record(
            "{'channel_id': 'chn_a', 'role': ' OWNER ', 'staff': [{'callsign': 'K1ABC', 'role': 'owner'},"
            " {'callsign': 'W2XYZ', 'role': 'moderator'}, 'x'], 'moderation_log': 'none',"
            " 'pending_manual_links': [{'request_id': 'm1', 'source_channel_id': 'chn_a', 'target_channel_id': 'chn_b'}],"
            " 'manual_link_policies': [{'source_channel_id': 'chn_b', 'policy_type': 'always_allow'}]}"));
        QCOMPARE(state.role(), QString("owner"));
        QCOMPARE(state.staff().size(), 2);
        QCOMPARE(ChannelStaffEntry(state.staff().at(0)).role_label(), QString("Owner"));
        // The stored role "moderator" is shown as "Admin", so labels must not be compared with
        // role names.
        QCOMPARE(ChannelStaffEntry(state.staff().at(1)).role_label(), QString("Admin"));
        QVERIFY(state.moderation_log().isEmpty());
        QVERIFY(state.scheduled_links().isEmpty());

        // This link has channel ids but no names. The plain name falls back to the id, while the
        // prompt names fall back to a general phrase, so a raw id does not appear in a question to
        // the user.
        const ManualLinkRecord link(state.pending_manual_links().at(0));
        QCOMPARE(link.source_channel_id(), QString("chn_a"));
        QCOMPARE(link.source_channel_name(), QString("chn_a"));
        QCOMPARE(link.prompt_source_channel_name(), QString("A channel"));
        QCOMPARE(link.prompt_target_channel_name(), QString("your channel"));
        QCOMPARE(ManualLinkPolicy(state.manual_link_policies().at(0)).shown_policy_type(), QString("Always Allow"));

        // The role 'member' reads as empty, so code that checks for a non-empty role gives a plain
        // member no management role.
        QCOMPARE(ChannelManagementState(json_record("{'role': 'member'}")).role(), QString());
    }

    void scheduled_link_weekdays_data()
    {
        QTest::addColumn<QVariant>("link");
        QTest::addColumn<int>("weekday");  // -1: shown as "Scheduled"
        // Weekdays run from 0 for Monday to 6 for Sunday. A number given as text is accepted, but
        // 7, -1, a day name or an absent field gives no weekday.
        QTest::newRow("monday") << json_value("{'weekday': 0}") << 0;
        QTest::newRow("sunday as text") << json_value("{'weekday': '6'}") << 6;
        QTest::newRow("seven") << json_value("{'weekday': 7}") << -1;
        QTest::newRow("negative") << json_value("{'weekday': -1}") << -1;
        QTest::newRow("word") << json_value("{'weekday': 'Monday'}") << -1;
        QTest::newRow("absent") << json_value("{}") << -1;
    }

    void scheduled_link_weekdays()
    {
        QFETCH(QVariant, link);
        QFETCH(int, weekday);
        QCOMPARE(ScheduledLinkRecord(link).weekday().value_or(-1), weekday);
    }

    void scheduled_link_names_by_context()
    {
        const ScheduledLinkRecord bare(json_record("{}"));
        // The two fallback names differ only in the capital L: the caller picks the notice wording
        // through the argument, and it applies when the record has no name.
        QCOMPARE(bare.link_name(), QString("Scheduled Link"));
        QCOMPARE(bare.link_name(SCHEDULED_LINK_NOTICE_NAME), QString("Scheduled link"));
        QCOMPARE(bare.status(), QString("pending"));
        QCOMPARE(bare.shown_status(), QString("Pending"));

        // The link data sits in a nested 'link' record, while the channel names are read from the
        // request and fall back to phrases.
        const ChannelLinkRequest request(json_record("{'link': {'link_name': 'Net'}}"));
        QCOMPARE(request.link().link_name(), QString("Net"));
        QCOMPARE(request.source_channel_name(), QString("A channel"));
        QCOMPARE(request.target_channel_name(), QString("your channel"));
    }

    void small_messages()
    {
        QCOMPARE(ChannelOwnershipTransfer(json_record("{'transfer': {'channel_id': 'a'}}")).channel_name(),
                 QString("Tarvex Channel"));
        // A 'transfer' that is not a record is treated as an empty one, so the id is empty.
        QCOMPARE(ChannelOwnershipTransfer(json_record("{'transfer': 'x'}")).channel_id(), QString());

        const ChannelLinkActionApplied applied(json_record("{'action': 'channel_link_disconnect'}"));
        QVERIFY(applied.shows_message());
        QCOMPARE(applied.message(), QString("Channels unlinked."));

        const ModerationNotice notice(json_record("{'action': 'MUTE'}"));
        QCOMPARE(notice.action(), QString("mute"));
        // A notice without a channel takes the one passed in, here "chn_current".
        QCOMPARE(notice.channel_id("chn_current"), QString("chn_current"));

        // Without an explicit result the action counts as failed, although the default message
        // reads "Action completed". Callers must go by ok() and not by the text.
        const ActionResult result(json_record("{}"));
        QVERIFY(!result.ok());
        QCOMPARE(result.message(), QString("Action completed"));

        const ChatReaction reaction(json_record("{'actor': ' k1abc '}"));
        QCOMPARE(reaction.actor(), QString("K1ABC"));
        // A reaction without the field counts as active; only a given false value marks it as
        // removed.
        QVERIFY(reaction.active());
        QVERIFY(!ChatReaction(json_record("{'active': false}")).active());

        QCOMPARE(ChannelAdminUpdate(json_record("{'channel': {'channel_id': 'chn_a', 'name': 'x'}}")).channel_id(),
                 QString("chn_a"));

        // Only the state "transmitting", trimmed and without case, grants the floor. A missing
        // state or "queued" must not, or a client would start sending while still waiting for its
        // turn.
        QVERIFY(ptt_ack_grants_floor(QVariant(" Transmitting ")));
        QVERIFY(!ptt_ack_grants_floor(QVariant()));
        QVERIFY(!ptt_ack_grants_floor(QVariant("queued")));
        // The function sees only the denial text, so it recognises a staff mute by its wording,
        // ignoring case. A change to that wording on the sending side would break the match.
        QVERIFY(ptt_denial_is_staff_mute("You were Muted By Channel Staff."));
        QVERIFY(!ptt_denial_is_staff_mute("Channel busy"));
    }
};

QTEST_GUILESS_MAIN(SocialRecordsTest)
#include "tst_social_records.moc"
