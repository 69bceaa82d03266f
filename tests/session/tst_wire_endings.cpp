// Every way a connection attempt or a live connection ends, and exactly which events
// each one posts.
#include "session/ticket_request.h"
#include "session/web_api.h"
#include "support/peak_memory.h"
#include "support/wire_harness.h"

#include <QElapsedTimer>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The order matters: the first four values are attempts that end at the ticket stage, and
// failed_attempt tests `setup <= TicketHangsUp` to pick them out. A new way for the ticket call to
// fail has to go before VoicePortClosed, or its row skips the check that no voice connection was
// made.
enum Setup { TicketReply, TicketUnreachable, TicketSilent, TicketHangsUp, VoicePortClosed, LoginReply, ServerCloses };
enum Match { Exact, StartsWith, Contains };

// `match` is an int because it comes out of a test data column. Exact and StartsWith respect case;
// Contains falls to the default branch and ignores it, so a row can name one word of a message
// without fixing the rest of its wording.
bool matches(const QString& text, const QString& expected, int match)
{
    switch (match) {
    case Exact: return text == expected;
    case StartsWith: return text.startsWith(expected);
    default: return text.contains(expected, Qt::CaseInsensitive);
    }
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data only supplies the
// rows for its namesake. Each test builds its own harness, so the event lists it compares start
// empty.
class WireEndingsTest : public QObject {
    Q_OBJECT

private slots:
    void failed_attempt_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("match");

        // Fixes the setup to TicketReply, so these rows differ only in the HTTP reply. The values
        // must be streamed in the order the columns were added.
        auto ticket = [](const char* name, int status, const QByteArray& body, const QString& expected, int match) {
            QTest::newRow(name) << int(TicketReply) << status << body << expected << match;
        };
        ticket("ticket refused with the server's text", 401, "{\"error\":\"Session revoked\"}", "Session revoked", Exact);
        // A body that is not JSON is tolerated on an error status and gives the general text. The
        // same kind of body with status 200, a few rows down, is reported as unreadable instead.
        ticket("ticket refused with an HTML page", 502, "<html><body>Bad gateway</body></html>",
               SESSION_EXPIRED_TEXT, Exact);
        ticket("ticket refused with an empty body", 403, "", SESSION_EXPIRED_TEXT, Exact);
        ticket("ticket reply without a ticket", 200, "{}", SESSION_EXPIRED_TEXT, Exact);
        ticket("empty ticket with an error", 200, "{\"login_ticket\":\"\",\"error\":\"Station not on account\"}",
               "Station not on account", Exact);
        // The key is there but its value is null, which reads as an empty string; the user must
        // get the general text and not a blank message.
        ticket("error that reads as empty text", 200, "{\"error\":null}", SESSION_EXPIRED_TEXT, Exact);
        ticket("success reply that is not JSON", 200, "<html></html>",
               "The account service sent an unreadable reply", StartsWith);
        ticket("success reply that is a JSON array", 200, "[\"ticket\"]",
               "The account service sent an unexpected reply", Exact);
        // An array is valid JSON but not the object that is needed, so the status makes no
        // difference: 500 here gives the same text as 200 in the row above.
        ticket("error reply that is a JSON array", 500, "[]", "The account service sent an unexpected reply", Exact);
        QTest::newRow("web API unreachable") << int(TicketUnreachable) << 0 << QByteArray() << "refused" << int(Contains);
        QTest::newRow("web API silent") << int(TicketSilent) << 0 << QByteArray()
                                        << "The account service did not answer in time" << int(Exact);
        QTest::newRow("web API hangs up") << int(TicketHangsUp) << 0 << QByteArray() << "closed" << int(Contains);
        // Only the start is compared, because the port is picked while the test runs and cannot be
        // written into the row.
        QTest::newRow("voice server refuses TCP") << int(VoicePortClosed) << 0 << QByteArray()
                                                  << "Could not connect to 127.0.0.1:" << int(StartsWith);
        // The body goes out as the login handler returns it, so the row carries its own line end.
        // Status 0 is a filler that this setup never reads.
        QTest::newRow("login refused with text") << int(LoginReply) << 0
                                                 << QByteArray("{\"type\":\"error\",\"message\":\"Station name already connected\"}\n")
                                                 << "Station name already connected" << int(Exact);
        QTest::newRow("login refused without text") << int(LoginReply) << 0 << QByteArray("{\"type\":\"error\"}\n")
                                                    << LOGIN_REJECTED_TEXT << int(Exact);
        QTest::newRow("server closes during the login wait") << int(ServerCloses) << 0 << QByteArray()
                                                             << SERVER_CLOSED_TEXT << int(Exact);
    }

    void failed_attempt()
    {
        QFETCH(int, setup);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(int, match);

        WireTimings timings = WireHarness::fast_timings();
        // Short, so that the TicketSilent row, whose reply is held back for 60000 ms, ends by the
        // time-out and not by a late answer.
        timings.ticket_timeout = 0.3;
        WireHarness h(timings);
        LogCapture log;
        int port = h.voice.port();
        switch (setup) {
        case TicketReply:
            h.route_ticket(FakeWebApi::Response::bytes(status, "application/json", body));
            break;
        case TicketUnreachable:
            // This is a global and not a harness setting, so it has to be changed before connect()
            // starts the attempt.
            DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(FakeWebApi::unused_port());
            break;
        case TicketSilent:
            h.route_ticket(FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", "late"}}).delayed(60000));
            break;
        case TicketHangsUp:
            h.route_ticket(FakeWebApi::Response::no_reply());
            break;
        case VoicePortClosed:
            port = FakeWebApi::unused_port();
            break;
        case LoginReply:
            h.voice.on("login", [body](const QJsonObject&) { return body; });
            break;
        case ServerCloses:
            // Without a handler the login gets no answer, which keeps the attempt in its login
            // wait until the test closes the connection.
            h.voice.on("login", nullptr);
            break;
        }

        QVERIFY(h.client->connect(QStringLiteral("127.0.0.1"), port, WireHarness::STATION, WireHarness::TOKEN));
        if (setup == ServerCloses) {
            // The close must fall inside the login wait. Closing before the login message has
            // arrived could end the attempt at an earlier stage.
            QVERIFY(h.voice.wait_for_message("login"));
            h.voice.close_client();
        }
        QVERIFY(h.wait_for_worker_end());
        // The list is compared whole: an attempt that was never confirmed posts neither
        // `connected` nor `disconnected`, and posts its failure once.
        QCOMPARE(h.types(), (QStringList{"connecting", "connection_failed"}));
        const QString text = h.data_of("connection_failed").toString();
        QVERIFY2(matches(text, expected, match), qPrintable(text));
        QVERIFY(!h.client->connected());
        QVERIFY(log_contains(log, QStringLiteral("Connection to 127.0.0.1:%1 failed: %2").arg(port).arg(text)));
        if (setup <= TicketHangsUp) {
            QCOMPARE(h.voice.connection_count(), 0);  // no ticket, no login
        }
    }

    // A ticket reply of chunks with no pause and no end, from a fake on its own thread as
    // a real service is: the attempt fails at the cap with the true cause, the client's
    // memory stays small, and no voice connection is made.
    void ticket_flood_is_refused_at_the_cap()
    {
        WireHarness h;
        // The body opens a JSON string that is never closed, and a chunked reply announces no
        // total length. The client can therefore neither finish parsing nor refuse by a declared
        // size; it has to count what it receives.
        FakeWebApi::Response flood = FakeWebApi::Response::json(200, QByteArray("{\"login_ticket\":\""));
        flood.endless = true;
        flood.chunked = true;
        h.route_ticket(flood);
        h.with_api([](FakeWebApi& api) { api.mark_endless_bytes(WEB_API_MAX_BODY_BYTES); });
        // All tests share one process, so without the reset the peak could come from an earlier
        // test.
        reset_peak_resident();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(h.client->connect(QStringLiteral("127.0.0.1"), h.voice.port(), WireHarness::STATION, WireHarness::TOKEN));
        QVERIFY(h.wait_for_worker_end(30000));
        const qint64 elapsed = clock.elapsed();
        // Started only to read the present time: msecsSinceReference() gives its start on the
        // timer's reference clock, and subtracting the mark gives the time since the cap was sent.
        // That figure is logged, not checked.
        QElapsedTimer now;
        now.start();
        qint64 sent = 0;
        qint64 mark_ms = -1;
        h.with_api([&](FakeWebApi& api) {
            sent = api.endless_bytes_sent();
            mark_ms = api.endless_mark_ms();
        });
        const qint64 peak_kb = peak_resident_kb();
        qInfo("ticket refused after %lld ms (%lld ms after the cap was sent), %lld bytes sent, peak resident %lld kB",
              elapsed, now.msecsSinceReference() - mark_ms, sent, peak_kb);
        QCOMPARE(h.types(), (QStringList{"connecting", "connection_failed"}));
        // The number is written out, 8 * 1024 * 1024 = 8388608, so a change of the cap has to be
        // made here too.
        QCOMPARE(h.data_of("connection_failed").toString(), QString("The reply is larger than 8388608 bytes"));
        QCOMPARE(h.voice.connection_count(), 0);
        // The server may send more than the client accepts, since bytes also sit in socket buffers
        // until the connection closes. The limit is 64 MiB, eight times the cap.
        QVERIFY2(sent < 64 * 1024 * 1024, qPrintable(QString::number(sent)));
#if !defined(__SANITIZE_ADDRESS__)
        // A reading of zero is taken as no measurement and skips the check. Builds with
        // AddressSanitizer leave it out, as the sanitizer's own memory would count towards the
        // peak of 100 MiB.
        if (peak_kb > 0) {
            QVERIFY2(peak_kb < 100 * 1024, qPrintable(QString::number(peak_kb)));
        }
#endif
    }

    void login_must_be_confirmed_within_8_seconds()
    {
        WireHarness h;
        h.voice.on("login", nullptr);
        QVERIFY(h.start());
        QVERIFY(h.voice.wait_for_message("login"));
        // The deadline runs on the harness clock, which the test moves by hand, while the sleep
        // below passes real time. At 7.9 s the worker must still wait; another 0.2 s makes 8.1 s,
        // past the limit of 8. The chat line sent in between neither confirms the login nor
        // reaches the event list.
        h.clock->advance(7.9);
        h.voice.send_raw(FakeVoiceServer::line("{'type':'chat','text':'early'}"));
        QThread::msleep(150);  // several read time-outs: the wait must still be running
        QVERIFY(h.client->worker_alive());
        h.clock->advance(0.2);
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), (QStringList{"connecting", "connection_failed"}));
        QCOMPARE(h.data_of("connection_failed").toString(), LOGIN_NOT_CONFIRMED_TEXT);
    }

    // Bytes that keep coming, none of them ending a line, do not keep the login wait
    // going past its deadline: a read that brings data checks it too. No read times out
    // while the test runs, so only that check can end the wait.
    void login_wait_ends_while_bytes_trickle_in()
    {
        WireTimings timings = WireHarness::fast_timings();
        timings.read_timeout = 600.0;
        WireHarness h(timings);
        h.voice.on("login", nullptr);
        QVERIFY(h.start());
        QVERIFY(h.voice.wait_for_message("login"));
        h.voice.send_raw("{\"type\":\"chat\",\"text\":\"");
        // Moved only after the login has arrived, so the wait has begun and 8.1 s puts it past its
        // deadline before the trickle starts.
        h.clock->advance(8.1);
        // Each byte wakes the blocked read once, and the worker then gets up to 2 s of real time
        // to notice the deadline. The loop stops as soon as the worker has ended.
        for (int sent = 0; sent < 15 && h.client->worker_alive(); ++sent) {
            h.voice.send_raw("x");
            h.wait_for_worker_end(2000);
        }
        QVERIFY2(!h.client->worker_alive(), "the login wait went on while bytes came");
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), (QStringList{"connecting", "connection_failed"}));
        QCOMPARE(h.data_of("connection_failed").toString(), LOGIN_NOT_CONFIRMED_TEXT);
    }

    // The next attempt does not wait for the ticket call of the one stopped: that call
    // would end only with its time-out, long after this test.
    void disconnect_cuts_the_ticket_wait_short()
    {
        WireTimings timings = WireHarness::fast_timings();
        timings.ticket_timeout = 600.0;
        WireHarness h(timings);
        FakeWebApi::Response slow = FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", WireHarness::TICKET}});
        slow.delay_ms = 600000;
        h.route_ticket(slow);
        QVERIFY(h.start());
        // Makes sure the ticket call is under way, so the disconnect cuts off a real wait and not
        // an attempt that has yet to ask.
        QVERIFY(h.wait_for_ticket_requests(1));
        h.client->disconnect();
        h.route_ticket(FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", WireHarness::TICKET}}));
        QVERIFY(h.start());
        QVERIFY(h.wait_for_event("connected", 30000));
        QThread::msleep(200);  // nothing more comes of the stopped attempt
        h.collect();
        // The first `connecting` is all that the stopped attempt leaves behind; the other two
        // events belong to the second one.
        QCOMPARE(h.types(), (QStringList{"connecting", "connecting", "connected"}));
    }

    void resolver_that_never_answers_ends_within_the_connect_time_out()
    {
        // Answers only when the test lets it go, long after the attempt ended.
        struct Gate {
            std::mutex lock;
            std::condition_variable opened;
            bool open = false;
            int asked = 0;
        };
        // Shared and captured by value, because a resolver call can still be blocked after the
        // client has given up on it, and must not be left with a dangling gate.
        auto gate = std::make_shared<Gate>();
        const NameResolver hanging = [gate](const std::string&, const std::string&, const addrinfo&, addrinfo**) {
            std::unique_lock guard(gate->lock);
            ++gate->asked;
            // Waiting releases the mutex, so asked() can read the count while a call hangs here.
            gate->opened.wait(guard, [&] { return gate->open; });
            return EAI_AGAIN;
        };
        const auto asked = [gate] {
            std::lock_guard guard(gate->lock);
            return gate->asked;
        };
        WireTimings timings = WireHarness::fast_timings();
        timings.connect_timeout = 0.5;
        WireHarness h(timings);
        h.client = std::make_unique<TarvexClient>(h.queue, WireHarness::DEVICE_ID, WireOptions{h.clock, timings, hanging});
        QVERIFY(h.start());
        // The resolver never answers in this time: only the connect time-out ends it.
        QVERIFY(h.wait_for_worker_end(30000));
        QCOMPARE(asked(), 1);
        QCOMPARE(h.types(), (QStringList{"connecting", "connection_failed"}));
        QCOMPARE(h.data_of("connection_failed").toString(), QString("Connection to 127.0.0.1:%1 timed out").arg(h.voice.port()));

        // Stoppable while it waits: a disconnect ends the attempt at once and silently,
        // within its own short wait for the worker, not at the connect time-out.
        timings.connect_timeout = 600.0;
        h.client = std::make_unique<TarvexClient>(h.queue, WireHarness::DEVICE_ID, WireOptions{h.clock, timings, hanging});
        h.collect();
        QVERIFY(h.start());
        // The count runs on from the first client: 2 means the new attempt is now inside the
        // resolver, so the disconnect meets it there.
        QTRY_COMPARE(asked(), 2);
        h.client->disconnect(true);
        QVERIFY(!h.client->worker_alive());
        {
            std::lock_guard guard(gate->lock);
            gate->open = true;
        }
        // Both resolver calls, one from each client, may be waiting on the gate, so waking a
        // single one would not do.
        gate->opened.notify_all();
    }

    void server_closes_after_login()
    {
        WireHarness h;
        QVERIFY(h.login());
        h.voice.close_client();
        QVERIFY(h.wait_for_worker_end());
        // After a confirmed login a close by the server posts two events, the cause and then
        // `disconnected`. During the login wait the same close posts only `connection_failed`.
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "connection_failed", "disconnected"}));
        QCOMPARE(h.data_of("connection_failed").toString(), SERVER_CLOSED_TEXT);
        QVERIFY(!h.client->connected());
    }

    void disconnect_while_connected()
    {
        WireHarness h;
        LogCapture log;
        QVERIFY(h.login());
        h.client->disconnect();
        QVERIFY(!h.client->connected());
        // Once the server has seen the close, everything the client wrote before it has arrived,
        // so the last line can be checked without a race.
        QVERIFY(h.voice.wait_for([&] { return h.voice.closed_by_client_count() == 1; }));
        QCOMPARE(h.voice.lines().last(), QByteArray("{\"type\":\"disconnect\"}"));
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "disconnected"}));
        QVERIFY(!log_contains(log, QStringLiteral("failed")));
    }

    void disconnect_during_login_wait_is_silent()
    {
        WireHarness h;
        h.voice.on("login", nullptr);
        QVERIFY(h.start());
        QVERIFY(h.voice.wait_for_message("login"));
        h.client->disconnect(true);
        QVERIFY(!h.client->worker_alive());
        h.collect();
        QCOMPARE(h.types(), QStringList{"connecting"});
        // The login was never confirmed, so the client closes without sending a `disconnect`
        // message.
        QCOMPARE(h.voice.count("disconnect"), 0);
        // A login_ok that comes too late changes nothing.
        h.voice.send_raw(FakeVoiceServer::line("{'type':'login_ok'}"));
        QThread::msleep(50);
        h.collect();
        QCOMPARE(h.types(), QStringList{"connecting"});
        QVERIFY(!h.client->connected());
    }

    void disconnect_during_slow_ticket()
    {
        WireTimings timings = WireHarness::fast_timings();
        timings.ticket_timeout = 600.0;
        WireHarness h(timings);
        h.route_ticket(FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", WireHarness::TICKET}}).delayed(600000));
        QVERIFY(h.start());
        QVERIFY(h.wait_for_ticket_requests());

        // The stop abandons the ticket call, which would end only with its time-out: the
        // worker ends within the disconnect's own wait for it, silently, and never logs in.
        h.client->disconnect(true);
        QVERIFY(!h.client->worker_alive());
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), QStringList{"connecting"});
        QCOMPARE(h.voice.connection_count(), 0);

        h.route_ticket(FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", WireHarness::TICKET}}));
        QVERIFY(h.start());
        QVERIFY(h.wait_for_event("connected"));
        // Counts logins over both attempts, so 1 also shows that the abandoned one never logged
        // in.
        QCOMPARE(h.voice.count("login"), 1);
    }

    void ping_that_cannot_be_written()
    {
        WireHarness h;
        QVERIFY(h.login());
        // One ping must get through first, which shows that pings work and that the loss comes
        // from the writes broken next.
        QVERIFY(h.voice.wait_for_message("ping"));
        BrokenWrites broken(*h.client);
        QVERIFY(broken.ok());
        QVERIFY(h.wait_for_event("connection_lost"));
        QVERIFY(h.wait_for_worker_end());
        // A failed write ends the connection with `connection_lost` alone; no `disconnected`
        // follows, unlike after a close by the server.
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "connection_lost"}));
        QCOMPARE(h.data_of("connection_lost").toString(), PING_FAILED_TEXT);
        QVERIFY(!h.client->connected());
    }

    // Whichever side ends first, a confirmed connection yields exactly one `disconnected`.
    void server_close_racing_disconnect_yields_one_disconnected()
    {
        WireHarness h;
        for (int round = 1; round <= 15; ++round) {
            QVERIFY(h.start());
            // The comma expression collects new events on every retry before it counts them, and
            // the extra parentheses keep the macro from splitting it into two arguments. Counts
            // add up over the rounds, so the total expected equals the round number.
            QTRY_COMPARE_WITH_TIMEOUT((h.collect(), h.count_of("connected")), round, 5000);
            h.voice.close_client();
            // Even rounds pass true and odd rounds false, so the race is run with both forms of
            // disconnect.
            h.client->disconnect(round % 2 == 0);
            QVERIFY(h.wait_for_worker_end());
            QCOMPARE(h.count_of("disconnected"), round);
            // Whether the worker notices the server's close before the disconnect is left to
            // chance, so a round may add one `connection_failed` or none.
            QVERIFY(h.count_of("connection_failed") <= round);
        }
        QCOMPARE(h.count_of("connection_lost"), 0);
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(WireEndingsTest)
#include "tst_wire_endings.moc"
