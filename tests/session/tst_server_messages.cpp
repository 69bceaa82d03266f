// Translation of server messages into client events: the event kinds and their data,
// the defaults of absent fields, the conversions that end the connection, voice audio
// decoding, session takeover, and the fake server's answers and pushes.
#include "session/server_messages.h"
#include "support/json_records.h"
#include "support/wire_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Starts from the harness's fast timings and raises the ping interval alone. Several tests compare
// the complete list of events, for example connecting, connected, session_replaced, and a latency
// event in between would make them fail at random.
WireTimings without_pings()
{
    WireTimings timings = WireHarness::fast_timings();
    timings.ping_interval = 600;
    return timings;
}

// Comes back as a channel_left event whose data is "marker". That id is reserved: a test line
// using it would be taken for the marker and left out of the result.
const char* kMarkerLine = "{'type':'channel_left','channel_id':'marker'}";

// Compact JSON of an event's data, so records, lists and scalars compare as the
// server would see them. Invalid data (an event that carries nothing) reads as null.
QByteArray json_of(const QVariant& data)
{
    // A QJsonDocument can hold only an array or an object at the top, so the value is wrapped in a
    // one-item array and the text 'user' becomes ["user"]. Object keys come out in sorted order,
    // so expected strings must list their keys alphabetically.
    return QJsonDocument(QJsonArray{QJsonValue::fromVariant(data)}).toJson(QJsonDocument::Compact);
}

// Logs in, sends the line and a marker behind it, and returns the events the line gave
// (the marker's event left out). When the line ends the connection the marker never
// arrives: the events up to the worker's end are returned.
QList<ClientEvent> translate(WireHarness& h, const QByteArray& line)
{
    // A failed login gives the same empty list as a line without events. translation() and
    // voice_packets() therefore also check connected() before they accept silence as a pass.
    if (!h.login()) {
        return {};
    }
    // The line must bring its own line break. Messages are handled in the order sent, so once the
    // marker's event shows up the line before it has been dealt with completely. This proves that
    // a line gave nothing without waiting a fixed time.
    h.voice.send_raw(line);
    h.voice.send_raw(FakeVoiceServer::line(kMarkerLine));
    QList<ClientEvent> events;
    // Looks through the whole event list again on each call, because the marker may arrive behind
    // several events of the tested line. A session_replaced ends the worker without a disconnected
    // event, so this condition would not notice it; those tests use wait_for_worker_end() instead.
    const auto done = [&] {
        for (const ClientEvent& e : h.events()) {
            if ((e.event_type == "channel_left" && e.data.toString() == "marker") || e.event_type == "disconnected") {
                return true;
            }
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    // The short waits let events come in between checks, and the timer limits the whole loop to
    // about 5000 ms. If the time runs out, the events seen so far are returned and the caller's
    // comparison decides.
    while (!done() && waited.elapsed() < 5000) {
        h.wait_for_event("disconnected", 20);
    }
    // Drops what belongs to logging in, up to and including connected. Latency events depend on
    // timing and not on the line, so they are dropped too.
    bool after_login = false;
    for (const ClientEvent& e : h.events()) {
        if (e.event_type == "connected") {
            after_login = true;
        } else if (after_login && e.event_type != "latency" &&
                   !(e.event_type == "channel_left" && e.data.toString() == "marker")) {
            events.append(e);
        }
    }
    return events;
}

// Keeps order and duplicates, so comparing the result with a row's list checks the number and
// sequence of events as well as their kinds.
QStringList types_of(const QList<ClientEvent>& events)
{
    QStringList out;
    for (const ClientEvent& e : events) {
        out.append(e.event_type);
    }
    return out;
}

}  // namespace

// Sends raw lines from a fake voice server to a real client and inspects the resulting events.
// Test slots build their own WireHarness, so the current channel, the clock and a connection ended
// by one row cannot affect the next.
class ServerMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void translation_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("events");
        // JSON of each event's data in order, single-quoted; "ends" marks a conversion failure.
        QTest::addColumn<QStringList>("data");

        // Expected data stays in single-quoted form and is converted by json_text() in
        // translation(), just as the line is here. A row needs one data string per expected event,
        // in the same order.
        auto row = [](const char* name, const char* line, QStringList events, QStringList data) {
            QTest::newRow(name) << json_text(line) << events << data;
        };
        const QStringList none;
        // A number that cannot be converted breaks the connection, which shows as these two
        // events. Such rows leave data empty because translation() checks the error text instead.
        const QStringList ends{"connection_failed", "disconnected"};

        // Connection and preferences.
        row("later login_ok without preferences", "{'type':'login_ok'}", {"network_role", "client_preferences"},
            {"'user'", "{}"});
        // The marker and the line are sent after login, so this login_ok is a second one. It gives
        // the role and preferences as events of their own and no further connected event.
        row("later login_ok with role and preferences",
            "{'type':'login_ok','network_role':'moderator','client_preferences':{'favorite_channel_ids':['a']}}",
            {"network_role", "client_preferences"}, {"'moderator'", "{'favorite_channel_ids':['a']}"});
        // Preferences of the wrong type suppress just their own event; the role is still reported,
        // with its default. Absent preferences, in contrast, give an empty object.
        row("later login_ok with non-object preferences", "{'type':'login_ok','client_preferences':[1]}",
            {"network_role"}, {"'user'"});
        row("error without a message", "{'type':'error'}", {"server_error"}, {"'Server error'"});
        // Text fields accept other JSON scalars, so the number 404 arrives as the text '404'.
        row("error with a number as message", "{'type':'error','message':404}", {"server_error"}, {"'404'"});
        row("client_preferences absent", "{'type':'client_preferences'}", {"client_preferences"}, {"{}"});
        // A wrong type differs from an absent field here: the message is dropped without an event
        // and the connection stays open.
        row("client_preferences not an object", "{'type':'client_preferences','preferences':'x'}", none, none);
        row("unknown type", "{'type':'brand_new_feature','x':1}", none, none);
        row("no type", "{'message':'hello'}", none, none);
        // An answer to a ping that was not sent is ignored and must not yield a latency or error
        // event.
        row("pong of no pending ping", "{'type':'pong','id':'nobody'}", none, none);

        // Channels.
        row("channel_list without fields", "{'type':'channel_list'}", {"channel_list"},
            {"{'channels':[],'current_channel_id':'chn_worldwide'}"});
        // A channels value that is not a list reads as empty instead of dropping the message, so
        // current_channel_id still gets through, converted from 7 to '7'.
        row("channel_list with a non-list", "{'type':'channel_list','channels':{'a':1},'current_channel_id':7}",
            {"channel_list"}, {"{'channels':[],'current_channel_id':'7'}"});
        // Items are passed on unchecked, including the number 3, so a consumer has to expect
        // entries that are not objects. The waiting list of ptt_queue_state is filtered, by
        // comparison.
        row("channel_list keeps every item", "{'type':'channel_list','channels':[{'channel_id':'a'},3]}",
            {"channel_list"}, {"{'channels':[{'channel_id':'a'},3],'current_channel_id':'chn_worldwide'}"});
        row("channel_counts absent", "{'type':'channel_counts'}", {"channel_counts"}, {"{}"});
        // Null is a present value, so it does not become the default {} of the row above; the
        // message is dropped.
        row("channel_counts null", "{'type':'channel_counts','counts':null}", none, none);
        row("channel_joined without channel", "{'type':'channel_joined'}", {"channel_joined"}, {"{}"});
        row("channel_joined with a list", "{'type':'channel_joined','channel':[]}", none, none);
        row("channel_left without id", "{'type':'channel_left'}", {"channel_left"}, {"''"});
        row("channel_created", "{'type':'channel_created','channel':{'channel_id':'c'}}", {"channel_created"},
            {"{'channel_id':'c'}"});
        row("channel_updated not an object", "{'type':'channel_updated','channel':'c'}", none, none);
        // Without any fields the event still carries a usable title and message, and an empty
        // record as the channel.
        row("channel_admin_updated defaults", "{'type':'channel_admin_updated'}", {"channel_admin_updated"},
            {"{'channel':{},'message':'A Tarvex administrator updated your channel.','title':'Your channel was updated',"
             "'updated_at':''}"});
        row("channel_admin_updated not an object", "{'type':'channel_admin_updated','channel':1}", none, none);
        row("channel_action_error defaults", "{'type':'channel_action_error'}", {"channel_action_error"},
            {"{'action':'','message':'The channel could not be saved.'}"});

        // Push-to-talk.
        row("ptt_ack without state", "{'type':'ptt_ack'}", {"ptt_ack"}, {"null"});
        // The state is handed over in whatever shape the server gave it, here a nested record,
        // with no conversion to text.
        row("ptt_ack state as sent", "{'type':'ptt_ack','state':{'s':[1]}}", {"ptt_ack"}, {"{'s':[1]}"});
        row("ptt_queued defaults", "{'type':'ptt_queued'}", {"ptt_queued"}, {"{'position':1,'station':''}"});
        row("ptt_queued position 3", "{'type':'ptt_queued','position':3}", {"ptt_queued"}, {"{'position':3,'station':''}"});
        // Positions are cut toward zero: 3.9 gives 3 and, in the next row, -2.7 gives -2. Negative
        // positions are not clamped or refused.
        row("ptt_queued position 3.9", "{'type':'ptt_queued','position':3.9}", {"ptt_queued"},
            {"{'position':3,'station':''}"});
        row("ptt_queued position -2.7", "{'type':'ptt_queued','position':-2.7}", {"ptt_queued"},
            {"{'position':-2,'station':''}"});
        row("ptt_queued position text 3", "{'type':'ptt_queued','position':' 3 '}", {"ptt_queued"},
            {"{'position':3,'station':''}"});
        row("ptt_queued position true", "{'type':'ptt_queued','position':true}", {"ptt_queued"},
            {"{'position':1,'station':''}"});
        // The default 1 is for an absent key. A null is present but is no number, so it counts as
        // a failed conversion and ends the connection.
        row("ptt_queued position null", "{'type':'ptt_queued','position':null}", ends, {});
        // As text, '3.9' is refused, although the bare number 3.9 was accepted and cut above. Text
        // must spell a whole number.
        row("ptt_queued position text 3.9", "{'type':'ptt_queued','position':'3.9'}", ends, {});
        row("ptt_queued position not a number", "{'type':'ptt_queued','position':'third'}", ends, {});
        // 1e300 is a valid JSON number but does not fit 64 bits, so it is handled like a value
        // that is no number at all.
        row("ptt_queued position out of range", "{'type':'ptt_queued','position':1e300}", ends, {});
        row("ptt_queued position a list", "{'type':'ptt_queued','position':[3]}", ends, {});
        row("ptt_overridden", "{'type':'ptt_overridden','station':'K1OWN','position':'2'}", {"ptt_overridden"},
            {"{'position':2,'station':'K1OWN'}"});
        row("ptt_overridden bad position", "{'type':'ptt_overridden','position':{}}", ends, {});
        // Of the four waiting entries only {'station':'W1X'} is an object and survives. An
        // active_profile that is not an object leaves the key out entirely, so consumers must test
        // for its presence; the next row shows it included.
        row("ptt_queue_state keeps only object entries",
            "{'type':'ptt_queue_state','waiting':['K1ABC',{'station':'W1X'},null,[1]],'active_profile':'x'}",
            {"ptt_queue_state"},
            {"{'active_source_channel_id':'','active_source_channel_name':'','active_station':'',"
             "'channel_id':'chn_worldwide','message_id':'','waiting':[{'station':'W1X'}]}"});
        row("ptt_queue_state with profile", "{'type':'ptt_queue_state','channel_id':'c','active_profile':{'a':1}}",
            {"ptt_queue_state"},
            {"{'active_profile':{'a':1},'active_source_channel_id':'','active_source_channel_name':'',"
             "'active_station':'','channel_id':'c','message_id':'','waiting':[]}"});
        // The event is called remote_ptt, not ptt_state, so handlers must listen for that name.
        row("ptt_state defaults", "{'type':'ptt_state'}", {"remote_ptt"},
            {"{'active':false,'activity_order':[],'channel_id':'chn_worldwide','display_name':'',"
             "'source_channel_id':'','station':'','via_channel_link':false}"});
        // The text 'false' is not empty and therefore makes active true, while the number 0 makes
        // via_channel_link false. The activity_order passes through as it came, even as the text
        // 'x'.
        row("ptt_state active text false", "{'type':'ptt_state','active':'false','via_channel_link':0,'activity_order':'x'}",
            {"remote_ptt"},
            {"{'active':true,'activity_order':'x','channel_id':'chn_worldwide','display_name':'',"
             "'source_channel_id':'','station':'','via_channel_link':false}"});
        row("ptt_denied defaults", "{'type':'ptt_denied'}", {"ptt_denied"}, {"{'reason':'Channel busy','station':''}"});
        row("tx_timeout default", "{'type':'tx_timeout'}", {"tx_timeout"},
            {"'Transmission stopped after the 10-minute limit.'"});
        row("echo_test_state defaults", "{'type':'echo_test_state'}", {"echo_test_state"},
            {"{'enabled':false,'max_seconds':10}"});
        // Flags and numbers may arrive as text: 'yes' is true for being non-empty, and '15'
        // becomes the number 15.
        row("echo_test_state values", "{'type':'echo_test_state','enabled':'yes','max_seconds':'15'}",
            {"echo_test_state"}, {"{'enabled':true,'max_seconds':15}"});
        row("echo_test_state bad seconds", "{'type':'echo_test_state','max_seconds':'ten'}", ends, {});
        row("echo_test_playback_start default", "{'type':'echo_test_playback_start'}", {"echo_test_playback_start"},
            {"0"});
        // An absent count means 0, as in the row above, but an explicit null ends the connection.
        row("echo_test_playback_start bad count", "{'type':'echo_test_playback_start','packet_count':null}", ends, {});
        // The event carries no data, so the extra field x is ignored and the data reads as null.
        row("echo_test_playback_end", "{'type':'echo_test_playback_end','x':1}", {"echo_test_playback_end"}, {"null"});

        // Stations.
        row("station_list without stations", "{'type':'station_list'}", {"station_list"},
            {"{'activity_order':[],'channel_id':'chn_worldwide','linked_channels':[],'profiles':{},'stations':[]}"});
        // Null stations drop the whole message, unlike an absent list, which gives an empty one. A
        // consumer thus does not clear its list because of a null.
        row("station_list with null stations", "{'type':'station_list','stations':null}", none, none);
        // Station entries become text one by one: 7 gives '7' and null gives '', so the length
        // stays the same. The other fields keep whatever type they came with.
        row("station_list items as text", "{'type':'station_list','channel_id':'c','stations':['K1ABC',7,null],"
            "'profiles':[],'linked_channels':{},'activity_order':null}", {"station_list"},
            {"{'activity_order':null,'channel_id':'c','linked_channels':{},'profiles':[],'stations':['K1ABC','7','']}"});
        // Here a stations value that is not a list reads as an empty list and the event is still
        // sent. The channel_id defaults to '' and not to the current channel.
        row("linked_channel_station_list defaults", "{'type':'linked_channel_station_list','stations':'K1ABC'}",
            {"linked_channel_station_list"}, {"{'channel_id':'','profiles':{},'stations':[]}"});

        // Chat.
        row("chat defaults", "{'type':'chat'}", {"chat"},
            {"{'channel_id':'chn_worldwide','message_id':'','station':'Unknown','text':'','timestamp':1700000000}"});
        // A timestamp sent as text is converted to a number and keeps its fraction, and the
        // server's message id is not replaced.
        row("chat keeps the server's message id and a text timestamp",
            "{'type':'chat','station':'K1ABC','text':'hi','timestamp':'1700000100.5','channel_id':'c','message_id':'m9'}",
            {"chat"},
            {"{'channel_id':'c','message_id':'m9','station':'K1ABC','text':'hi','timestamp':1700000100.5}"});
        // A timestamp that is present but unreadable ends the connection; the arrival time is used
        // just when the key is absent.
        row("chat with a bad timestamp", "{'type':'chat','timestamp':'yesterday'}", ends, {});
        row("chat with a null timestamp", "{'type':'chat','timestamp':null}", ends, {});
        // The timestamp 1700000000 is the harness clock's wall time, which makes the default
        // predictable. Unlike chat, this event has a target and no channel_id.
        row("private_chat defaults", "{'type':'private_chat'}", {"private_chat"},
            {"{'message_id':'','station':'Unknown','target':'','text':'','timestamp':1700000000}"});
        row("private_chat with a bad timestamp", "{'type':'private_chat','timestamp':[]}", ends, {});
        // The complete message is passed on, including its type and the unknown field x, and no
        // defaults are filled in.
        row("chat_reaction as sent", "{'type':'chat_reaction','message_id':'m','actor':'k1abc','x':[1]}",
            {"chat_reaction"}, {"{'actor':'k1abc','message_id':'m','type':'chat_reaction','x':[1]}"});
        // Arrives as a server_error, so a failed private message takes the same route as the
        // general errors do.
        row("private_chat_error default", "{'type':'private_chat_error'}", {"server_error"},
            {"'Private message could not be delivered'"});

        // Notices and social.
        row("system_announcement absent", "{'type':'system_announcement'}", none, none);
        row("system_announcement not an object", "{'type':'system_announcement','announcement':[{}]}", none, none);
        row("system_announcement", "{'type':'system_announcement','announcement':{'announcement_id':4}}",
            {"system_announcement"}, {"{'announcement_id':4}"});
        row("system_announcement_cancelled default", "{'type':'system_announcement_cancelled'}",
            {"system_announcement_cancelled"}, {"0"});
        // The id is delivered as the number 12, not as text, so it can be compared with numeric
        // ids.
        row("system_announcement_cancelled text id", "{'type':'system_announcement_cancelled','announcement_id':'12'}",
            {"system_announcement_cancelled"}, {"12"});
        row("system_announcement_cancelled bad id", "{'type':'system_announcement_cancelled','announcement_id':'x'}",
            ends, {});

        // Every type that passes the whole message.
        for (const QString& type : WHOLE_MESSAGE_TYPES) {
            // Builds the rows from the constant itself, so a type added to WHOLE_MESSAGE_TYPES is
            // tested without a new row here. The made-up payload shows that the content is not
            // looked at.
            const QJsonObject message{{"type", type}, {"payload", QJsonArray{1, "two"}}};
            QTest::newRow(qPrintable(type)) << FakeVoiceServer::line(message) << QStringList{type}
                                            << QStringList{"{'payload':[1,'two'],'type':'" + type + "'}"};
        }
    }

    void translation()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, events);
        QFETCH(QStringList, data);
        WireHarness h(without_pings());
        // The line break ends the message on the wire; rows made with json_text() do not contain
        // one.
        const QList<ClientEvent> got = translate(h, line + '\n');
        QCOMPARE(types_of(got), events);
        // value(0) returns empty text when a row expects no events, where at(0) would assert.
        if (events.value(0) == "connection_failed") {
            // The wording is checked loosely here because the rows fail on different fields; one
            // complete message is compared in messages_after_a_failure_are_not_translated(). The
            // early return skips the final check, which expects an open connection.
            QVERIFY2(got.first().data.toString().contains("is not a number"), qPrintable(got.first().data.toString()));
            QVERIFY(!h.client->connected());
            return;
        }
        for (int i = 0; i < data.size(); ++i) {
            // The brackets match the array that json_of() puts around the value. Comparing text
            // makes a difference in any nested field show up in the failure output.
            QCOMPARE(json_of(got.at(i).data), "[" + json_text(data.at(i).toUtf8().constData()) + "]");
        }
        QVERIFY(h.client->connected());
    }

    // Whole numbers reach the dispatcher as integers, not as doubles.
    void whole_numbers_are_integers()
    {
        WireHarness h(without_pings());
        const QList<ClientEvent> got = translate(h, json_text("{'type':'ptt_queued','position':2.5}\n"));
        QCOMPARE(types_of(got), QStringList{"ptt_queued"});
        // In JSON text a double 2.0 and an integer 2 look alike, so translation() cannot tell them
        // apart. The type of the variant has to be examined directly.
        QCOMPARE(got.first().data.toMap().value("position").typeId(), QMetaType::LongLong);
    }

    void channel_joined_moves_the_current_channel_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("channel");
        QTest::newRow("with an id") << json_text("{'type':'channel_joined','channel':{'channel_id':'chn_ragchew'}}")
                                    << "chn_ragchew";
        // A missing channel reads as an empty record, and the missing id then falls back to
        // chn_worldwide, so the current channel does change.
        QTest::newRow("without channel") << json_text("{'type':'channel_joined'}") << "chn_worldwide";
        QTest::newRow("with a number id") << json_text("{'type':'channel_joined','channel':{'channel_id':42}}") << "42";
        // The message is dropped before it can touch any state, so the id set at the start of the
        // test remains.
        QTest::newRow("not an object changes nothing") << json_text("{'type':'channel_joined','channel':'x'}")
                                                       << "chn_before";
    }

    void channel_joined_moves_the_current_channel()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, channel);
        WireHarness h(without_pings());
        // A starting id that no message contains lets the test tell "unchanged" apart from "reset
        // to the default".
        h.client->set_current_channel_id("chn_before");
        // The returned events are not needed. The call is used to log in and to wait until the
        // marker has passed, after which the new channel must be in effect. The marker's own
        // channel_left does not change it.
        translate(h, line + '\n');
        QCOMPARE(h.client->current_channel_id(), channel);
        // The defaults that name the current channel follow it.
        h.voice.send_raw(json_text("{'type':'chat','text':'x'}\n"));
        QVERIFY(h.wait_for_event("chat"));
        QCOMPARE(h.data_of("chat").toMap().value("channel_id").toString(), channel);
        // Outgoing messages must use the same id as incoming defaults, or speech would go to a
        // channel the user has left.
        h.client->send_ptt(true);
        QVERIFY(h.voice.wait_for_message("ptt_start"));
        QCOMPARE(h.voice.last("ptt_start").value("channel_id").toString(), channel);
    }

    void chat_without_timestamp_carries_the_arrival_time()
    {
        WireHarness h(without_pings());
        QVERIFY(h.login());
        // The clock is moved after login and before sending, so the test would fail if the stamp
        // were taken when the connection was made. The .75 shows that fractions of a second are
        // kept.
        h.clock->set_wall_time(1765800000.75);
        h.voice.send_raw(json_text("{'type':'private_chat','text':'x'}\n"));
        QVERIFY(h.wait_for_event("private_chat"));
        QCOMPARE(h.data_of("private_chat").toMap().value("timestamp").toDouble(), 1765800000.75);
    }

    void voice_packets_data()
    {
        QTest::addColumn<QJsonValue>("audio");
        QTest::addColumn<QByteArray>("packet");  // empty: dropped
        // Makes a repeatable pattern with varied bytes: bytes(2) is 7 and 138. As 131 is odd,
        // values repeat only after 256 bytes, so swapped or lost parts of a large packet are
        // noticed.
        auto bytes = [](int size) {
            QByteArray b(size, Qt::Uninitialized);
            for (int i = 0; i < size; ++i) {
                b[i] = char(i * 131 + 7);
            }
            return b;
        };
        auto b64 = [](const QByteArray& b) { return QJsonValue(QString::fromLatin1(b.toBase64())); };
        QTest::newRow("1 byte") << b64(bytes(1)) << bytes(1);
        QTest::newRow("2 bytes") << b64(bytes(2)) << bytes(2);
        // The limit applies to the decoded size, not to the longer Base64 text, and the limit
        // itself still passes. One byte more in the next row drops the packet.
        QTest::newRow("4096 bytes") << b64(bytes(MAX_VOICE_PACKET_BYTES)) << bytes(MAX_VOICE_PACKET_BYTES);
        QTest::newRow("4097 bytes") << b64(bytes(MAX_VOICE_PACKET_BYTES + 1)) << QByteArray();
        QTest::newRow("empty text") << QJsonValue("") << QByteArray();
        // Padding alone decodes to no bytes, which is handled like empty text: there is no packet
        // to play.
        QTest::newRow("only padding") << QJsonValue("====") << QByteArray();
        // Base64 text must come in groups of four. "AAE" lacks its final "=" and is refused,
        // though a lenient decoder would read two bytes from it.
        QTest::newRow("missing padding") << QJsonValue("AAE") << QByteArray();
        QTest::newRow("missing both pads") << QJsonValue("AQ") << QByteArray();
        // By default QByteArray::fromBase64() skips characters outside the alphabet, so line
        // breaks, blanks and the like would go unnoticed. These rows require strict decoding, in
        // which a single stray character drops the packet.
        QTest::newRow("a line break") << QJsonValue("AAEC\nAwQF") << QByteArray();
        QTest::newRow("a trailing line break") << QJsonValue("AAECAwQF\n") << QByteArray();
        QTest::newRow("a blank") << QJsonValue("AAEC AwQF") << QByteArray();
        QTest::newRow("url-safe alphabet") << QJsonValue("-_-_") << QByteArray();
        // Padding may stand only at the end, even though the length of eight is a multiple of
        // four.
        QTest::newRow("padding in the middle") << QJsonValue("AA==AAAA") << QByteArray();
        QTest::newRow("three pads") << QJsonValue("A===") << QByteArray();
        QTest::newRow("too much padding") << QJsonValue("AAE==") << QByteArray();
        QTest::newRow("non-ASCII letter") << QJsonValue(QString::fromUtf8("AA\xc3\xa9=")) << QByteArray();
        // Written as text, 1234 would be four valid Base64 characters. The row makes sure that
        // audio has to be a JSON string and is not converted like other text fields.
        QTest::newRow("a number") << QJsonValue(1234) << QByteArray();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray();
        QTest::newRow("a list") << QJsonValue(QJsonArray{"AAEC"}) << QByteArray();
        // A and B stand for the bits 000000 and 000001. The first eight bits form one zero byte
        // and the remaining 0001 is ignored. The explicit length of 1 is needed because a C string
        // would end at the zero.
        QTest::newRow("non-zero pad bits are accepted") << QJsonValue("AB==") << QByteArray("\x00", 1);
    }

    void voice_packets()
    {
        QFETCH(QJsonValue, audio);
        QFETCH(QByteArray, packet);
        WireHarness h(without_pings());
        const QJsonObject message{{"type", "voice"}, {"station", "K1ABC"}, {"sequence", 17},
                                  {"codec", "pcm"}, {"channel_id", "chn_test"}, {"audio", audio}};
        const QList<ClientEvent> got = translate(h, FakeVoiceServer::line(message));
        // Bad audio costs one packet, not the connection, in contrast to the failed number
        // conversions. This is checked before the two cases part, so it holds for dropped and
        // accepted packets.
        QVERIFY(h.client->connected());
        if (packet.isEmpty()) {
            QCOMPARE(types_of(got), QStringList());
            return;
        }
        QCOMPARE(types_of(got), QStringList{"voice"});
        const QVariantMap data = got.first().data.toMap();
        QCOMPARE(data.value("packet").toByteArray(), packet);
        QCOMPARE(data.value("station").toString(), QStringLiteral("K1ABC"));
        QCOMPARE(data.value("sequence").toLongLong(), 17);
        QCOMPARE(data.value("codec").toString(), QStringLiteral("pcm"));
        QCOMPARE(data.value("channel_id").toString(), QStringLiteral("chn_test"));
    }

    void voice_defaults()
    {
        WireHarness h(without_pings());
        // The text AAEC decodes to the three bytes 0, 1 and 2.
        const QList<ClientEvent> got = translate(h, json_text("{'type':'voice','audio':'AAEC'}\n"));
        QCOMPARE(types_of(got), QStringList{"voice"});
        const QVariantMap data = got.first().data.toMap();
        QCOMPARE(data.value("packet").toByteArray(), QByteArray("\x00\x01\x02", 3));
        QCOMPARE(data.value("station").toString(), QString());
        // The sequence key is present but holds an invalid variant, so a consumer can tell a
        // packet without a number from one numbered 0.
        QVERIFY(data.contains("sequence") && !data.value("sequence").isValid());
        QCOMPARE(data.value("codec").toString(), QStringLiteral("opus"));
        QCOMPARE(data.value("channel_id").toString(), QStringLiteral("chn_worldwide"));
    }

    void session_replaced_ends_with_itself_only_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("with the server's text")
            << json_text("{'type':'session_replaced','message':'Station identity already active on another device.'}")
            << "Station identity already active on another device.";
        // Without a message field a built-in sentence is used, so the user still learns why the
        // session ended.
        QTest::newRow("default text") << json_text("{'type':'session_replaced'}")
                                      << "This account signed in on another computer.";
    }

    void session_replaced_ends_with_itself_only()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        WireHarness h(without_pings());
        QVERIFY(h.login());
        // Whatever follows on the wire is never read.
        h.voice.send_raw(line + '\n' + json_text("{'type':'error','message':'late'}\n"));
        // No disconnected event follows a takeover, so the test waits for the worker itself to
        // finish before it compares the events.
        QVERIFY(h.wait_for_worker_end());
        // The full list is compared to show what is missing: neither disconnected nor the
        // server_error of the second line may appear. A consumer could otherwise take the takeover
        // for a lost connection.
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "session_replaced"}));
        QCOMPARE(h.data_of("session_replaced").toString(), text);
        QVERIFY(!h.client->connected());
        // Sending after the end must report failure to the caller and not accept text that nobody
        // will deliver.
        QVERIFY(!h.client->send_chat("hello"));
        // The client has to close the socket on its side, exactly once. The server notices this a
        // little later, hence the wait.
        QVERIFY(h.voice.wait_for([&] { return h.voice.closed_by_client_count() == 1; }));
    }

    void messages_after_a_failure_are_not_translated()
    {
        WireHarness h(without_pings());
        QVERIFY(h.login());
        // Both messages go out in one write, so the chat may already be in the client's buffer
        // when the position fails. It must still be discarded.
        h.voice.send_raw(json_text("{'type':'ptt_queued','position':'soon'}\n{'type':'chat','text':'after'}\n"));
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "connection_failed", "disconnected"}));
        // The text names the field and the message type, which is what makes a faulty server
        // message traceable from a log.
        QCOMPARE(h.data_of("connection_failed").toString(),
                 QStringLiteral("Invalid server message: position of ptt_queued is not a number"));
    }

    // The fake offers one sample of every type, and every one has a translator.
    void fake_server_covers_every_type()
    {
        QCOMPARE(FakeVoiceServer::server_message_types(), translated_server_message_types());
        // The first comparison would still pass if a type vanished from both lists; the fixed
        // count catches that. Adding a type means adding a sample and a translator and raising
        // this number.
        QCOMPARE(translated_server_message_types().size(), 51);

        WireHarness h(without_pings());
        QVERIFY(h.login());
        QStringList silent;
        int markers = 0;
        // Counts the markers seen since login, because h.events() keeps growing over the loop. One
        // that merely asked whether a marker exists would be satisfied by that of an earlier type.
        const auto markers_seen = [&h] {
            int seen = 0;
            for (const ClientEvent& e : h.events()) {
                seen += e.event_type == "channel_left" && e.data.toString() == "marker" ? 1 : 0;
            }
            return seen;
        };
        for (const QString& type : FakeVoiceServer::server_message_types()) {
            if (type == "session_replaced" || type == "pong") {
                continue;  // they act on the connection; covered above and in the heartbeat tests
            }
            // Collects pending events first, so that they fall into the earlier count and are not
            // credited to the type tested next.
            h.collect();
            const auto before = h.events().size();
            h.voice.send(FakeVoiceServer::sample_message(type));
            h.voice.send_raw(FakeVoiceServer::line(kMarkerLine));
            ++markers;
            QElapsedTimer waited;
            waited.start();
            // No event is named __none__, so the call runs for its short timeout and takes in
            // events meanwhile. The loop ends when this round's marker has arrived or after 5000
            // ms.
            while (markers_seen() < markers && waited.elapsed() < 5000) {
                h.wait_for_event("__none__", 10);
            }
            // The marker alone adds one event, so a translated sample must bring the growth to at
            // least two. For example, going from 10 to 11 events means the type gave nothing.
            if (h.events().size() - before < 2) {
                silent.append(type);
            }
        }
        // Names are gathered instead of stopping at the first, so one run reports all silent types
        // together. The connection check after it shows that no sample failed a conversion.
        QCOMPARE(silent, QStringList());
        QVERIFY(h.client->connected());
    }

    void fake_server_answers_requests()
    {
        WireHarness h(without_pings());
        // From here the fake replies to client requests by itself, where the other tests push
        // their lines by hand. The offline station is set in advance for the private message near
        // the end.
        h.voice.answer_requests();
        h.voice.set_offline_stations({"K9OFF"});
        QVERIFY(h.login());

        QVERIFY(h.client->join_channel("chn_ragchew"));
        QVERIFY(h.wait_for_event("station_list"));
        // The current channel is moved by the server's channel_joined answer, and the station list
        // comes behind it.
        QCOMPARE(h.client->current_channel_id(), QStringLiteral("chn_ragchew"));
        QCOMPARE(h.data_of("station_list").toMap().value("stations").toStringList(), QStringList{"N0CALL"});

        h.client->send_ptt(true);
        QVERIFY(h.wait_for_event("ptt_ack"));
        QCOMPARE(h.data_of("ptt_ack").toString(), QStringLiteral("transmitting"));
        // Replaces the fake's answer to the next key press, so the same send_ptt(true) call now
        // leads to ptt_queued with position 2 and not to ptt_ack.
        h.voice.set_ptt_answer(QJsonObject{{"type", "ptt_queued"}, {"station", "N0CALL"}, {"position", 2}});
        h.client->send_ptt(true);
        QVERIFY(h.wait_for_event("ptt_queued"));
        QCOMPARE(h.data_of("ptt_queued").toMap().value("position").toLongLong(), 2);

        QVERIFY(h.client->send_chat_reaction("m1", "x", false, "chn_ragchew", true));
        QVERIFY(h.wait_for_event("chat_reaction"));
        QCOMPARE(h.data_of("chat_reaction").toMap().value("actor").toString(), QStringLiteral("N0CALL"));

        QVERIFY(h.client->send_station_action("user_search", {{"query", "k1"}}));
        QVERIFY(h.wait_for_event("user_search_results"));
        QCOMPARE(h.data_of("user_search_results").toMap().value("query").toString(), QStringLiteral("k1"));

        QVERIFY(h.client->send_station_action("linked_channel_stations",
                                              {{"channel_id", "chn_ragchew"}, {"linked_channel_id", "chn_far"}}));
        QVERIFY(h.wait_for_event("linked_channel_station_list"));
        // The reply is filed under the linked channel, chn_far, and not under the channel the
        // request was made from.
        QCOMPARE(h.data_of("linked_channel_station_list").toMap().value("channel_id").toString(),
                 QStringLiteral("chn_far"));

        QVERIFY(h.client->set_echo_test(false));
        QVERIFY(h.wait_for_event("echo_test_state"));
        QCOMPARE(h.data_of("echo_test_state").toMap().value("enabled").toBool(), false);

        // The name is sent in lower case while the fake knows K9OFF, so the match must not depend
        // on case. The failure arrives as server_error, although the send itself returned true.
        QVERIFY(h.client->send_private_chat("k9off", "anyone?"));
        QVERIFY(h.wait_for_event("server_error"));
        QCOMPARE(h.data_of("server_error").toString(), QStringLiteral("K9OFF is offline"));

        QVERIFY(h.client->leave_channel("chn_ragchew"));
        QVERIFY(h.wait_for_event("channel_left"));
        QCOMPARE(h.data_of("channel_left").toString(), QStringLiteral("chn_ragchew"));
        // After this series of requests the connection must still be up, so none of the fake's
        // answers failed a conversion.
        QVERIFY(h.client->connected());
    }
};

// The client and the fake server need an event loop but no window, which a QCoreApplication
// provides.
QTEST_GUILESS_MAIN(ServerMessagesTest)
#include "tst_server_messages.moc"
