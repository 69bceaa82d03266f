// The notification centre's entries without widgets: the five kinds and the merge that
// keeps seen entries in place until they are cleared.
#include "social/notification_list.h"
#include "support/test_main.h"

#include <QtTest>

using namespace tarvex;

namespace {
QVariantMap entry(const QString& id, const QString& title = QString())
{
    // A title left out is null and falls back to the id, so tests that care only about order can
    // pass the id alone. An empty but non-null title would be kept as it is.
    return notification_record(id, NOTIFICATION_ANNOUNCEMENT, title.isNull() ? id : title, QString(), {});
}

// Keeps the list's order, so one comparison checks both which entries are present and where they
// stand.
QStringList ids_of(const QVariantList& notifications)
{
    QStringList out;
    for (const QVariant& item : notifications) {
        out << notification_record_id(item.toMap());
    }
    return out;
}
}  // namespace

class NotificationListTest : public QObject {
    Q_OBJECT

private slots:
    void five_kinds_data()
    {
        // The number must match the order of the lists array in five_kinds: 0 friend requests, 1
        // admin invitations, 2 channel invitations, 3 announcements, 4 channel notices. Reordering
        // one without the other would feed records to the wrong kind.
        QTest::addColumn<int>("source");  // index into NotificationSources' lists
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");

        QTest::newRow("friend request") << 0 << QVariantMap{{"request_id", "r7"}, {"name", "W1AB"}} << "friend:r7"
                                        << "friend_request" << "New friend request" << "W1AB added you as a friend.";
        // Without a request_id the name takes its place in the id, so requests from different
        // people still get different ids.
        QTest::newRow("friend request without request_id")
            << 0 << QVariantMap{{"name", "W1AB"}} << "friend:W1AB" << "friend_request" << "New friend request"
            << "W1AB added you as a friend.";
        // With neither field the id is the bare prefix and the text says "Someone". The record
        // still yields an entry and is not skipped.
        QTest::newRow("friend request without anything") << 0 << QVariantMap{} << "friend:" << "friend_request"
                                                         << "New friend request" << "Someone added you as a friend.";
        // The invitation id is a double here, as numbers parsed from JSON are in Qt. It must come
        // out as "12" with no decimal part, or the same invitation would get a different id when
        // its number arrives as an integer or a string.
        QTest::newRow("admin invitation")
            << 1 << QVariantMap{{"invitation_id", 12.0}, {"owner_callsign", "K9OWN"}, {"channel_name", "Club"}}
            << "channel-admin:12" << "channel_admin_invitation" << "Channel admin invitation"
            << "K9OWN invited you to administer Club.";
        QTest::newRow("admin invitation without id") << 1 << QVariantMap{} << "channel-admin:"
                                                     << "channel_admin_invitation" << "Channel admin invitation"
                                                     << "A channel owner invited you to administer a Tarvex channel.";
        QTest::newRow("channel invitation")
            << 2 << QVariantMap{{"invitation_id", "5"}, {"invited_by_callsign", "N2XY"}, {"channel_name", "Net"}}
            << "channel-invite:5" << "channel_invitation" << "Channel invitation"
            << "N2XY invited you to add Net to your channel list.";
        QTest::newRow("channel invitation defaults")
            << 2 << QVariantMap{{"invitation_id", 6}} << "channel-invite:6" << "channel_invitation"
            << "Channel invitation" << "A friend invited you to add a channel to your channel list.";
        // The markup in the title passes through untouched. Whatever displays it has to treat it
        // as plain text.
        QTest::newRow("announcement")
            << 3 << QVariantMap{{"announcement_id", 7}, {"title", "<b>Down</b>"}, {"message", "At 2"}}
            << "announcement:7" << "announcement" << "<b>Down</b>" << "At 2";
        QTest::newRow("announcement defaults") << 3 << QVariantMap{{"announcement_id", 8}} << "announcement:8"
                                               << "announcement" << "Tarvex system notice" << "";
        // The id joins the channel and its update time, so a later update of the same channel is a
        // new entry, not a replacement of the earlier one.
        QTest::newRow("channel update")
            << 4 << QVariantMap{{"channel_id", "chn_a"}, {"updated_at", "t1"}, {"title", "T"}, {"message", "M"}}
            << "channel:chn_a:t1" << "channel_update" << "T" << "M";
        // Both parts are missing, and the two separators remain in the id.
        QTest::newRow("channel update defaults")
            << 4 << QVariantMap{} << "channel::" << "channel_update" << "Your channel was updated"
            << "A Tarvex administrator updated your channel.";
    }

    void five_kinds()
    {
        QFETCH(int, source);
        QFETCH(QVariantMap, record);
        QFETCH(QString, id);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, message);
        NotificationSources sources;
        // Pointers into sources, so the append below fills the chosen list in place while the
        // other four stay empty. That is why exactly one entry is expected.
        QVariantList* lists[] = {&sources.pending_friend_requests, &sources.pending_channel_admin_invitations,
                                 &sources.pending_channel_invitations, &sources.active_announcements,
                                 &sources.channel_admin_notices};
        lists[source]->append(record);
        const QVariantList built = built_notifications(sources);
        QCOMPARE(built.size(), 1);
        const QVariantMap n = built.first().toMap();
        QCOMPARE(n.value("notification_id").toString(), id);
        QCOMPARE(n.value("kind").toString(), kind);
        QCOMPARE(n.value("title").toString(), title);
        QCOMPARE(n.value("message").toString(), message);
        // The whole source record travels with the entry unchanged, so a handler can still reach
        // fields that the title and message leave out.
        QCOMPARE(n.value("data").toMap(), record);
    }

    void kinds_come_in_table_order()
    {
        NotificationSources sources;
        // The lists are filled in the reverse of the expected order, so the result can match only
        // if built_notifications sets the order itself.
        sources.channel_admin_notices << QVariantMap{{"channel_id", "c"}, {"updated_at", "1"}};
        sources.active_announcements << QVariantMap{{"announcement_id", 1}};
        sources.pending_channel_invitations << QVariantMap{{"invitation_id", 1}};
        sources.pending_channel_admin_invitations << QVariantMap{{"invitation_id", 1}};
        sources.pending_friend_requests << QVariantMap{{"request_id", "1"}};
        QCOMPARE(ids_of(built_notifications(sources)),
                 QStringList({"friend:1", "channel-admin:1", "channel-invite:1", "announcement:1", "channel:c:1"}));
    }

    void merge()
    {
        // A seen entry keeps its place and takes new content; it stays after its source is gone.
        QVariantList history{entry("a"), entry("b", "old"), entry("c")};
        // The history is a, b, c and the current entries are b and d. b is updated at index 1, a
        // and c stay although they are no longer current, and d goes to the end.
        QVariantList merged = merged_notifications({entry("b", "new"), entry("d")}, history, {});
        QCOMPARE(ids_of(merged), QStringList({"a", "b", "c", "d"}));
        QCOMPARE(merged.at(1).toMap().value("title").toString(), QString("new"));

        // A cleared id never returns, neither from history nor from its source.
        merged = merged_notifications({entry("b"), entry("e")}, merged, {"b", "c"});
        QCOMPARE(ids_of(merged), QStringList({"a", "d", "e"}));

        // A repeated current id: the later record in the earlier one's place.
        merged = merged_notifications({entry("x", "1"), entry("y"), entry("x", "2")}, {}, {});
        QCOMPARE(ids_of(merged), QStringList({"x", "y"}));
        QCOMPARE(merged.first().toMap().value("title").toString(), QString("2"));

        // History entries without an id are dropped.
        QCOMPARE(ids_of(merged_notifications({}, {entry(""), entry("z")}, {})), QStringList{"z"});
    }

    void the_201st_id_pushes_out_the_oldest()
    {
        QVariantList notifications;
        for (int i = 0; i < 200; ++i) {
            // Each result is the next call's history, as with repeated refreshes, so the ids "0"
            // to "199" pile up to exactly 200. Adding "new" then pushes out "0" and leaves "1"
            // first.
            notifications = merged_notifications({entry(QString::number(i))}, notifications, {});
        }
        QCOMPARE(notifications.size(), 200);
        notifications = merged_notifications({entry("new")}, notifications, {});
        QCOMPARE(notifications.size(), 200);
        QCOMPARE(ids_of(notifications).first(), QString("1"));
        QCOMPARE(ids_of(notifications).last(), QString("new"));
    }

    void bell()
    {
        const QVariantList list{entry("a"), entry("b"), entry("c")};
        // The second argument holds the ids already read and the third the ids still current. All
        // three entries are current and b is read, so a and c count; the unknown "zz" changes
        // nothing.
        QCOMPARE(unread_notification_count(list, {"b", "zz"}, notification_ids(list)), 2);
        // An entry kept from the history after its source went (an accepted request) is
        // listed but no longer counted, read or not.
        QCOMPARE(unread_notification_count(list, {"b", "zz"}, {"a", "b"}), 1);
        // c has not been read, yet it is not unread either, because its id is not among the
        // current ones. a passes both conditions on the next line.
        QVERIFY(!notification_unread(list.at(2).toMap(), {}, {"a", "b"}));
        QVERIFY(notification_unread(list.at(0).toMap(), {"b"}, {"a", "b"}));
        QCOMPARE(notification_bell_text(2), QString("\U0001F514  2"));
        // At zero the number and the spaces before it are left out, so the bell stands alone.
        QCOMPARE(notification_bell_text(0), QString("\U0001F514"));
    }
};

TARVEX_TEST_MAIN(NotificationListTest)
#include "tst_notification_list.moc"
