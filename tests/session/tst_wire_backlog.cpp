// A flood from the server while the window takes nothing: the reader stops reading once
// the queue to the window is long, so the flood waits in the sockets, and goes on as
// the window takes its events, every line in order and the connection kept.
#include "session/wire_connection.h"
#include "support/wire_harness.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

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
};

QTEST_GUILESS_MAIN(WireBacklogTest)
#include "tst_wire_backlog.moc"
