// The ticket request, the login exchange and the framing of incoming lines, through
// the fake web API and the fake voice server.
#include "support/wire_harness.h"

#include <QJsonDocument>
#include <QThread>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Lets JSON be written in C++ without escaped quotes. Every single quote is replaced, so the text
// itself cannot contain an apostrophe.
QByteArray q(const char* quoted)
{
    QByteArray bytes(quoted);
    bytes.replace('\'', '"');
    return bytes;
}

// A later login_ok whose network_role names it, so its arrival shows as an event.
QByteArray marker(const QString& role)
{
    return FakeVoiceServer::line(QJsonObject{{"type", "login_ok"}, {"network_role", role}});
}

// Lists the roles in the order their events came. It looks only at events already collected, so
// callers that wait for new ones run collect() first.
QStringList roles(const WireHarness& h)
{
    QStringList out;
    for (const ClientEvent& event : h.events()) {
        if (event.event_type == QLatin1String("network_role")) {
            out.append(event.data.toString());
        }
    }
    return out;
}

// A later login_ok line of exactly `length` bytes before any newline.
QByteArray big_marker(qsizetype length)
{
    // The 2 taken off below is for the closing quote and brace. The head is 47 bytes, so a length
    // of 100 gets 51 bytes of padding: 47 + 51 + 2. The length must be at least head plus 2.
    const QByteArray head = q("{'type':'login_ok','network_role':'big','pad':'");
    return head + QByteArray(length - head.size() - 2, 'p') + q("'}");
}

}  // namespace

// The tests script the fake voice server's answers and then compare the complete list of event
// types, so an unexpected extra event fails a test just as a missing one does.
class WireLoginTest : public QObject {
    Q_OBJECT

private slots:
    void login_exchange_data()
    {
        QTest::addColumn<QString>("device_id");
        QTest::addColumn<bool>("takeover");
        // Compared byte for byte with what the server received, so key order and the absence of
        // spaces are part of the expectation.
        QTest::addColumn<QByteArray>("login_line");
        QTest::newRow("plain") << WireHarness::DEVICE_ID << false
                               << q("{'type':'login','station':'N0CALL','login_ticket':'ticket-7f3a','version':'0.2.2',"
                                    "'device_id':'0123456789abcdef0123456789abcdef','takeover_existing_session':false}");
        QTest::newRow("takeover, device id trimmed and lower-cased")
            << QStringLiteral("  ABCDEF0123456789ABCDEF0123456789 \n") << true
            << q("{'type':'login','station':'N0CALL','login_ticket':'ticket-7f3a','version':'0.2.2',"
                 "'device_id':'abcdef0123456789abcdef0123456789','takeover_existing_session':true}");
    }

    void login_exchange()
    {
        QFETCH(QString, device_id);
        QFETCH(bool, takeover);
        QFETCH(QByteArray, login_line);
        WireHarness h;
        // Replaces the harness's own client to pass in the row's device id. It has to happen
        // before start(), and the new client uses the same queue and clock so that the harness
        // still sees its events.
        h.client = std::make_unique<TarvexClient>(h.queue, device_id, WireOptions{h.clock, WireHarness::fast_timings()});
        // Created before the start so that it also catches what is logged during the ticket
        // request and the login.
        LogCapture log;
        QVERIFY(h.start(takeover));
        QVERIFY(h.wait_for_event("connected"));

        const QList<FakeWebApi::Request> requests = h.ticket_requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].target, QByteArray("/auth/tcp-ticket"));
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[0].header("Accept"), QByteArray("application/json"));
        QCOMPARE(requests[0].body, q("{'session_token':'session-token-1','station_callsign':'N0CALL'}"));

        // The login must be the first line on the connection. value(0) gives an empty array when
        // nothing came, so the comparison fails instead of reading out of range.
        QCOMPARE(h.voice.lines().value(0), login_line);
        QCOMPARE(h.types(), (QStringList{"connecting", "connected"}));
        // The connected event carries the fields of the login_ok message as a map.
        const QVariantMap connected = h.data_of("connected").toMap();
        QCOMPARE(connected.value("type").toString(), QStringLiteral("login_ok"));
        QCOMPARE(connected.value("station").toString(), QStringLiteral("N0CALL"));
        QCOMPARE(connected.value("network_role").toString(), QStringLiteral("user"));
        QVERIFY(h.client->connected());

        QVERIFY(log_contains(log, QStringLiteral("Server login confirmed for station N0CALL at 127.0.0.1:%1").arg(h.voice.port())));
        // Secrets stay out of the log, whatever happens later.
        h.voice.close_client();
        // The log is searched only after the worker has ended, so the messages about the lost
        // connection are covered too.
        QVERIFY(h.wait_for_worker_end());
        for (const LogCapture::Entry& entry : log.entries()) {
            QVERIFY2(!entry.message.contains(WireHarness::TICKET) && !entry.message.contains(WireHarness::TOKEN),
                     qPrintable(entry.message));
        }
    }

    void lines_in_the_login_ok_read_are_kept()
    {
        WireHarness h;
        // All of it arrives in one write with the login_ok.
        h.voice.on("login", [](const QJsonObject&) {
            return FakeVoiceServer::line("{'type':'login_ok','network_role':'user'}")
                + FakeVoiceServer::line("{'type':'login_ok','network_role':'moderator','client_preferences':{'a':1}}")
                + FakeVoiceServer::line("{'type':'brand_new_type','x':1}") + FakeVoiceServer::line("{'no_type':1}")
                + FakeVoiceServer::line("{'type':'login_ok','network_role':'admin','client_preferences':5}")
                + FakeVoiceServer::line("{'type':'login_ok'}");
        });
        QVERIFY(h.login());
        QVERIFY(h.wait_for_event("network_role"));
        // The comma expression runs again on each retry, so every attempt first collects new
        // events and then counts. Two are expected from three updates: the object and the absent
        // field each give one, the number 5 gives none.
        QTRY_COMPARE_WITH_TIMEOUT((h.collect(), h.count_of("client_preferences")), 2, 5000);
        // The last login_ok names no role and is reported as user; it does not keep the earlier
        // admin.
        QTRY_COMPARE_WITH_TIMEOUT((h.collect(), roles(h)), (QStringList{"moderator", "admin", "user"}), 5000);
        // The non-object preferences give no second event; an absent one gives an empty record.
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "network_role", "client_preferences",
                                         "network_role", "network_role", "client_preferences"}));
        // Index 3 follows connecting, connected and the first network_role, so these are the
        // preferences sent with the moderator role.
        QCOMPARE(h.events()[3].data.toMap(), (QVariantMap{{"a", 1}}));
        QCOMPARE(h.events().last().data.toMap(), QVariantMap());
        QVERIFY(h.client->connected());
    }

    void lines_joined_and_split_across_reads()
    {
        WireHarness h;
        QVERIFY(h.login());
        // The extra newlines make two empty lines, which must be skipped without an event or an
        // error.
        h.voice.send_raw(marker("one") + "\n\n" + marker("two"));
        const QByteArray three = marker("three");
        // The third line is cut after 10 and after 25 bytes, and its last part shares a write with
        // the fourth. The reader has to keep an unfinished line between reads and still split off
        // what follows it.
        h.voice.send_raw(three.left(10));
        QThread::msleep(30);  // lets the first part arrive on its own; the test holds either way
        h.voice.send_raw(three.mid(10, 15));
        QThread::msleep(30);
        h.voice.send_raw(three.mid(25) + marker("four"));
        QTRY_COMPARE_WITH_TIMEOUT((h.collect(), roles(h)), (QStringList{"one", "two", "three", "four"}), 5000);
        QVERIFY(h.client->connected());
    }

    void incoming_size_limit_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("newline_later");
        QTest::addColumn<bool>("accepted");
        // The limit counts the bytes before the newline: 4194304 pass and 4194305 do not, whether
        // or not the newline has arrived.
        QTest::newRow("4194304 bytes") << MAX_MESSAGE_BYTES << false << true;
        QTest::newRow("4194304 bytes, newline sent later") << MAX_MESSAGE_BYTES << true << true;
        QTest::newRow("4194305 bytes") << MAX_MESSAGE_BYTES + 1 << false << false;
        QTest::newRow("4194305 bytes, no newline yet") << MAX_MESSAGE_BYTES + 1 << true << false;
    }

    void incoming_size_limit()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, newline_later);
        QFETCH(bool, accepted);
        WireHarness h;
        QVERIFY(h.login());
        const QByteArray line = big_marker(length);
        QCOMPARE(line.size(), length);
        h.voice.send_raw(newline_later ? line : line + '\n');
        if (accepted) {
            if (newline_later) {
                // Gives the bytes time to arrive. A line of full size without its newline is
                // incomplete, not too large, so it must cause neither an event nor a failure yet.
                QThread::msleep(100);
                h.collect();
                QCOMPARE(h.count_of("network_role"), 0);
                h.voice.send_raw("\n");
            }
            QVERIFY(h.wait_for_event("network_role", 10000));
            QCOMPARE(roles(h), QStringList{"big"});
            // Shows that a line of the largest size leaves the reader able to find the next one.
            h.voice.send_raw(marker("after"));
            QTRY_COMPARE_WITH_TIMEOUT((h.collect(), roles(h)), (QStringList{"big", "after"}), 5000);
            QVERIFY(h.client->connected());
        } else {
            // In the row without a newline none is ever sent, so the client has to give up on the
            // byte count alone; waiting for the end of the line would run into this time-out.
            QVERIFY(h.wait_for_worker_end(10000));
            QCOMPARE(h.types(), (QStringList{"connecting", "connected", "connection_failed", "disconnected"}));
            QCOMPARE(h.data_of("connection_failed").toString(), SERVER_MESSAGE_TOO_LARGE);
        }
    }

    void unusable_line_ends_connection_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Only the start of the text is compared, which leaves room for details after it.
        QTest::addColumn<QString>("failure_start");
        // Unlike an empty line, a lone carriage return is not skipped: it reaches the JSON parser
        // and fails there.
        QTest::newRow("bare CR") << QByteArray("\r") << QStringLiteral("Server message is not valid JSON");
        // This row and the next are valid JSON but not objects, so they get a different error from
        // text that does not parse.
        QTest::newRow("JSON array") << QByteArray("[1]") << INVALID_SERVER_MESSAGE;
        QTest::newRow("JSON text") << QByteArray("\"login_ok\"") << INVALID_SERVER_MESSAGE;
        // The byte c3 opens a two-byte UTF-8 sequence, and 28 cannot be its second byte.
        QTest::newRow("not UTF-8") << QByteArray("{\"type\":\"chat\",\"text\":\"\xc3\x28\"}")
                                   << QStringLiteral("Server message is not valid UTF-8");
    }

    void unusable_line_ends_connection()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, failure_start);
        WireHarness h;
        LogCapture log;
        QVERIFY(h.login());
        // All three lines go out in one write. The first must still be handled, and the last must
        // not be, although it may already have been read when the bad line is found.
        h.voice.send_raw(marker("before") + line + '\n' + marker("never"));
        QVERIFY(h.wait_for_worker_end());
        // The client_preferences event comes from the first marker, which has no such field and so
        // gives an empty record.
        QCOMPARE(h.types(),
                 (QStringList{"connecting", "connected", "network_role", "client_preferences", "connection_failed",
                              "disconnected"}));
        QCOMPARE(roles(h), QStringList{"before"});
        const QString failure = h.data_of("connection_failed").toString();
        QVERIFY2(failure.startsWith(failure_start), qPrintable(failure));
        QVERIFY(log_contains(log, QStringLiteral("Connection to 127.0.0.1:%1 failed: %2").arg(h.voice.port()).arg(failure)));
        QVERIFY(!h.client->connected());
        // The server notices the close in its own time, so this is waited for and not checked
        // once.
        QVERIFY(h.voice.wait_for([&] { return h.voice.closed_by_client_count() == 1; }));
    }

    void pre_login_messages_are_skipped()
    {
        WireHarness h;
        LogCapture log;
        // Both lines ahead of the login_ok are skipped without an event, and the login still
        // succeeds.
        h.voice.on("login", [](const QJsonObject&) {
            return FakeVoiceServer::line("{'type':'channel_list','channels':[]}") + FakeVoiceServer::line("{'no_type':1}")
                + FakeVoiceServer::line("{'type':'login_ok','network_role':'user'}");
        });
        QVERIFY(h.login());
        QCOMPARE(h.types(), (QStringList{"connecting", "connected"}));
        QVERIFY(log_contains(log, QStringLiteral("Ignoring pre-login server message type channel_list")));
    }

    void second_connect_is_ignored_while_worker_runs()
    {
        WireHarness h;
        QVERIFY(h.start());
        // start() returns false while a worker runs, both during the login and, below, once
        // connected. The counts then show that the refused calls caused no ticket request and no
        // connection.
        QVERIFY(!h.start());
        QVERIFY(h.wait_for_event("connected"));
        QVERIFY(!h.start());
        QCOMPARE(h.ticket_requests().size(), 1);
        QCOMPARE(h.voice.connection_count(), 1);
        QCOMPARE(h.types(), (QStringList{"connecting", "connected"}));

        // Once the worker has ended, a new attempt starts and logs in on a new connection.
        h.client->disconnect(true);
        // Needed before the next start(), which would be refused while the old worker is still
        // running.
        QVERIFY(h.wait_for_worker_end());
        QVERIFY(h.start());
        // The first attempt's events are still in the list, so the wait is for a second connected
        // event.
        QTRY_COMPARE_WITH_TIMEOUT((h.collect(), h.count_of("connected")), 2, 5000);
        QCOMPARE(h.voice.connection_count(), 2);
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "disconnected", "connecting", "connected"}));
    }

    void disconnect_without_connection_does_nothing()
    {
        WireHarness h;
        // With no connection, neither form of the call may post an event, not even the
        // disconnected that disconnect(true) gives on a live one.
        h.client->disconnect();
        h.client->disconnect(true);
        h.collect();
        QVERIFY(h.events().isEmpty());
        QCOMPARE(h.voice.connection_count(), 0);
        QVERIFY(!h.client->connected());
    }
};

QTEST_GUILESS_MAIN(WireLoginTest)
#include "tst_wire_login.moc"
