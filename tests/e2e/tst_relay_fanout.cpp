// Twenty receivers and one talker on one channel of the development server: nothing is
// dropped or reordered, and the relay-to-receive latency and the receivers' CPU per
// packet are printed. A short run here; bench/bench_e2e_relay runs the full 30 s and
// holds the latency to its goal (TARVEX_FANOUT_SECONDS changes the length of this one).
#include "support/relay_fanout.h"

#include <QtTest>

using namespace tarvex::test;

class RelayFanoutTest : public QObject {
    Q_OBJECT

private slots:
    void twenty_receivers_get_every_packet_in_order()
    {
        FanoutOptions options;
        options.receivers = 20;
        options.seconds = seconds_from_environment("TARVEX_FANOUT_SECONDS", 2.0);
        const FanoutResult result = run_relay_fanout(options);
        qInfo().noquote() << result.summary();
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.packets_sent, qint64(options.seconds * 50));
        QCOMPARE(result.dropped(), qint64(0));
        QCOMPARE(result.out_of_order, qint64(0));
        QCOMPARE(result.undecodable, qint64(0));
    }
};

QTEST_GUILESS_MAIN(RelayFanoutTest)
#include "tst_relay_fanout.moc"
