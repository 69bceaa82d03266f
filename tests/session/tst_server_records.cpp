/*
 * Checks how loosely typed server messages become channel, station, queue and login records, above
 * all which default, trim or conversion applies when a value is absent, null or of the wrong type.
 * Most cases are rows added by a slot ending in _data; Qt Test then runs the slot of the same name
 * without that ending once per row, and QFETCH reads the columns back by name. The single-quoted
 * JSON in the rows goes through json_record, json_value or json_list before it reaches the code
 * under test. The test class has no fields, so no slot depends on what another one left behind.
 */
#include "session/server_records.h"
#include "support/json_records.h"

#include <QtTest>
#include <functional>

using namespace tarvex;
using tarvex::test::json_list;
using tarvex::test::json_record;
using tarvex::test::json_value;

namespace {

// Gives booleans a text form, so boolean accessors can share the QString expected column with the
// text ones.
QString as_text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One ChannelRecord field as text, so one table covers every accessor.
QString channel_field(const ChannelRecord& channel, const QString& field)
{
    // Built once, on the first call. Values that are not text are flattened here: admins are
    // joined with commas, so ['A', 2] reads "A,2", and scheduled links are reduced to their
    // number. connected_count gets 3 as its argument, the listed-member count that the "connected"
    // rows expect back.
    static const QHash<QString, std::function<QString(const ChannelRecord&)>> fields = {
        {"channel_number", [](const ChannelRecord& c) { return c.channel_number_text(); }},
        {"name", [](const ChannelRecord& c) { return c.name(); }},
        {"owner_callsign", [](const ChannelRecord& c) { return c.owner_callsign(); }},
        {"admin_callsigns", [](const ChannelRecord& c) { return c.admin_callsigns().join(','); }},
        {"short_description", [](const ChannelRecord& c) { return c.short_description(); }},
        {"welcome_message", [](const ChannelRecord& c) { return c.welcome_message(); }},
        {"primary_language", [](const ChannelRecord& c) { return c.primary_language(); }},
        {"display_location", [](const ChannelRecord& c) { return c.display_location(); }},
        {"location_scope", [](const ChannelRecord& c) { return c.location_scope(); }},
        {"city", [](const ChannelRecord& c) { return c.city(); }},
        {"region", [](const ChannelRecord& c) { return c.region(); }},
        {"country", [](const ChannelRecord& c) { return c.country(); }},
        {"official", [](const ChannelRecord& c) { return as_text(c.official()); }},
        {"ptt_override_admins", [](const ChannelRecord& c) { return as_text(c.ptt_override_admins()); }},
        {"scheduled_links", [](const ChannelRecord& c) { return QString::number(c.scheduled_links().size()); }},
        {"plan_code", [](const ChannelRecord& c) { return c.plan_code(); }},
        {"subscription_status", [](const ChannelRecord& c) { return c.subscription_status(); }},
        {"connected_count", [](const ChannelRecord& c) { return QString::number(c.connected_count(3)); }},
        {"connection_limit", [](const ChannelRecord& c) { return QString::number(c.connection_limit()); }},
    };
    // A field name missing from the table yields an empty std::function, and calling that throws
    // std::bad_function_call. Add the accessor above before adding a row that names it.
    return fields.value(field)(channel);
}

// Folds a channel list into one string such as "chn_worldwide=4/100 chn_x=0/50", so a single
// comparison covers ids, order, connected counts and limits.
QString counts_summary(const QVariantList& channels)
{
    QStringList parts;
    for (const QVariant& item : channels) {
        const ChannelRecord channel(item);
        // Reads the raw record instead of connected_count() and connection_limit(), because those
        // accessors put a default in place of a missing value. Here a key that was never written
        // shows as 0 and the row fails.
        parts << QStringLiteral("%1=%2/%3")
                     .arg(channel.channel_id())
                     .arg(channel.record().value("connected_count").toLongLong())
                     .arg(channel.record().value("connection_limit").toLongLong());
    }
    return parts.join(' ');
}

}  // namespace

// Qt Test finds the cases through the meta-object, so each test has to be a private slot of this
// Q_OBJECT class.
class ServerRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void channel_fields_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Streams the values in the order the columns were added. Qt Test checks each one against
        // the type of the next column, so the field name is turned into a QString first.
        const auto row = [](const char* name, const char* json, const char* field, const QString& expected) {
            QTest::newRow(name) << json_record(json) << QString(field) << expected;
        };
        // Numbers are padded with zeros to six digits, whether sent as a number or as text. Longer
        // ones are not cut, as the seven-digit row shows.
        row("number padded", "{'channel_number': 42}", "channel_number", "000042");
        row("number as text", "{'channel_number': '42'}", "channel_number", "000042");
        row("number wider than six", "{'channel_number': 1234567}", "channel_number", "1234567");
        // A channel number that cannot be read gives an em dash, the same as an absent one, not
        // 000000.
        row("number not a number", "{'channel_number': 'abc'}", "channel_number", QString::fromUtf8("\u2014"));
        row("number absent", "{}", "channel_number", QString::fromUtf8("\u2014"));
        // Absent and null differ for the name: without the key the channel id stands in, while an
        // explicit null gives an empty string.
        row("name absent takes the id", "{'channel_id': 'chn_a'}", "name", "chn_a");
        row("name null is empty", "{'channel_id': 'chn_a', 'name': null}", "name", "");
        row("name number", "{'name': 7}", "name", "7");
        row("owner absent", "{}", "owner_callsign", "Tarvex");
        // owner_callsign takes precedence over owner; the default name appears only when neither
        // key is there.
        row("owner given", "{'owner_callsign': 'K1ABC', 'owner': 'X'}", "owner_callsign", "K1ABC");
        row("owner from owner", "{'owner': 'W2XYZ'}", "owner_callsign", "W2XYZ");
        row("admins", "{'admin_callsigns': ['A', 2]}", "admin_callsigns", "A,2");
        row("admins not a list", "{'admin_callsigns': 'A'}", "admin_callsigns", "");
        row("description absent", "{}", "short_description", "Amateur radio channel.");
        // The default text replaces an absent key only. An empty description sent by the server
        // stays empty.
        row("description empty kept", "{'short_description': ''}", "short_description", "");
        row("welcome absent", "{}", "welcome_message", "");
        row("language absent", "{}", "primary_language", "English");
        row("location absent", "{}", "display_location", "Worldwide");
        row("scope absent", "{}", "location_scope", "worldwide");
        row("scope given", "{'location_scope': 'local'}", "location_scope", "local");
        // The words None and null, in these spellings and with spaces around them, count as no
        // place at all. The whole value has to match, so the city Nonesuch below is kept.
        row("city None", "{'city': 'None'}", "city", "");
        row("region NULL", "{'region': ' NULL '}", "region", "");
        row("country null text", "{'country': 'null'}", "country", "");
        row("country JSON null", "{'country': null}", "country", "");
        row("city kept", "{'city': 'Nonesuch'}", "city", "Nonesuch");
        row("official absent", "{}", "official", "false");
        // Text is not parsed as a boolean: the non-empty string 'false' counts as true, while the
        // number 0 counts as false.
        row("official text false", "{'official': 'false'}", "official", "true");
        row("override admins zero", "{'ptt_override_admins': 0}", "ptt_override_admins", "false");
        // The 3 in the list is not a record and is dropped, which leaves one link.
        row("scheduled links records only", "{'scheduled_links': [{'link_id': 'a'}, 3]}", "scheduled_links", "1");
        row("plan absent", "{}", "plan_code", "Current plan");
        row("subscription absent", "{}", "subscription_status", "Current");
        row("connected absent takes listed members", "{}", "connected_count", "3");
        row("connected given", "{'connected_count': 9}", "connected_count", "9");
        // Unreadable text falls back to the listed-member count, just like an absent key.
        row("connected unreadable", "{'connected_count': 'many'}", "connected_count", "3");
        // The default limit depends on the channel id: 100 for chn_worldwide and 50 for chn_other.
        // An unreadable limit takes the same default here, whereas apply_channel_counts fails on
        // one.
        row("limit worldwide", "{'channel_id': 'chn_worldwide'}", "connection_limit", "100");
        row("limit other", "{'channel_id': 'chn_other'}", "connection_limit", "50");
        row("limit unreadable", "{'channel_id': 'chn_other', 'connection_limit': []}", "connection_limit", "50");
        row("limit given", "{'connection_limit': 75}", "connection_limit", "75");
    }

    void channel_fields()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(channel_field(ChannelRecord(record), field), expected);
    }

    void channel_owner_and_admin_checks_ignore_case()
    {
        const ChannelRecord channel(json_record("{'owner_callsign': 'K1abc', 'admin_callsigns': ['w2xyz', 'N0CALL']}"));
        // The spaces and the swapped case show that the callsign is trimmed and folded before it
        // is compared.
        QVERIFY(channel.is_owned_by(" k1ABC "));
        // W2XYZ is an admin of this channel, which must not make it an owner.
        QVERIFY(!channel.is_owned_by("W2XYZ"));
        QVERIFY(channel.has_admin("W2XYZ"));
        QVERIFY(channel.has_admin("n0call"));
        QVERIFY(!channel.has_admin(""));
        // A channel without an owner is owned by nobody, not by the product name.
        QVERIFY(!ChannelRecord(json_record("{}")).is_owned_by("Tarvex"));
    }

    void channel_list_skips_records_without_id()
    {
        // Of the five entries, the bare 3, the record without an id and the one with an empty id
        // are dropped. 'a' and the numeric id 5 remain in order, the latter read as the text "5".
        const QVariantList channels =
            read_channel_list(json_value("[3, {'name': 'x'}, {'channel_id': ''}, {'channel_id': 'a'}, {'channel_id': 5}]"));
        // QCOMPARE leaves the slot when it fails, so the at() calls below are not reached with too
        // short a list.
        QCOMPARE(channels.size(), 2);
        QCOMPARE(ChannelRecord(channels.at(0)).channel_id(), QString("a"));
        QCOMPARE(ChannelRecord(channels.at(1)).channel_id(), QString("5"));
        // A single record is not taken as a list of one.
        QVERIFY(read_channel_list(json_value("{'channel_id': 'a'}")).isEmpty());
    }

    void channel_counts_data()
    {
        QTest::addColumn<QVariant>("counts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both given") << json_value("{'chn_worldwide': {'connected': 4, 'limit': 120}, 'chn_x': {'connected': 1, 'limit': 5}}")
                                    << "chn_worldwide=4/120 chn_x=1/5";
        // Counts replace both numbers instead of merging with the old ones. chn_worldwide had a
        // limit of 80 but goes to the default 100 because its entry gives none, and chn_x, which
        // is not mentioned, drops from 7 to 0 with limit 50.
        QTest::newRow("omitted channel set to zero")
            << json_value("{'chn_worldwide': {'connected': 4}}") << "chn_worldwide=4/100 chn_x=0/50";
        QTest::newRow("no counts at all") << json_value("{}") << "chn_worldwide=0/100 chn_x=0/50";
        // A list in place of the record acts like an empty record, so every channel is reset.
        QTest::newRow("counts not a record") << json_value("[1]") << "chn_worldwide=0/100 chn_x=0/50";
        // An entry that is present but not a record differs from a missing one: chn_worldwide
        // keeps its old 9/80, while the unmentioned chn_x is reset.
        QTest::newRow("entry not a record leaves channel unchanged")
            << json_value("{'chn_worldwide': 7}") << "chn_worldwide=9/80 chn_x=0/50";
        QTest::newRow("numbers as text") << json_value("{'chn_x': {'connected': ' 2 ', 'limit': '30'}}")
                                         << "chn_worldwide=0/100 chn_x=2/30";
        // One unreadable number makes the whole update fail, even though nothing is wrong with the
        // other channel.
        QTest::newRow("unreadable connected fails") << json_value("{'chn_x': {'connected': 'many'}}") << "fail";
        // A null limit is not an absent one: absent gives the default, null fails the update.
        QTest::newRow("null limit fails") << json_value("{'chn_worldwide': {'limit': null}}") << "fail";
    }

    void channel_counts()
    {
        QFETCH(QVariant, counts);
        QFETCH(QString, expected);
        // The starting numbers 9, 80 and 7 differ from the reset values 0, 100 and 50, so a row
        // can tell a reset channel from an untouched one.
        const QVariantList channels = json_list(
            "[{'channel_id': 'chn_worldwide', 'connected_count': 9, 'connection_limit': 80, 'name': 'W'},"
            " {'channel_id': 'chn_x', 'connected_count': 7}]");
        const auto updated = apply_channel_counts(channels, counts);
        // "fail" marks rows that expect no result. The early return is needed because the code
        // below dereferences the optional.
        if (expected == "fail") {
            QVERIFY(!updated.has_value());
            return;
        }
        QVERIFY(updated.has_value());
        QCOMPARE(counts_summary(*updated), expected);
        // The rest of each record is passed on whole.
        QCOMPARE(as_record(updated->at(0)).value("name").toString(), QString("W"));
    }

    void station_profile_fields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<bool>("linked_list");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        const QString fifty = QString(50, QChar('n'));
        // One code point of four UTF-8 bytes, which takes two QChars in a QString. That makes it
        // possible to tell a cut by code points from a cut by QChars.
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        QVariantMap long_name;
        long_name.insert("display_name", fifty);
        QVariantMap emoji_name;
        // 34 letters and two faces make 36 code points but 38 QChars. Cut to 35 code points, the
        // letters and one whole face remain; a cut at 35 QChars would split the first face in
        // half.
        emoji_name.insert("display_name", QString(34, QChar('a')) + face + face);
        QVariantMap long_texts;
        long_texts.insert("location", QString(100, QChar('l')));
        long_texts.insert("public_email", QString(300, QChar('e')));

        QTest::newRow("display name cut to 35") << "k1abc" << long_name << false << "display_name"
                                                << QVariant(QString(35, QChar('n')));
        QTest::newRow("cut counts code points") << "k1abc" << emoji_name << false << "display_name"
                                                << QVariant(QString(34, QChar('a')) + face);
        QTest::newRow("display name trimmed") << "k1abc" << json_record("{'display_name': '  Pat  '}") << false
                                              << "display_name" << QVariant("Pat");
        // A name of spaces only counts as missing once trimmed. The fallback is trimmed too, since
        // the test supplies it as " Cached Pat ".
        QTest::newRow("blank name takes the fallback") << "k1abc" << json_record("{'display_name': '  '}") << false
                                                       << "display_name" << QVariant("Cached Pat");
        // The key is upper case here, yet the fallback in the test answers only to "k1abc", so the
        // key must be lower-cased before the lookup.
        QTest::newRow("absent name takes the fallback") << "K1ABC" << json_record("{}") << false << "display_name"
                                                        << QVariant("Cached Pat");
        QTest::newRow("no fallback for another key") << "w2xyz" << json_record("{}") << false << "display_name"
                                                     << QVariant("");
        // The same key as above would find a cached name, but for a linked channel's list the
        // fallback is not used.
        QTest::newRow("linked list has no fallback") << "k1abc" << json_record("{}") << true << "display_name"
                                                     << QVariant("");
        // In a plain station list the key decides the callsign, trimmed and upper-cased, and a
        // differing callsign inside the record is ignored.
        QTest::newRow("callsign from the key") << " k1abc-l " << json_record("{'callsign': 'other'}") << false
                                               << "callsign" << QVariant("K1ABC-L");
        // For a linked list the callsign inside the record wins over the key.
        QTest::newRow("linked list uses its own callsign") << "k1abc" << json_record("{'callsign': 'k1abc-r'}") << true
                                                           << "callsign" << QVariant("K1ABC-R");
        QTest::newRow("base callsign absent takes the key") << "k1abc-l" << json_record("{}") << false
                                                            << "base_callsign" << QVariant("K1ABC-L");
        QTest::newRow("base callsign upper-cased") << "k1abc-l" << json_record("{'base_callsign': ' k1abc '}") << false
                                                   << "base_callsign" << QVariant("K1ABC");
        QTest::newRow("location cut to 80") << "a" << long_texts << false << "location"
                                            << QVariant(QString(80, QChar('l')));
        QTest::newRow("e-mail cut to 254") << "a" << long_texts << false << "public_email"
                                           << QVariant(QString(254, QChar('e')));
        QTest::newRow("station type folded") << "a" << json_record("{'station_type': 'MOBILE'}") << false
                                             << "station_type" << QVariant("mobile");
        QTest::newRow("station type absent") << "a" << json_record("{}") << false << "station_type"
                                             << QVariant("internet");
        QTest::newRow("status folded") << "a" << json_record("{'status': 'Busy'}") << false << "status"
                                       << QVariant("busy");
        QTest::newRow("status absent") << "a" << json_record("{}") << false << "status" << QVariant("available");
        QTest::newRow("country trimmed") << "a" << json_record("{'country': ' Canada '}") << false << "country"
                                         << QVariant("Canada");
        QTest::newRow("network role absent") << "a" << json_record("{}") << false << "network_role"
                                             << QVariant("user");
        QTest::newRow("channel role normalised") << "a" << json_record("{'channel_role': ' Owner '}") << false
                                                 << "channel_role" << QVariant("owner");
        // A role that is not recognised becomes empty instead of being passed on, unlike ' Owner '
        // above, which is trimmed and lower-cased.
        QTest::newRow("unknown channel role") << "a" << json_record("{'channel_role': 'moderator'}") << false
                                              << "channel_role" << QVariant("");
        QTest::newRow("muted absent") << "a" << json_record("{}") << false << "transmit_muted" << QVariant(false);
        QTest::newRow("muted text") << "a" << json_record("{'transmit_muted': 'yes'}") << false << "transmit_muted"
                                    << QVariant(true);
    }

    void station_profile_fields()
    {
        QFETCH(QString, key);
        QFETCH(QVariantMap, fields);
        QFETCH(bool, linked_list);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        StationProfileSource source;
        source.kind = linked_list ? StationProfileSource::Kind::LinkedChannelStationList
                                  : StationProfileSource::Kind::StationList;
        // Answers for one lower-case key only, so a row gets the cached name only if the key
        // arrives normalised.
        source.fallback_display_name = [](const QString& cache_key) {
            return cache_key == "k1abc" ? QStringLiteral(" Cached Pat ") : QString();
        };
        const QVariantMap profile = read_station_profile(key, fields, source);
        QCOMPARE(profile.value(field), expected);
    }

    void station_profiles_skip_bad_entries()
    {
        // The key ' K1ABC ' is trimmed and lower-cased to k1abc. The entry whose value is text and
        // the one with a blank key are dropped, so one profile is left, whose callsign is the
        // upper-cased key.
        const QVariantMap profiles = read_station_profiles(
            json_value("{' K1ABC ': {'display_name': 'Pat'}, 'W2XYZ': 'not a record', '  ': {'display_name': 'x'}}"),
            StationProfileSource());
        QCOMPARE(profiles.keys(), QStringList({"k1abc"}));
        QCOMPARE(as_record(profiles.value("k1abc")).value("callsign").toString(), QString("K1ABC"));
        QVERIFY(read_station_profiles(json_value("[]"), StationProfileSource()).isEmpty());
    }

    void station_list_payload()
    {
        // The station 5 is kept as the text "5", while the 'x' among the linked channels is
        // dropped because it is not a record.
        const StationListPayload payload = read_station_list(json_record(
            "{'channel_id': 'chn_a', 'stations': ['K1ABC', 5], 'profiles': {'K1ABC': {}},"
            " 'linked_channels': [{'channel_id': 'chn_b'}, 'x'], 'activity_order': ['station:K1ABC', 'channel:chn_b']}"));
        QCOMPARE(payload.channel_id, QString("chn_a"));
        QCOMPARE(payload.stations, QStringList({"K1ABC", "5"}));
        QCOMPARE(payload.profiles.size(), 1);
        QCOMPARE(payload.linked_channels.size(), 1);
        // value_or turns a missing order into an empty list, so the comparison fails cleanly
        // instead of dereferencing an empty optional.
        QCOMPARE(payload.activity_order.value_or(QStringList()), QStringList({"station:K1ABC", "channel:chn_b"}));

        // A non-list order keeps the previous one; non-list members and links give none.
        const StationListPayload odd =
            read_station_list(json_record("{'stations': 'K1ABC', 'linked_channels': {}, 'activity_order': null}"));
        QVERIFY(!odd.activity_order.has_value());
        QVERIFY(odd.stations.isEmpty());
        QVERIFY(odd.linked_channels.isEmpty());

        const LinkedChannelStationListPayload linked =
            read_linked_channel_station_list(json_record("{'channel_id': 'chn_b', 'stations': ['A']}"));
        QCOMPARE(linked.channel_id, QString("chn_b"));
        QCOMPARE(linked.stations, QStringList({"A"}));
    }

    void linked_channel_fields()
    {
        const LinkedChannelRecord bare(json_record("{'channel_id': 'chn_b'}"));
        QCOMPARE(bare.name(), QString("Linked Channel"));
        QCOMPARE(bare.connected(), qint64(0));
        QCOMPARE(bare.capacity(), qint64(0));
        QVERIFY(!bare.is_scheduled_link());
        QVERIFY(!bare.speaker_active());
        QVERIFY(!bare.incoming_muted());

        // The text '3' is read as a number, while the unreadable capacity 'lots' becomes 0 without
        // failing the record. The 1 counts as true for incoming_muted.
        const LinkedChannelRecord full(json_record(
            "{'name': 'Net', 'link_id': 'lnk1', 'connected': '3', 'capacity': 'lots', 'incoming_muted': 1,"
            " 'speaker_active': true, 'location_scope': 'worldwide'}"));
        QCOMPARE(full.name(), QString("Net"));
        QVERIFY(full.is_scheduled_link());
        QCOMPARE(full.connected(), qint64(3));
        QCOMPARE(full.capacity(), qint64(0));
        QVERIFY(full.incoming_muted());
        QVERIFY(full.speaker_active());
    }

    void queue_state_from_message()
    {
        // The message names no channel, so the second argument becomes the channel id of the
        // state.
        const QVariantMap state = read_ptt_queue_state(
            json_record("{'type': 'ptt_queue_state', 'active_station': 'K1ABC', 'active_profile': 'x',"
                        " 'waiting': ['W2XYZ', {'station': 'N0CALL'}, 3, {'station': 'K9Q', 'position': 0}]}"),
            "chn_current");
        const PttQueueState queue(state);
        QCOMPARE(queue.channel_id(), QString("chn_current"));
        QCOMPARE(queue.active_station(), QString("K1ABC"));
        // A profile that is not a record is left out altogether, and the message type is not
        // carried into the state.
        QVERIFY(!state.contains("active_profile"));
        QVERIFY(!state.contains("type"));
        QCOMPARE(state.value("active_source_channel_id").toString(), QString());

        // The two waiting items that are not records are dropped before places are counted. N0CALL
        // was second in the message but gets position 1. K9Q keeps its given 0 in position(), and
        // only shown_position() raises it to 1.
        const QList<PttQueueEntry> waiting = queue.waiting_entries();
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting.at(0).station(), QString("N0CALL"));
        QCOMPARE(*waiting.at(0).position(), qint64(1));
        QCOMPARE(*waiting.at(1).position(), qint64(0));
        QCOMPARE(*waiting.at(1).shown_position(), qint64(1));
        QVERIFY(queue.has_activity());
    }

    void queue_entry_positions_data()
    {
        QTest::addColumn<QVariant>("entry");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        // The index counts from zero and the shown place from one, so index 2 shows as 3.
        QTest::newRow("absent takes the place") << json_value("{}") << 2 << "3";
        QTest::newRow("given") << json_value("{'position': 5}") << 0 << "5";
        QTest::newRow("text") << json_value("{'position': '4'}") << 0 << "4";
        QTest::newRow("negative shown as 1") << json_value("{'position': -2}") << 0 << "1";
        // Text that is no number gives no position at all; it does not fall back to the place in
        // the list as an absent one does.
        QTest::newRow("unreadable fails") << json_value("{'position': 'soon'}") << 0 << "fail";
    }

    void queue_entry_positions()
    {
        QFETCH(QVariant, entry);
        QFETCH(int, index);
        QFETCH(QString, shown);
        const auto position = PttQueueEntry(entry, index).shown_position();
        QCOMPARE(position ? QString::number(*position) : QString("fail"), shown);
    }

    void queue_activity_data()
    {
        QTest::addColumn<QVariantMap>("state");
        QTest::addColumn<bool>("active");
        QTest::newRow("nobody") << json_record("{'active_station': '', 'waiting': []}") << false;
        // The talker is trimmed before the check, so a name of spaces does not count as activity.
        QTest::newRow("blank talker") << json_record("{'active_station': '   '}") << false;
        QTest::newRow("talker") << json_record("{'active_station': 'K1ABC'}") << true;
        QTest::newRow("only waiting") << json_record("{'waiting': [{'station': 'A'}]}") << true;
        // Waiting items have to be records to count, so a bare callsign does not make the queue
        // active.
        QTest::newRow("waiting without records") << json_record("{'waiting': ['A']}") << false;
    }

    void queue_activity()
    {
        QFETCH(QVariantMap, state);
        QFETCH(bool, active);
        QCOMPARE(PttQueueState(state).has_activity(), active);
    }

    void queue_talker_profile()
    {
        const PttQueueState state(json_record("{'active_profile': {'display_name': 'Pat', 'country': 'Canada'}}"));
        QCOMPARE(state.active_display_name(), QString("Pat"));
        QCOMPARE(state.active_country(), QString("Canada"));
        QCOMPARE(PttQueueState(json_record("{}")).active_display_name(), QString());
    }

    void login_confirmation_data()
    {
        QTest::addColumn<QVariantMap>("login_ok");
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("display_name");
        QTest::addColumn<QString>("network_role");
        // The station is trimmed and upper-cased, then looked up among the identities. K1ABC-L is
        // found there, which supplies the name and the role 'Link' in lower case.
        QTest::newRow("identity defaults") << json_record("{'station': ' k1abc-l '}") << "K1ABC-L" << true << "link"
                                           << "Pat Link" << "user";
        // Values sent by the server take precedence over those of the matching identity, and both
        // roles are lower-cased.
        QTest::newRow("server role and name win")
            << json_record("{'station': 'K1ABC-L', 'station_role': 'REPEATER', 'display_name': 'Relay',"
                           " 'network_role': 'Moderator'}")
            << "K1ABC-L" << true << "repeater" << "Relay" << "moderator";
        // Without a station in the reply, the operating callsign " k1abc " is normalised and used,
        // which matches the first identity.
        QTest::newRow("station absent takes the operating one") << json_record("{}") << "K1ABC" << true << "user"
                                                                << "Pat" << "user";
        QTest::newRow("identity without role") << json_record("{'station': 'K1ABC-R'}") << "K1ABC-R" << true << "user"
                                               << "" << "user";
        // The station is still reported, but unconfirmed. Its role stays empty even though the
        // server sent 'link', while network_role keeps its default.
        QTest::newRow("unknown station") << json_record("{'station': 'W2XYZ', 'station_role': 'link'}") << "W2XYZ"
                                         << false << "" << "" << "user";
    }

    void login_confirmation()
    {
        QFETCH(QVariantMap, login_ok);
        QFETCH(QString, station);
        QFETCH(bool, confirmed);
        QFETCH(QString, role);
        QFETCH(QString, display_name);
        QFETCH(QString, network_role);
        // The text entry sits before K1ABC-R, so finding that station shows that a bad entry is
        // skipped and does not end the search.
        const QVariantList identities = json_list(
            "[{'callsign': 'K1ABC', 'role': 'user', 'display_name': 'Pat'},"
            " {'callsign': 'K1ABC-L', 'role': 'Link', 'display_name': 'Pat Link'},"
            " 'not a record',"
            " {'callsign': 'K1ABC-R'}]");
        const LoginConfirmation result = read_login_confirmation(login_ok, " k1abc ", identities);
        QCOMPARE(result.station, station);
        QCOMPARE(result.identity_confirmed, confirmed);
        QCOMPARE(result.station_role, role);
        QCOMPARE(result.display_name, display_name);
        QCOMPARE(result.network_role, network_role);
    }
};

// Runs the tests under a QCoreApplication, with no GUI. The .moc include has to follow the class,
// because a Q_OBJECT class defined in a .cpp file needs its generated code compiled in the same
// file.
QTEST_GUILESS_MAIN(ServerRecordsTest)
#include "tst_server_records.moc"
