/*
 * Checks the queue that hands client events from worker threads to one reader. Producers call
 * put(), and the reader drains with take_all(), polls with try_take() or waits in take() with a
 * time limit. A waker callback tells the reader when to look, and a tap may consume an event
 * before it is queued. Each test builds its own queue, so they share no state.
 */
#include "session/client_event.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace tarvex;

class EventQueueTest : public QObject {
    Q_OBJECT

private slots:
    void keeps_each_producers_order_while_drained()
    {
        EventQueue queue;
        constexpr int producers = 4;
        constexpr int per_producer = 5000;
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            // p is captured by value because the loop goes on changing it while the threads start.
            threads.emplace_back([&queue, &finished, p] {
                for (int i = 0; i < per_producer; ++i) {
                    queue.put(ClientEvent{QString::number(p), i});
                }
                ++finished;
            });
        }
        // Drains while they write, as the window's timer does.
        std::vector<int> next(producers, 0);
        int total = 0;
        // Gathered in a flag and checked after the joins: a failing QVERIFY returns at once, and
        // destroying a thread that is still joinable ends the program.
        bool in_order = true;
        // The order of the two questions matters. Once finished reads 4, every put() has returned,
        // so an empty queue is then truly drained; asked the other way round, an event put between
        // the questions could be left behind.
        while (finished < producers || !queue.empty()) {
            for (const ClientEvent& event : queue.take_all()) {
                const int p = event.event_type.toInt();
                // Order is promised per producer only, so each one has its own expected number;
                // events of different producers may interleave freely.
                in_order = in_order && event.data.toInt() == next[p];
                next[p] = event.data.toInt() + 1;
                ++total;
            }
        }
        for (std::thread& t : threads) {
            t.join();
        }
        QVERIFY(in_order);
        QCOMPARE(total, producers * per_producer);
    }

    // The reader is woken once per empty-to-busy change, from the putting thread; a
    // tapped event queues nothing and wakes nobody; once cleared the waker is never called.
    void the_waker_is_called_when_an_event_comes_to_an_empty_queue()
    {
        EventQueue queue;
        std::atomic<int> wakes = 0;
        queue.set_waker([&wakes] { ++wakes; });
        queue.put({"latency", 12});
        queue.put({"latency", 13});
        QCOMPARE(wakes.load(), 1);
        // Takes 12 and leaves 13 behind, so the next put() finds the queue busy.
        QVERIFY(queue.try_take());
        queue.put({"latency", 14});  // not empty yet: the reader has not caught up
        QCOMPARE(wakes.load(), 1);
        queue.take_all();
        // The join makes sure the worker's wake has been counted before it is compared.
        std::thread([&queue] { queue.put({"chat", "from the worker"}); }).join();
        QCOMPARE(wakes.load(), 2);
        queue.take_all();
        queue.set_tap([](const ClientEvent& event) { return event.event_type == QLatin1String("voice"); });
        queue.put({"voice", QVariant()});
        QCOMPARE(wakes.load(), 2);
        QVERIFY(queue.empty());
        queue.set_waker({});
        queue.put({"latency", 15});
        QCOMPARE(wakes.load(), 2);
    }

    void take_waits_for_an_event_or_times_out()
    {
        EventQueue queue;
        QVERIFY(!queue.take(std::chrono::milliseconds(20)).has_value());
        std::thread producer([&queue] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            queue.put(ClientEvent{QStringLiteral("connected"), {}});
        });
        // The limit is far above the producer's 30 ms delay, so a slow machine does not turn the
        // wait into a timeout.
        const auto event = queue.take(std::chrono::seconds(5));
        producer.join();
        QVERIFY(event.has_value());
        QCOMPARE(event->event_type, QStringLiteral("connected"));
        QVERIFY(!event->data.isValid());
        QVERIFY(!queue.try_take().has_value());
    }
};

QTEST_GUILESS_MAIN(EventQueueTest)
#include "tst_event_queue.moc"
