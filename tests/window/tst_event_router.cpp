// The event router's drain: order, unknown types, failing branches, re-entry and stop.

#include "support/log_capture.h"
#include "window/event_router.h"

#include <QtTest>

using namespace tarvex;

// Each test builds its own queue and router, and the handlers write to a local list that shows
// what ran and in which order. Handlers capture these locals by reference, so they must not
// outlive the test.
class EventRouterTest : public QObject {
    Q_OBJECT

private slots:
    void drains_in_arrival_order_and_skips_unknown_types()
    {
        EventQueue queue;
        EventRouter router;
        QStringList seen;
        router.route("a", [&](const QVariant& data) { seen << "a" + data.toString(); });
        router.route("b", [&](const QVariant& data) { seen << "b" + data.toString(); });
        for (const auto& [type, data] : {std::pair{"a", "1"}, {"x", "2"}, {"b", "3"}, {"a", "4"}}) {
            queue.put(ClientEvent{type, data});
        }
        // The result counts the events taken off the queue, not those handled: "x" has no route
        // but still counts, and is dropped instead of staying behind.
        QCOMPARE(router.drain(queue), 4);
        QCOMPARE(seen, (QStringList{"a1", "b3", "a4"}));
        QVERIFY(queue.empty());
    }

    void every_part_routing_a_type_answers_in_the_order_it_registered()
    {
        // The gateway registers before the window: both answer an echo playback's end,
        // the gateway first, each once.
        EventQueue queue;
        EventRouter router;
        QStringList seen;
        router.route("end", [&](const QVariant& data) { seen << "part" + data.toString(); });
        router.route("other", [&](const QVariant&) { seen << "other"; });
        router.route("end", [&](const QVariant& data) { seen << "window" + data.toString(); });
        // Routes are counted by type, so the two handlers of "end" make one route. The drain below
        // likewise returns 2 for two events, although three handlers run.
        QCOMPARE(router.route_count(), qsizetype(2));
        queue.put(ClientEvent{"end", QVariant("1")});
        queue.put(ClientEvent{"other", QVariant()});
        QCOMPARE(router.drain(queue), 2);
        QCOMPARE(seen, (QStringList{"part1", "window1", "other"}));
    }

    void a_failing_branch_ends_only_its_event()
    {
        EventQueue queue;
        EventRouter router;
        QList<qint64> numbers;
        router.route("n", [&](const QVariant& data) { numbers << required_whole_number(data, "n"); });
        // The number 1, the text " 3 " and 4.9 come through as 1, 3 and 4, with blanks trimmed and
        // the fraction cut. "two" and the list fail before anything is appended, which makes the
        // two warnings counted below.
        for (const QVariant& value : {QVariant(1), QVariant("two"), QVariant(" 3 "), QVariant(QVariantList{}), QVariant(4.9)}) {
            queue.put(ClientEvent{"n", value});
        }
        test::LogCapture log;
        router.drain(queue);
        QCOMPARE(numbers, (QList<qint64>{1, 3, 4}));
        QCOMPARE(log.count(QtWarningMsg, "Handling of the"), 2);
    }

    // An event has to leave the queue before its handler runs, or the inner drain would take it
    // again. Here box 1 drains x and box 2, box 2 drains y, and the boxes then close from the
    // inside out, leaving the outer drain nothing.
    void a_nested_drain_takes_each_event_once()
    {
        EventQueue queue;
        EventRouter router;
        QStringList seen;
        router.route("box", [&](const QVariant& data) {
            seen << "open " + data.toString();
            router.drain(queue);  // the box's own event loop
            seen << "close " + data.toString();
        });
        router.route("e", [&](const QVariant& data) { seen << data.toString(); });
        queue.put({"box", "1"});
        queue.put({"e", "x"});
        queue.put({"box", "2"});
        queue.put({"e", "y"});
        router.drain(queue);
        QCOMPARE(seen, (QStringList{"open 1", "x", "open 2", "y", "close 2", "close 1"}));
    }

    // The stop arrives while the drain inside "box" runs. That drain ends, the box's handler still
    // finishes and notes "closed", and the outer drain then takes nothing more, so "after" and
    // "later" stay queued.
    void stop_ends_every_level()
    {
        EventQueue queue;
        EventRouter router;
        QStringList seen;
        router.route("box", [&](const QVariant&) { router.drain(queue); seen << "closed"; });
        router.route("stop", [&](const QVariant&) { router.stop(); });
        router.route("e", [&](const QVariant& data) { seen << data.toString(); });
        queue.put({"box", {}});
        queue.put({"e", "before"});
        queue.put({"stop", {}});
        queue.put({"e", "after"});
        queue.put({"e", "later"});
        router.drain(queue);
        QCOMPARE(seen, (QStringList{"before", "closed"}));
        QCOMPARE(queue.size(), qsizetype(2));
        // The stop lasts: a fresh drain returns 0 although two events are waiting.
        QCOMPARE(router.drain(queue), 0);
    }
};

QTEST_GUILESS_MAIN(EventRouterTest)
#include "tst_event_router.moc"
