// The transmit time-out on real timer threads, with seconds shortened so a test runs in
// milliseconds: the expiry releases from its own thread, a stale expiry releases nothing
// even when it raced the UI thread for the lock, and no timer outlives the controller.

#include "support/fake_clock.h"
#include "support/fake_serial_port.h"
#include "gateway/radio_gateway_controller.h"
#include "gateway/timeout_timer.h"

#include <QtTest>
#include <chrono>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;
using namespace std::chrono_literals;

namespace {

// Real ThreadTimeoutTimers whose seconds last `scale` real seconds; counts expiries that
// began and ended.
struct ScaledTimers {
    explicit ScaledTimers(double s) : scale(s) {}
    double scale;
    std::atomic<int> fired{0};
    std::atomic<int> returned{0};

    TimeoutTimerFactory factory()
    {
        return [this](double seconds, std::function<void()> expiry) -> std::unique_ptr<TimeoutTimer> {
            const auto delay =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds * scale));
            return std::make_unique<ThreadTimeoutTimer>(delay, [this, expiry = std::move(expiry)] {
                ++fired;
                expiry();
                ++returned;
            });
        };
    }
};

struct Rig {
    explicit Rig(double scale = 0.02) : timers(scale)
    {
        gateway = std::make_unique<RadioGatewayController>(serial, timers.factory(), system_clock());
        // Queued onto this thread, as the window receives them.
        QObject::connect(gateway.get(), &RadioGatewayController::log, &receiver,
                         [this](const QString& line) { logs << line; });
        QObject::connect(gateway.get(), &RadioGatewayController::tot_expired, &receiver, [this] { ++expiries; });
        QObject::connect(
            gateway.get(), &RadioGatewayController::tot_expired, gateway.get(),
            [this] { expiry_thread = QThread::currentThread(); }, Qt::DirectConnection);
        gateway->connect_serial("/dev/fake0", 9600);
        serial->take_events();
        logs.clear();
    }

    std::shared_ptr<FakeSerialFacility> serial = std::make_shared<FakeSerialFacility>();
    ScaledTimers timers;
    std::unique_ptr<RadioGatewayController> gateway;
    QObject receiver;
    QStringList logs;
    int expiries = 0;
    std::atomic<QThread*> expiry_thread{nullptr};
};

}  // namespace

class GatewayTimeoutTest : public QObject {
    Q_OBJECT

private slots:
    void timer_fires_once_after_its_delay()
    {
        std::atomic<int> runs{0};
        const auto started = std::chrono::steady_clock::now();
        std::atomic<std::chrono::steady_clock::duration::rep> elapsed{0};
        ThreadTimeoutTimer timer(30ms, [&] {
            elapsed = (std::chrono::steady_clock::now() - started).count();
            ++runs;
        });
        QTRY_VERIFY(timer.finished());
        timer.join();
        QCOMPARE(runs.load(), 1);
        QVERIFY(std::chrono::steady_clock::duration(elapsed.load()) >= 30ms);
    }

    void cancelled_timer_never_fires_and_joins_at_once()
    {
        std::atomic<int> runs{0};
        const auto started = std::chrono::steady_clock::now();
        {
            ThreadTimeoutTimer timer(60s, [&] { ++runs; });
            timer.cancel();
            timer.join();
            QVERIFY(timer.finished());
        }
        {
            ThreadTimeoutTimer dropped(60s, [&] { ++runs; });  // destroyed while waiting
        }
        QVERIFY(std::chrono::steady_clock::now() - started < 5s);
        QCOMPARE(runs.load(), 0);
    }

    void expiry_releases_from_the_timer_thread()
    {
        Rig rig;
        rig.gateway->key_ptt(true, 1);  // 20 ms
        QVERIFY(rig.gateway->tot_deadline() > 0.0);
        QTRY_COMPARE(rig.expiries, 1);
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.serial->events(), QStringList({"rts on", "rts off"}));
        QVERIFY(rig.expiry_thread.load() != nullptr);
        QVERIFY(rig.expiry_thread.load() != QThread::currentThread());
        QTRY_COMPARE(rig.logs.size(), 2);
        QCOMPARE(rig.logs, QStringList({"PTT ON", "PTT released by timeout timer"}));

        // The controller keys again normally after an expiry.
        rig.gateway->key_ptt(true, 600);
        QVERIFY(rig.gateway->ptt_active());
        QCOMPARE(rig.serial->events(), QStringList({"rts on", "rts off", "rts on"}));
    }

    void expiry_that_waited_for_the_lock_releases_nothing()
    {
        Rig rig;
        rig.gateway->key_ptt(true, 1);
        {
            std::lock_guard hold(rig.gateway->keying_lock());
            QTRY_COMPARE(rig.timers.fired.load(), 1);  // it has begun and now waits for us
            rig.gateway->key_ptt(false);
            rig.gateway->key_ptt(true, 600);
            rig.serial->take_events();
        }
        QTRY_COMPARE(rig.timers.returned.load(), 1);
        QVERIFY(rig.gateway->ptt_active());
        QVERIFY(rig.gateway->tot_deadline() > 0.0);
        QCOMPARE(rig.serial->events(), QStringList{});
        QCoreApplication::processEvents();
        QCOMPARE(rig.expiries, 0);
        QVERIFY(!rig.logs.contains("PTT released by timeout timer"));
    }

    void destroying_the_controller_stops_its_timer()
    {
        Rig rig;
        rig.gateway->key_ptt(true, 600);  // 12 s at this scale
        const auto started = std::chrono::steady_clock::now();
        rig.gateway.reset();
        QVERIFY(std::chrono::steady_clock::now() - started < 5s);
        QCOMPARE(rig.timers.fired.load(), 0);
        QCOMPARE(rig.serial->events(), QStringList({"rts on", "rts off", "close"}));
    }

    void destroying_while_an_expiry_runs()
    {
        Rig rig;
        rig.gateway->key_ptt(true, 1);
        {
            std::lock_guard hold(rig.gateway->keying_lock());
            QTRY_COMPARE(rig.timers.fired.load(), 1);
        }
        // Whichever wins, the radio is released exactly once and the thread is joined.
        rig.gateway.reset();
        QCOMPARE(rig.timers.returned.load(), 1);
        QCOMPARE(rig.serial->events(), QStringList({"rts on", "rts off", "close"}));
    }

    // Keying and unkeying from this thread while short time-outs fire on theirs: the
    // radio sees a strict on/off alternation, and the end state is consistent.
    void keying_races_the_timeout()
    {
        Rig rig(0.001);  // one second lasts 1 ms
        for (int i = 0; i < 300; ++i) {
            rig.gateway->key_ptt(true, 1 + i % 3);
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200 * (i % 11));
            while (std::chrono::steady_clock::now() < until) {
            }
            try {
                rig.gateway->key_ptt(false);
            } catch (const GatewayError&) {
                QFAIL("unkeying failed");
            }
        }
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        const QStringList events = rig.serial->events();
        QVERIFY(events.size() >= 600);
        for (int i = 0; i < events.size(); ++i) {
            QCOMPARE(events.at(i), QString(i % 2 == 0 ? "rts on" : "rts off"));
        }
        QCOMPARE(events.size() % 2, 0);
        rig.gateway.reset();
    }
};

QTEST_GUILESS_MAIN(GatewayTimeoutTest)
#include "tst_gateway_timeout.moc"
