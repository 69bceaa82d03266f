/*
 * Checks a schedule that keeps one retry time per callsign and hands out those already due,
 * earliest first, up to a limit per call. The caller passes the time in, so the tests reach 100.0
 * without waiting. Taking an entry removes it, so each check depends on the calls before it.
 */
#include "channels/photo_retry_schedule.h"

#include <QtTest>

using namespace tarvex;

class PhotoRetryScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void due_retries_come_earliest_first_a_few_at_a_time()
    {
        PhotoRetrySchedule schedule;
        schedule.schedule("K3C", 30.0);
        schedule.schedule("K1A", 10.0);
        schedule.schedule("K2B", 20.0);
        schedule.schedule("K4D", 20.0);  // due with K2B
        QCOMPARE(schedule.next_due(), std::optional<double>(10.0));
        QCOMPARE(schedule.take_due(5.0, 8), QStringList());
        // Three are due by 25.0, but the limit of 2 leaves K4D for the next call; with K3C, due at
        // 30.0, that makes the size 2.
        QCOMPARE(schedule.take_due(25.0, 2), (QStringList{"K1A", "K2B"}));
        QCOMPARE(schedule.size(), 2);
        QVERIFY(!schedule.due("K1A"));
        QCOMPARE(schedule.take_due(25.0, 8), QStringList{"K4D"});
        QCOMPARE(schedule.take_due(100.0, 8), QStringList{"K3C"});
        QVERIFY(schedule.empty());
        QVERIFY(!schedule.next_due());
    }

    void a_callsign_has_one_pending_retry()
    {
        PhotoRetrySchedule schedule;
        schedule.schedule("K1A", 10.0);
        schedule.schedule("K1A", 40.0);  // failed again before its retry came
        schedule.schedule("K2B", 20.0);
        QCOMPARE(schedule.size(), 2);
        QCOMPARE(schedule.due("K1A"), std::optional<double>(40.0));
        // Had the entry at 10.0 stayed behind, K1A would come out here too, ahead of K2B.
        QCOMPARE(schedule.take_due(30.0, 8), QStringList{"K2B"});
        schedule.cancel("K1A");
        schedule.cancel("K9Z");  // none pending: nothing happens
        QVERIFY(schedule.empty());
        QCOMPARE(schedule.take_due(100.0, 8), QStringList());
    }
};

QTEST_GUILESS_MAIN(PhotoRetryScheduleTest)
#include "tst_photo_retry_schedule.moc"
