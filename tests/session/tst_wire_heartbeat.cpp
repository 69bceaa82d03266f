// Pings, pongs, latency and the heartbeat time-out, on a hand-moved clock.
#include "support/wire_harness.h"

#include <QRegularExpression>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Builds a login_ok line whose role comes back as a network_role event. Lines are handled in the
// order they arrive, so once a test sees that event, whatever it sent ahead of the marker has been
// handled too.
QByteArray marker(const QString& role)
{
    return FakeVoiceServer::line(QJsonObject{{"type", "login_ok"}, {"network_role", role}});
}

// Two more pings arrive only after the ping thread has twice passed its heartbeat check.
bool two_more_pings(const WireHarness& h)
{
    // The target is relative to what has already arrived: with 3 pings in, this waits for 5. Move
    // the clock before calling it, or the new pings say nothing about the new time.
    return h.voice.wait_for_message(QStringLiteral("ping"), h.voice.count(QStringLiteral("ping")) + 2);
}

}  // namespace

// Qt Test runs each private slot as a test, and repeats a slot for every row set up by the slot of
// the same name plus _data. Each test builds its own WireHarness, so clock, client and events
// start fresh.
class WireHeartbeatTest : public QObject {
    Q_OBJECT

private slots:
    void ping_lines()
    {
        WireHarness h;
        // Must be set before the login, because the first ping already carries it. The id starts
        // with this time in nanoseconds (1700000123.5 s becomes 1700000123500000000), followed by
        // a counter from 1. The clock stands still, so both pings share client_time and only the
        // counter differs.
        h.clock->set_wall_time(1700000123.5);
        QVERIFY(h.login());
        QVERIFY(h.voice.wait_for_message("ping", 2));
        const QList<QByteArray> lines = h.voice.lines();
        QList<QByteArray> pings;
        for (const QByteArray& line : lines) {
            // The received lines also include the login, so pings are picked by their first bytes.
            // Comparing raw bytes pins down key order and number format as well.
            if (line.startsWith("{\"type\":\"ping\"")) {
                pings.append(line);
            }
        }
        QCOMPARE(pings.value(0), QByteArray("{\"type\":\"ping\",\"id\":\"1700000123500000000-1\",\"client_time\":1700000123.5}"));
        QCOMPARE(pings.value(1), QByteArray("{\"type\":\"ping\",\"id\":\"1700000123500000000-2\",\"client_time\":1700000123.5}"));
    }

    void heartbeat_limit_data()
    {
        QTest::addColumn<double>("silence");
        QTest::addColumn<bool>("lost");
        QTest::newRow("59.9 s") << 59.9 << false;
        // The limit is inclusive: exactly 60 s of silence is still accepted, and only more than
        // that ends the connection.
        QTest::newRow("60 s") << 60.0 << false;
        QTest::newRow("60.1 s") << 60.1 << true;
    }

    void heartbeat_limit()
    {
        QFETCH(double, silence);
        QFETCH(bool, lost);
        WireHarness h;
        QVERIFY(h.login());
        // The test sends no pong, so the whole step counts as silence.
        h.clock->advance(silence);
        if (!lost) {
            // That no event has come proves nothing until the heartbeat check has run at the new
            // time, hence the wait for pings before the events are read.
            QVERIFY(two_more_pings(h));
            h.collect();
            QCOMPARE(h.types(), (QStringList{"connecting", "connected"}));
            QVERIFY(h.client->connected());
            return;
        }
        QVERIFY(h.wait_for_event("connection_lost"));
        // Compare the types only after the worker has ended; otherwise an extra event after
        // connection_lost could be missed.
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "connection_lost"}));
        QCOMPARE(h.data_of("connection_lost").toString(), HEARTBEAT_TIMED_OUT_TEXT);
        QVERIFY(!h.client->connected());
        QVERIFY(h.voice.wait_for([&] { return h.voice.closed_by_client_count() == 1; }));
    }

    void other_messages_do_not_refresh_the_heartbeat()
    {
        WireHarness h;
        QVERIFY(h.login());
        // 40 s plus 20.5 s makes 60.5 s, just over the limit. Had one of the lines sent at 40 s
        // refreshed the heartbeat, only 20.5 s would count and the connection would survive.
        h.clock->advance(40);
        h.voice.send_raw(FakeVoiceServer::line("{'type':'chat','station':'K1ABC','text':'hi'}")
                         + FakeVoiceServer::line("{'type':'station_list','stations':['K1ABC']}") + marker("busy"));
        QVERIFY(h.wait_for_event("network_role"));
        h.clock->advance(20.5);
        QVERIFY(h.wait_for_event("connection_lost"));
        QCOMPARE(h.data_of("connection_lost").toString(), HEARTBEAT_TIMED_OUT_TEXT);
    }

    void any_pong_refreshes_the_heartbeat_data()
    {
        QTest::addColumn<QByteArray>("pong");
        // None of these ids belongs to a ping that was sent, so the pong can refresh the heartbeat
        // but must not give a latency.
        QTest::newRow("id never sent") << FakeVoiceServer::line("{'type':'pong','id':'1-999'}");
        QTest::newRow("no id") << FakeVoiceServer::line("{'type':'pong'}");
        QTest::newRow("numeric id") << FakeVoiceServer::line("{'type':'pong','id':17}");
    }

    void any_pong_refreshes_the_heartbeat()
    {
        QFETCH(QByteArray, pong);
        WireHarness h;
        QVERIFY(h.login());
        h.clock->advance(50);
        h.voice.send_raw(pong + marker("seen"));
        QVERIFY(h.wait_for_event("network_role"));  // the pong before it has been handled
        // Now 100 s have passed since the login but only 50 s since the pong, so staying connected
        // depends on the pong having counted.
        h.clock->advance(50);
        QVERIFY(two_more_pings(h));
        h.collect();
        QVERIFY(h.client->connected());
        QCOMPARE(h.count_of("latency"), 0);
        QCOMPARE(h.count_of("connection_lost"), 0);
        // 60.5 s after the pong: it restarted the silence and did not switch the check off.
        h.clock->advance(10.5);
        QVERIFY(h.wait_for_event("connection_lost"));
    }

    void latency_data()
    {
        QTest::addColumn<double>("round_trip");
        QTest::addColumn<qint64>("latency");
        QTest::newRow("instant") << 0.0 << qint64(0);
        QTest::newRow("12.4 ms") << 0.0124 << qint64(12);
        // The two half-way rows tell the rounding rules apart: rounding halves up would give 13
        // and 14, cutting off would give 12 and 13.
        QTest::newRow("12.5 ms rounds to even") << 0.0125 << qint64(12);
        QTest::newRow("13.5 ms rounds to even") << 0.0135 << qint64(14);
        QTest::newRow("13.6 ms") << 0.0136 << qint64(14);
        QTest::newRow("2 s") << 2.0 << qint64(2000);
    }

    void latency()
    {
        QFETCH(double, round_trip);
        QFETCH(qint64, latency);
        WireHarness h;
        QVERIFY(h.login());
        QVERIFY(h.voice.wait_for_message("ping"));
        const QString id = h.voice.last("ping").value("id").toString();
        // The ping was sent before this step and the clock moves only here, so the round trip is
        // exactly this value, however long the test really takes.
        h.clock->advance(round_trip);
        const QByteArray pong = FakeVoiceServer::line(QJsonObject{{"type", "pong"}, {"id", id}});
        // The second pong of the same id is no longer pending.
        h.voice.send_raw(pong + pong + marker("done"));
        QVERIFY(h.wait_for_event("network_role"));
        QCOMPARE(h.count_of("latency"), 1);
        QCOMPARE(h.data_of("latency").toLongLong(), latency);
    }

    void pings_older_than_15_seconds_are_forgotten()
    {
        WireHarness h;
        QVERIFY(h.login());
        QVERIFY(h.voice.wait_for_message("ping"));
        const QString old_id = h.voice.last("ping").value("id").toString();
        h.clock->advance(15.5);
        QVERIFY(two_more_pings(h));  // the next ping purges what is older than 15 s
        const QString fresh_id = h.voice.last("ping").value("id").toString();
        // Both pongs are sent at the same clock time. The old id would give 15500 ms and the fresh
        // one gives 0, so a single latency of 0 shows which of them was still pending.
        h.voice.send_raw(FakeVoiceServer::line(QJsonObject{{"type", "pong"}, {"id", old_id}}) +
                         FakeVoiceServer::line(QJsonObject{{"type", "pong"}, {"id", fresh_id}}) + marker("done"));
        QVERIFY(h.wait_for_event("network_role"));
        QCOMPARE(h.count_of("latency"), 1);
        QCOMPARE(h.data_of("latency").toLongLong(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(WireHeartbeatTest)
#include "tst_wire_heartbeat.moc"
