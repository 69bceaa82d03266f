// The client-to-server senders: the exact line each writes, their guards, the chat
// and voice limits, and the failure text each posts when its write fails.
#include "support/wire_harness.h"

#include <QRegularExpression>
#include <QtTest>
#include <functional>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Runs one sender; returns what it returned (send_ptt returns nothing: true).
using Sender = std::function<bool(TarvexClient&)>;

// catalogue() makes this the current channel before it runs a row, which is why the push-to-talk,
// voice and chat rows expect it in channel_id although their calls name no channel.
const QString kChannel = QStringLiteral("chn_test");

// The tests compare exact line counts and positions, such as lines().at(1) or a total of 2, and a
// heartbeat line written in between would shift them. Only the ping interval is stretched; the
// other timings stay as fast as the harness makes them.
WireTimings without_pings()
{
    WireTimings timings = WireHarness::fast_timings();
    timings.ping_interval = 600;
    return timings;
}

// Lets the length tests tell characters from UTF-16 units: 499 letters and one of these make 500
// characters but 501 units.
QString emoji()
{
    return QString::fromUtf8("\xf0\x9f\x98\x80");  // U+1F600: two UTF-16 units, one character
}

// Every event after the login, leaving out the heartbeat's latency.
QStringList events_after_login(WireHarness& h)
{
    h.collect();
    QStringList types = h.types();
    // A login posts these two by itself, so an empty list after the removal means that the sender
    // under test posted no event of its own.
    types.removeAll(QStringLiteral("connecting"));
    types.removeAll(QStringLiteral("connected"));
    return types;
}

// Wraps a station action as a Sender, with sent() reducing its SendResult to the bool the tables
// need. The values are captured by copy because the row runs long after this call has returned.
// The type is captured as a bare pointer, so it has to be a string literal or something else that
// lives as long.
Sender action(const char* type, JsonObject values)
{
    return [type, values](TarvexClient& c) { return c.send_station_action(QString::fromLatin1(type), values).sent(); };
}

}  // namespace

// Qt Test runs each slot once per row of the slot with the same name and _data at its end. Each
// run builds its own WireHarness, so no line, event or channel carries over from one row to the
// next. Most tests log in, run a sender, wait until the fake server has received a known line, and
// then compare what was recorded there with the events the client posted.
class WireSendersTest : public QObject {
    Q_OBJECT

private slots:
    void catalogue_data()
    {
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("join_channel") << Sender([](TarvexClient& c) { return c.join_channel("chn_new"); })
                                      << QByteArray("{'type':'join_channel','channel_id':'chn_new'}");
        // An empty id is still written here, whereas join_channel refuses one, as
        // guards_that_write_nothing() checks.
        QTest::newRow("leave_channel with an empty id")
            << Sender([](TarvexClient& c) { return c.leave_channel(QString()); })
            << QByteArray("{'type':'leave_channel','channel_id':''}");
        QTest::newRow("ptt pressed") << Sender([](TarvexClient& c) { c.send_ptt(true); return true; })
                                     << QByteArray("{'type':'ptt_start','channel_id':'chn_test'}");
        QTest::newRow("ptt released") << Sender([](TarvexClient& c) { c.send_ptt(false); return true; })
                                      << QByteArray("{'type':'ptt_stop','channel_id':'chn_test'}");
        QTest::newRow("echo test on") << Sender([](TarvexClient& c) { return c.set_echo_test(true); })
                                      << QByteArray("{'type':'echo_test_enable'}");
        QTest::newRow("echo test off") << Sender([](TarvexClient& c) { return c.set_echo_test(false); })
                                       << QByteArray("{'type':'echo_test_disable'}");
        // The length is given explicitly so that exactly these four raw bytes are sent. Base64
        // turns 01 02 03 into AQID, and the single byte ff left over into /w==, so the padding has
        // to be kept.
        QTest::newRow("voice, raw pcm")
            << Sender([](TarvexClient& c) { return c.send_voice_packet(QByteArray("\x01\x02\x03\xff", 4), 7, "pcm"); })
            << QByteArray("{'type':'voice','sequence':7,'codec':'pcm','channel_id':'chn_test','audio':'AQID/w=='}");
        // Leaving out the codec must give opus. Three bytes of fb encode to +/v7, which holds both
        // characters that differ in the URL-safe alphabet, so the row pins the standard one.
        QTest::newRow("voice, opus by default")
            << Sender([](TarvexClient& c) { return c.send_voice_packet(QByteArray(3, '\xfb'), 1); })
            << QByteArray("{'type':'voice','sequence':1,'codec':'opus','channel_id':'chn_test','audio':'+/v7'}");
        QTest::newRow("chat, trimmed and escaped")
            << Sender([](TarvexClient& c) {
                   return c.send_chat(QString::fromUtf8("\t caf\xc3\xa9 \xf0\x9f\x98\x80 \"hi\"\n"), "m1");
               })
            << QByteArray("{'type':'chat','text':'caf\\u00e9 \\ud83d\\ude00 \\'hi\\'','channel_id':'chn_test',"
                          "'message_id':'m1'}");
        // Both the target and the text lose their outer blanks, but only the target changes case.
        // A private chat carries no channel_id, although a current channel is set.
        QTest::newRow("private chat, target upper-cased")
            << Sender([](TarvexClient& c) { return c.send_private_chat(" k1abc-l ", " 73 ", "m2"); })
            << QByteArray("{'type':'private_chat','target':'K1ABC-L','text':'73','message_id':'m2'}");
        // The heart is followed by the variation selector U+FE0F, which has to survive as a second
        // escape. The two flags in the call are private and active, in that order around the
        // target.
        QTest::newRow("chat reaction")
            << Sender([](TarvexClient& c) {
                   return c.send_chat_reaction("m3", QString::fromUtf8("\xe2\x9d\xa4\xef\xb8\x8f"), true, "K1ABC", false);
               })
            << QByteArray("{'type':'chat_reaction','message_id':'m3','reaction':'\\u2764\\ufe0f','private':true,"
                          "'target':'K1ABC','active':false}");
        // The fields are deliberately not in alphabetical order: source_channel_id comes last here
        // and must come last on the wire. Building the line through a QJsonObject would sort the
        // keys and fail this row.
        QTest::newRow("station action in the caller's order")
            << action("create_channel_link", {{"link_name", "Net"},
                                              {"target_channel_id", "chn_b"},
                                              {"schedule_type", "weekly"},
                                              {"weekday", 6},
                                              {"start_time", "19:00"},
                                              {"end_time", "20:30"},
                                              {"timezone_name", "Europe/Berlin"},
                                              {"link_mode", "two_way"},
                                              {"source_channel_id", "chn_a"}})
            << QByteArray("{'type':'create_channel_link','link_name':'Net','target_channel_id':'chn_b',"
                          "'schedule_type':'weekly','weekday':6,'start_time':'19:00','end_time':'20:30',"
                          "'timezone_name':'Europe/Berlin','link_mode':'two_way','source_channel_id':'chn_a'}");
        // An empty optional is written as null and the field stays in the line. The next row gives
        // the same field a value and expects the plain number 3600.
        QTest::newRow("station action with an absent value")
            << action("block_channel_link_requests", {{"channel_id", "chn_a"},
                                                      {"linked_channel_id", "chn_b"},
                                                      {"policy_type", "block_until_revoked"},
                                                      {"duration_seconds", std::optional<qint64>()}})
            << QByteArray("{'type':'block_channel_link_requests','channel_id':'chn_a','linked_channel_id':'chn_b',"
                          "'policy_type':'block_until_revoked','duration_seconds':null}");
        QTest::newRow("station action with a present optional")
            << action("block_channel_link_requests", {{"channel_id", "chn_a"},
                                                      {"linked_channel_id", "chn_b"},
                                                      {"policy_type", "temp_block"},
                                                      {"duration_seconds", std::optional<qint64>(3600)}})
            << QByteArray("{'type':'block_channel_link_requests','channel_id':'chn_a','linked_channel_id':'chn_b',"
                          "'policy_type':'temp_block','duration_seconds':3600}");
        // Nested lists and objects keep their order too, and an empty list is written as [] rather
        // than left out.
        QTest::newRow("station action with lists and an object")
            << action("update_client_preferences",
                      {{"dashboard_channel_ids", JsonArray{"chn_a", "chn_b"}},
                       {"favorite_channel_ids", JsonArray()},
                       {"notification_settings", JsonObject{{"chat", true}, {"ptt_start", false}}}})
            << QByteArray("{'type':'update_client_preferences','dashboard_channel_ids':['chn_a','chn_b'],"
                          "'favorite_channel_ids':[],'notification_settings':{'chat':true,'ptt_start':false}}");
        // The number is 2^53 + 1, the first whole number a double cannot hold; passing through one
        // would write 9007199254740992.
        QTest::newRow("station action with whole numbers and flags")
            << action("resolve_channel_admin_invitation", {{"invitation_id", qint64(9007199254740993)}, {"accepted", true}})
            << QByteArray("{'type':'resolve_channel_admin_invitation','invitation_id':9007199254740993,'accepted':true}");
        // With no values the line must close straight after the type, without a stray comma. It is
        // the same line that set_echo_test(false) writes.
        QTest::newRow("station action without values") << action("echo_test_disable", {})
                                                       << QByteArray("{'type':'echo_test_disable'}");
    }

    // The fake server records the raw line, so field order and escaping are checked too.
    void catalogue()
    {
        QFETCH(Sender, sender);
        QFETCH(QByteArray, expected);
        // The rows use single quotes to stay readable, and here each becomes a double quote. This
        // also turns \' in the chat row into the escaped quote \" that JSON needs, and it means
        // that no row can expect a real apostrophe.
        expected.replace('\'', '"');
        WireHarness h(without_pings());
        QVERIFY(h.login());
        h.client->set_current_channel_id(kChannel);
        QVERIFY(sender(*h.client));
        QVERIFY(h.voice.wait_for([&] { return h.voice.lines().size() >= 2; }));
        QCOMPARE(h.voice.lines().at(1), expected);
        QCOMPARE(events_after_login(h), QStringList());
    }

    // Reusing the rows means that a sender added to the catalogue is also checked offline. The
    // expected line is simply not fetched there.
    void catalogue_while_not_connected_data() { catalogue_data(); }

    void catalogue_while_not_connected()
    {
        QFETCH(Sender, sender);
        WireHarness h(without_pings());
        // The two push-to-talk rows return true whatever happens, so they are told apart by their
        // names: a row for send_ptt must begin with "ptt", and no other row may. All the others
        // have to return false while there is no connection.
        const bool ptt = QByteArray(QTest::currentDataTag()).startsWith("ptt");
        QCOMPARE(sender(*h.client), ptt);  // send_ptt returns nothing

        // Connected once and then disconnected: still nothing goes out.
        QVERIFY(h.login());
        h.client->disconnect(true);
        QCOMPARE(sender(*h.client), ptt);
        // Once the server has seen the close, everything written before it has arrived.
        QVERIFY(h.voice.wait_for([&] { return h.voice.closed_by_client_count() == 1; }));
        // Logins and disconnects together must account for all the lines, so one stray sender line
        // breaks the equality. The sum holds whether or not a disconnect line was written.
        QCOMPARE(h.voice.count("login") + h.voice.count("disconnect"), h.voice.lines().size());
        h.collect();
        // The exact list also shows that the refused calls posted no error, neither before the
        // login nor after the disconnect.
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "disconnected"}));
    }

    // Each row is refused on its arguments alone, since the client is logged in when it runs.
    // Blank texts and targets count as empty because they are trimmed first.
    void guards_that_write_nothing_data()
    {
        QTest::addColumn<Sender>("sender");
        QTest::newRow("join_channel with an empty id") << Sender([](TarvexClient& c) { return c.join_channel(""); });
        QTest::newRow("chat of blanks") << Sender([](TarvexClient& c) { return c.send_chat(" \t\n "); });
        QTest::newRow("private chat of blanks") << Sender([](TarvexClient& c) { return c.send_private_chat("K1ABC", "  "); });
        QTest::newRow("private chat without a target")
            << Sender([](TarvexClient& c) { return c.send_private_chat("  ", "hello"); });
        QTest::newRow("empty voice packet") << Sender([](TarvexClient& c) { return c.send_voice_packet({}, 1); });
        QTest::newRow("voice packet of 4097 bytes")
            << Sender([](TarvexClient& c) { return c.send_voice_packet(QByteArray(MAX_VOICE_PACKET_BYTES + 1, 'x'), 1); });
    }

    void guards_that_write_nothing()
    {
        QFETCH(Sender, sender);
        WireHarness h(without_pings());
        QVERIFY(h.login());
        QVERIFY(!sender(*h.client));
        // A marker behind it shows that nothing went out in between.
        QVERIFY(h.client->set_echo_test(false));
        QVERIFY(h.voice.wait_for_message("echo_test_disable"));
        // The login and the marker make two lines. Lines arrive in the order they were written, so
        // anything the refused sender had put out would be counted by the time the marker is seen.
        QCOMPARE(h.voice.lines().size(), 2);
        QCOMPARE(events_after_login(h), QStringList());
        QVERIFY(h.client->connected());
    }

    // The sizes stand on both sides of each bound. The limit applies to the raw bytes, not to the
    // encoded text: 4096 bytes pass although base64 makes 5464 characters of them.
    void voice_packet_sizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("0 bytes") << 0 << false;
        QTest::newRow("1 byte") << 1 << true;
        QTest::newRow("4096 bytes") << MAX_VOICE_PACKET_BYTES << true;
        QTest::newRow("4097 bytes") << MAX_VOICE_PACKET_BYTES + 1 << false;
    }

    void voice_packet_sizes()
    {
        QFETCH(int, size);
        QFETCH(bool, sent);
        WireHarness h(without_pings());
        QVERIFY(h.login());
        // The loop below sets each byte, so the uninitialised contents are never read. For size 0
        // it does not run and the packet stays empty.
        QByteArray packet(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) {
            // Only the low eight bits are kept, giving 11, 48, 85 and so on, with 270 wrapping to
            // 14 at i = 7. As 37 is odd, any 256 bytes in a row are all different, so the large
            // packet covers every byte value.
            packet[i] = char(i * 37 + 11);
        }
        QCOMPARE(h.client->send_voice_packet(packet, 42), sent);
        QVERIFY(h.client->set_echo_test(false));
        QVERIFY(h.voice.wait_for_message("echo_test_disable"));
        QCOMPARE(h.voice.count("voice"), sent ? 1 : 0);
        if (sent) {
            // Decoding what the server received and comparing it with the packet shows that no
            // byte was lost or changed on the way.
            QCOMPARE(QByteArray::fromBase64(h.voice.last("voice").value("audio").toString().toLatin1()), packet);
        }
        QCOMPARE(events_after_login(h), QStringList());
    }

    // The limit counts characters after trimming. 499 letters and an emoji are 501 UTF-16 units
    // but 500 characters and pass; 500 letters and an emoji are one character too many. The last
    // row is 505 units long, but its five outer blanks do not count.
    void chat_length_limit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        const QString a500(MAX_CHAT_LENGTH, QLatin1Char('a'));
        QTest::newRow("500 characters") << a500 << true;
        QTest::newRow("501 characters") << a500 + QLatin1Char('a') << false;
        QTest::newRow("500 characters ending in an emoji") << a500.left(499) + emoji() << true;
        QTest::newRow("501 characters ending in an emoji") << a500 + emoji() << false;
        QTest::newRow("500 emoji (1000 UTF-16 units)") << emoji().repeated(MAX_CHAT_LENGTH) << true;
        QTest::newRow("500 characters inside blanks") << QStringLiteral("   ") + a500 + QStringLiteral(" \n") << true;
    }

    void chat_length_limit()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        // Both chat senders share the limit and its message. Each gets a fresh harness, so the
        // counts and events of the first cannot hide or spoil those of the second.
        for (const bool is_private : {false, true}) {
            WireHarness h(without_pings());
            QVERIFY(h.login());
            const bool result = is_private ? h.client->send_private_chat("K1ABC", text, "m") : h.client->send_chat(text, "m");
            QCOMPARE(result, sent);
            // The marker is sent for refused texts too: a missing chat line proves something only
            // after a later line has arrived.
            QVERIFY(h.client->set_echo_test(false));
            QVERIFY(h.voice.wait_for_message("echo_test_disable"));
            const QString type = is_private ? "private_chat" : "chat";
            QCOMPARE(h.voice.count(type), sent ? 1 : 0);
            if (sent) {
                QCOMPARE(h.voice.last(type).value("text").toString(), text.trimmed());
                QCOMPARE(events_after_login(h), QStringList());
            } else {
                // Unlike a blank text, which is dropped silently, an over-long one is reported to
                // the user. It is an event without a loss of connection, so the client must still
                // be connected afterwards.
                QCOMPARE(events_after_login(h), QStringList{"server_error"});
                QCOMPARE(h.data_of("server_error").toString(), QStringLiteral("Chat messages are limited to 500 characters"));
                QVERIFY(h.client->connected());
            }
        }
    }

    // Being offline takes precedence over the length limit: the same texts that post server_error
    // when logged in must only return false here. Without a login there are no connection events
    // either, so the list has to be completely empty.
    void over_long_chat_while_offline_posts_nothing()
    {
        WireHarness h(without_pings());
        QVERIFY(!h.client->send_chat(QString(MAX_CHAT_LENGTH + 1, QLatin1Char('a'))));
        QVERIFY(!h.client->send_private_chat("K1ABC", QString(MAX_CHAT_LENGTH + 1, QLatin1Char('a'))));
        h.collect();
        QVERIFY(h.events().isEmpty());
    }

    void missing_message_id_gets_a_new_one()
    {
        WireHarness h(without_pings());
        QVERIFY(h.login());
        QVERIFY(h.client->send_chat("one"));
        // A null id counts as missing, just like an argument left out.
        QVERIFY(h.client->send_chat("two", QString()));
        QVERIFY(h.client->send_private_chat("K1ABC", "three"));
        // The private chat is written last, so once it is here both channel chats are too.
        QVERIFY(h.voice.wait_for_message("private_chat"));
        // A random UUID as 32 lower-case hex digits without dashes: 12 digits, the version digit
        // 4, 3 more, a variant digit from 8 to b, and the last 15.
        const QRegularExpression uuid4(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"));
        QSet<QString> ids;
        for (const QJsonObject& message : h.voice.messages("chat") + h.voice.messages("private_chat")) {
            const QString id = message.value("message_id").toString();
            QVERIFY2(uuid4.match(id).hasMatch(), qPrintable(id));
            ids.insert(id);
        }
        // The set drops duplicates, so a size of 3 means that each message got an id of its own.
        QCOMPARE(ids.size(), 3);
    }

    // The channel is read when a line is written and is not remembered from the key press:
    // pressing in chn_a and then moving to chn_b sends ptt_stop with chn_b.
    void channel_fields_follow_the_current_channel()
    {
        WireHarness h(without_pings());
        QVERIFY(h.login());
        h.client->set_current_channel_id("chn_a");
        h.client->send_ptt(true);
        h.client->set_current_channel_id("chn_b");
        QVERIFY(h.client->send_voice_packet("x", 1));
        QVERIFY(h.client->send_chat("hi", "m"));
        h.client->send_ptt(false);
        QVERIFY(h.voice.wait_for_message("ptt_stop"));
        QCOMPARE(h.voice.last("ptt_start").value("channel_id").toString(), QStringLiteral("chn_a"));
        QCOMPARE(h.voice.last("voice").value("channel_id").toString(), QStringLiteral("chn_b"));
        QCOMPARE(h.voice.last("chat").value("channel_id").toString(), QStringLiteral("chn_b"));
        QCOMPARE(h.voice.last("ptt_stop").value("channel_id").toString(), QStringLiteral("chn_b"));
    }

    // The returns column is false only for send_ptt, which has no result to check. A chat reaction
    // reports the text of a station action and not one of its own.
    void failure_texts_data()
    {
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("returns");
        QTest::newRow("join_channel") << Sender([](TarvexClient& c) { return c.join_channel("chn_a"); })
                                      << "Unable to change channel" << true;
        QTest::newRow("leave_channel") << Sender([](TarvexClient& c) { return c.leave_channel("chn_a"); })
                                       << "Unable to leave channel" << true;
        QTest::newRow("send_ptt") << Sender([](TarvexClient& c) { c.send_ptt(true); return false; })
                                  << "Unable to send PTT command" << false;
        QTest::newRow("send_station_action") << action("friend_remove", {{"callsign", "K1ABC"}})
                                             << "Unable to send station action" << true;
        QTest::newRow("set_echo_test") << Sender([](TarvexClient& c) { return c.set_echo_test(false); })
                                       << "Unable to change echo-test mode" << true;
        QTest::newRow("send_voice_packet") << Sender([](TarvexClient& c) { return c.send_voice_packet("abc", 3); })
                                           << "Unable to send voice packet" << true;
        QTest::newRow("send_chat") << Sender([](TarvexClient& c) { return c.send_chat("hello"); })
                                   << "Unable to send chat message" << true;
        QTest::newRow("send_private_chat") << Sender([](TarvexClient& c) { return c.send_private_chat("K1ABC", "hello"); })
                                           << "Unable to send private message" << true;
        QTest::newRow("send_chat_reaction")
            << Sender([](TarvexClient& c) { return c.send_chat_reaction("m", "x", false, "", true); })
            << "Unable to send station action" << true;
    }

    // The connection breaks under the client: the sender reports it once with its own
    // text, and every later sender stays silent and writes nothing.
    void failure_texts()
    {
        QFETCH(Sender, sender);
        QFETCH(QString, text);
        QFETCH(bool, returns);
        WireHarness h(without_pings());
        QVERIFY(h.login());
        {
            // The inner block keeps this object alive until the later senders have run and the
            // worker has ended, so all of that happens while writes are broken.
            BrokenWrites broken(*h.client);
            QVERIFY(broken.ok());
            if (returns) {
                QVERIFY(!sender(*h.client));
            } else {
                sender(*h.client);
            }
            // Nothing is waited for here, so the failing write itself has to mark the client as
            // disconnected before the sender returns. The calls that follow depend on that to stay
            // silent.
            QVERIFY(!h.client->connected());
            QVERIFY(!h.client->send_chat("later"));
            QVERIFY(!h.client->join_channel("chn_b"));
            h.client->send_ptt(false);
            QVERIFY(h.wait_for_worker_end());
        }
        // The list holds exactly one event, so neither the later senders nor the end of the worker
        // may add a second report.
        QCOMPARE(events_after_login(h), QStringList{"connection_lost"});
        QCOMPARE(h.data_of("connection_lost").toString(), text);
        QCOMPARE(h.voice.lines().size(), 1);  // only the login reached the server
    }

    void too_large_station_action_keeps_the_connection()
    {
        WireHarness h(without_pings());
        QVERIFY(h.login());
        // The picture alone is as long as a whole message may be, so the type and field names
        // around it push the line over the limit.
        const QString picture(MAX_MESSAGE_BYTES, QLatin1Char('A'));
        const SendResult result =
            h.client->send_station_action("update_channel", {{"name", "Big"}, {"avatar_full_data", picture}});
        // The full SendResult is checked because the caller learns of this failure from it alone:
        // no event is posted, as the last line of the test confirms.
        QCOMPARE(result.status, SendResult::Status::TooLarge);
        QCOMPARE(result.error, QStringLiteral("Message is too large"));
        QVERIFY(!result);
        QVERIFY(h.client->connected());
        // A small action of the same type must still go through. The count of 1 below then shows
        // that no part of the large one reached the server as a message.
        QVERIFY(h.client->send_station_action("update_channel", {{"name", "Small"}}));
        QVERIFY(h.voice.wait_for_message("update_channel"));
        QCOMPARE(h.voice.count("update_channel"), 1);
        QCOMPARE(h.voice.last("update_channel").value("name").toString(), QStringLiteral("Small"));
        QCOMPARE(events_after_login(h), QStringList());
    }
};

// These tests need an event loop but no window system, so a QCoreApplication is enough. The moc
// file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(WireSendersTest)
#include "tst_wire_senders.moc"
