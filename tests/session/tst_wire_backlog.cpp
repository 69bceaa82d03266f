// A flood from the server while the window takes nothing: the reader stops reading once
// the queue to the window is long, so the flood waits in the sockets, and goes on as
// the window takes its events, every line in order and the connection kept. With voice
// tapped off to a receiver, the reader reads on past that backlog by a bounded amount,
// so voice behind a burst of events still reaches the tap.
#include "session/wire_connection.h"
#include "support/wire_harness.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <mutex>

using namespace tarvex;
using namespace tarvex::test;

namespace {

constexpr int MIB = 1024 * 1024;

// Chat lines numbered from `first`, each text "<number> <filler>".
QByteArray chat_lines(int first, int count, int text_bytes)
{
    const QString filler(text_bytes, QLatin1Char('x'));
    QByteArray out;
    for (int i = first; i < first + count; ++i) {
        out += FakeVoiceServer::line(QJsonObject{
            {"type", "chat"}, {"station", "K1ABC"}, {"text", QString::number(i) + QLatin1Char(' ') + filler}});
    }
    return out;
}

QByteArray voice_lines(int count, int packet_bytes)
{
    const QString audio = QString::fromLatin1(QByteArray(packet_bytes, 'Z').toBase64());
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += FakeVoiceServer::line(QJsonObject{{"type", "voice"},
                                                 {"station", "K1ABC"},
                                                 {"sequence", i},
                                                 {"codec", "opus"},
                                                 {"channel_id", WORLDWIDE_CHANNEL_ID},
                                                 {"audio", audio}});
    }
    return out;
}

// Takes voice off the queue as the receive thread's tap does, on the wire worker.
struct VoiceTapRecord {
    mutable std::mutex lock;
    QList<qint64> sequences;

    static std::shared_ptr<VoiceTapRecord> install(EventQueue& queue)
    {
        auto record = std::make_shared<VoiceTapRecord>();
        queue.set_tap([record](const ClientEvent& event) {
            if (event.event_type != QLatin1String("voice")) {
                return false;
            }
            std::lock_guard guard(record->lock);
            record->sequences.append(event.data.toMap().value("sequence").toLongLong());
            return true;
        });
        return record;
    }
    qsizetype count() const
    {
        std::lock_guard guard(lock);
        return sequences.size();
    }
    bool in_order() const
    {
        std::lock_guard guard(lock);
        for (qsizetype i = 0; i < sequences.size(); ++i) {
            if (sequences[i] != i) {
                return false;
            }
        }
        return true;
    }
};

struct Drained {
    int chats = 0;
    bool in_order = true;
    bool other_events = false;  // anything but chat reached the window
    qsizetype most_queued = 0;
};

// Takes events one at a time as the window does, until `chats` chat lines have come.
Drained drain_chats(EventQueue& queue, int chats)
{
    Drained d;
    QElapsedTimer clock;
    clock.start();
    while (d.chats < chats && clock.elapsed() < 30000) {
        d.most_queued = std::max(d.most_queued, queue.size());
        std::optional<ClientEvent> event = queue.take(std::chrono::milliseconds(100));
        if (!event) {
            continue;
        }
        if (event->event_type != QLatin1String("chat")) {
            d.other_events = d.other_events || event->event_type != QLatin1String("latency");
            continue;
        }
        const QString text = event->data.toMap().value("text").toString();
        d.in_order = d.in_order && text.section(QLatin1Char(' '), 0, 0).toInt() == d.chats;
        ++d.chats;
    }
    return d;
}

}  // namespace

class WireBacklogTest : public QObject {
    Q_OBJECT

private slots:
    void a_flood_waits_while_the_window_has_a_backlog_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("text_bytes");
        QTest::addColumn<int>("most_queued");
        QTest::newRow("tiny lines") << 3 * int(WIRE_BACKLOG_EVENTS) << 8 << int(WIRE_BACKLOG_EVENTS) + 8;
        // 40 MiB in 1 MiB lines: the byte bound holds, far below the count.
        QTest::newRow("big lines") << 40 << 1024 * 1024 << int(WIRE_BACKLOG_BYTES / (1024 * 1024)) + 2;
    }

    void a_flood_waits_while_the_window_has_a_backlog()
    {
        QFETCH(int, lines);
        QFETCH(int, text_bytes);
        QFETCH(int, most_queued);
        WireHarness h;
        QVERIFY(h.login());
        h.collect();
        const QString filler(text_bytes, QLatin1Char('x'));
        QByteArray flood;
        for (int i = 0; i < lines; ++i) {
            flood += FakeVoiceServer::line(QJsonObject{
                {"type", "chat"}, {"station", "K1ABC"}, {"text", QString::number(i) + QLatin1Char(' ') + filler}});
        }
        h.voice.send_raw(flood);

        // Nothing taken: the queue grows until the reader holds off, then stays.
        qsizetype most = 0;
        qsizetype last = -1;
        QElapsedTimer since_change;
        since_change.start();
        QElapsedTimer clock;
        clock.start();
        while (since_change.elapsed() < 500 && clock.elapsed() < 20000) {
            const qsizetype now = h.queue->size();
            if (now != last) {
                last = now;
                since_change.restart();
            }
            most = std::max(most, now);
            QThread::msleep(5);
        }
        qInfo("%d lines of %d bytes: at most %lld queued", lines, text_bytes, qlonglong(most));
        QVERIFY2(most <= most_queued, qPrintable(QString::number(most)));
        QVERIFY(most > 0);

        // Taken as the window does, the rest follows: all of it, in order.
        int next = 0;
        bool in_order = true;
        clock.restart();
        while (next < lines && clock.elapsed() < 30000) {
            std::optional<ClientEvent> event = h.queue->take(std::chrono::milliseconds(100));
            if (!event || event->event_type != QLatin1String("chat")) {
                continue;
            }
            const QString text = event->data.toMap().value("text").toString();
            in_order = in_order && text.section(QLatin1Char(' '), 0, 0).toInt() == next;
            ++next;
        }
        QCOMPARE(next, lines);
        QVERIFY(in_order);
        QVERIFY(h.client->connected());
    }

    // A burst of events comes first, voice behind it, more events behind that; the window
    // takes nothing until every voice packet is in.
    void voice_behind_a_burst_reaches_the_tap_while_the_window_takes_nothing_data()
    {
        QTest::addColumn<int>("events_before");
        QTest::addColumn<int>("event_text_bytes");
        QTest::addColumn<int>("voice_count");
        QTest::addColumn<int>("packet_bytes");
        QTest::addColumn<int>("events_after");
        QTest::newRow("past the event backlog")
            << int(WIRE_BACKLOG_EVENTS + WIRE_HELD_EVENTS / 2) << 8 << 50 << 160 << 100;
        QTest::newRow("past the byte backlog")
            << int((WIRE_BACKLOG_BYTES + WIRE_HELD_BYTES / 2) / MIB) << MIB << 50 << 160 << 1;
        // One event the window leaves queued, then more voice than both byte bounds:
        // voice is not what the bounds count.
        QTest::newRow("voice past the byte bounds")
            << 1 << 8 << int((WIRE_BACKLOG_BYTES + WIRE_HELD_BYTES) / MAX_VOICE_PACKET_BYTES) + 100
            << MAX_VOICE_PACKET_BYTES << 1;
    }

    void voice_behind_a_burst_reaches_the_tap_while_the_window_takes_nothing()
    {
        QFETCH(int, events_before);
        QFETCH(int, event_text_bytes);
        QFETCH(int, voice_count);
        QFETCH(int, packet_bytes);
        QFETCH(int, events_after);
        WireHarness h;
        QVERIFY(h.login());
        h.collect();
        const std::shared_ptr<VoiceTapRecord> tap = VoiceTapRecord::install(*h.queue);
        h.voice.send_raw(chat_lines(0, events_before, event_text_bytes) + voice_lines(voice_count, packet_bytes)
                         + chat_lines(events_before, events_after, event_text_bytes));

        QTRY_COMPARE_WITH_TIMEOUT(tap->count(), qsizetype(voice_count), 30000);
        QVERIFY(tap->in_order());
        QVERIFY(h.queue->size() <= WIRE_BACKLOG_EVENTS + WIRE_HELD_EVENTS);

        const Drained d = drain_chats(*h.queue, events_before + events_after);
        QCOMPARE(d.chats, events_before + events_after);
        QVERIFY(d.in_order);
        QVERIFY(!d.other_events);
        QVERIFY(h.client->connected());
    }

    // More than may be held: with the tap the reader reads on past the backlog, then holds
    // off until the window takes events; the voice behind comes once it does.
    void a_flood_past_what_may_be_held_waits_in_the_sockets_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("text_bytes");
        QTest::addColumn<int>("backlog");     // what the reader holds off at without a tap
        QTest::addColumn<int>("most_queued");
        const int events = int(WIRE_BACKLOG_EVENTS + WIRE_HELD_EVENTS);
        QTest::newRow("tiny lines") << 3 * events << 8 << int(WIRE_BACKLOG_EVENTS) << events + 8;
        QTest::newRow("big lines") << 40 << MIB << int(WIRE_BACKLOG_BYTES / MIB)
                                   << int((WIRE_BACKLOG_BYTES + WIRE_HELD_BYTES) / MIB) + 2;
    }

    void a_flood_past_what_may_be_held_waits_in_the_sockets()
    {
        QFETCH(int, lines);
        QFETCH(int, text_bytes);
        QFETCH(int, backlog);
        QFETCH(int, most_queued);
        constexpr int voice_count = 20;
        constexpr int events_after = 10;
        WireHarness h;
        QVERIFY(h.login());
        h.collect();
        const std::shared_ptr<VoiceTapRecord> tap = VoiceTapRecord::install(*h.queue);
        h.voice.send_raw(chat_lines(0, lines, text_bytes) + voice_lines(voice_count, 160)
                         + chat_lines(lines, events_after, text_bytes));

        QTRY_VERIFY_WITH_TIMEOUT(h.queue->writer_waiting(), 30000);
        const qsizetype held = h.queue->size();
        qInfo("%d lines of %d bytes: %lld queued when the reader held off", lines, text_bytes, qlonglong(held));
        QVERIFY2(held > backlog, qPrintable(QString::number(held)));
        QVERIFY2(held <= most_queued, qPrintable(QString::number(held)));
        QCOMPARE(tap->count(), qsizetype(0));

        const Drained d = drain_chats(*h.queue, lines + events_after);
        QCOMPARE(d.chats, lines + events_after);
        QVERIFY(d.in_order);
        QVERIFY2(d.most_queued <= most_queued, qPrintable(QString::number(d.most_queued)));
        QTRY_COMPARE(tap->count(), qsizetype(voice_count));
        QVERIFY(tap->in_order());
        QVERIFY(h.client->connected());
    }
};

QTEST_GUILESS_MAIN(WireBacklogTest)
#include "tst_wire_backlog.moc"
