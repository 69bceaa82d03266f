// The controller against the in-memory serial facility and hand-fired time-outs: exact
// line changes and bytes, state and signals, errors, and the time-out's bookkeeping.

#include "support/fake_clock.h"
#include "support/fake_serial_port.h"
#include "support/fake_timeout_timer.h"
#include "gateway/ptt_commands.h"
#include "gateway/radio_gateway_controller.h"
#include "session/constants.h"

#include <QtTest>
#include <functional>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Applies the page values a row names; anything left out keeps the controller default.
void configure(RadioGatewayController& gateway, const QVariantMap& setup)
{
    // Presence of the key decides, not its value, so a row with an empty "off" really sets an
    // empty OFF command, while a row without "off" keeps the default.
    const auto text = [&](const char* key, void (RadioGatewayController::*setter)(const QString&)) {
        if (setup.contains(QLatin1String(key))) {
            (gateway.*setter)(setup.value(QLatin1String(key)).toString());
        }
    };
    text("method", &RadioGatewayController::set_method);
    text("mode", &RadioGatewayController::set_command_mode);
    text("on", &RadioGatewayController::set_on_command);
    text("off", &RadioGatewayController::set_off_command);
    text("maker", &RadioGatewayController::set_cat_manufacturer);
    text("model", &RadioGatewayController::set_cat_model);
    text("protocol", &RadioGatewayController::set_cat_protocol);
    text("radio", &RadioGatewayController::set_civ_radio_address);
    text("controller", &RadioGatewayController::set_civ_controller_address);
}

// Settings for the one CI-V profile these tests can key. The addresses are parameters so that rows
// can try other or malformed ones.
QVariantMap ic9700(const QString& radio = "A2", const QString& controller = "E0")
{
    return {{"method", "CAT Command"}, {"maker", "Icom"},       {"model", "IC-9700"},
            {"protocol", "CI-V"},      {"radio", radio},        {"controller", controller}};
}

// The text of the GatewayError `action` raises, or "<no error>".
QString error_of(const std::function<void()>& action)
{
    // Just GatewayError is turned into text. Another exception type escapes and fails the test,
    // and the placeholder lets success and failure be checked with the same comparison.
    try {
        action();
    } catch (const GatewayError& error) {
        return error.text();
    }
    return QStringLiteral("<no error>");
}

// The clock, serial facility and timers stand before the gateway because its initialiser uses
// them, and members are destroyed in reverse, so they also outlive it. The logs are destroyed
// before the gateway, which is why its destructor must stay silent;
// destruction_releases_a_keyed_radio_quietly checks that.
struct Rig {
    FakeClock clock;
    std::shared_ptr<FakeSerialFacility> serial = std::make_shared<FakeSerialFacility>(&clock);
    FakeTimeoutTimers timers;
    std::unique_ptr<RadioGatewayController> gateway =
        std::make_unique<RadioGatewayController>(serial, timers.factory(), clock);
    QStringList logs;
    int states = 0;
    int expiries = 0;

    Rig()
    {
        // With no receiver object the lambdas run directly on the emitting thread, so logs and
        // counters are up to date as soon as a call returns, without an event loop.
        QObject::connect(gateway.get(), &RadioGatewayController::log, [this](const QString& line) { logs << line; });
        QObject::connect(gateway.get(), &RadioGatewayController::state_changed, [this] { ++states; });
        QObject::connect(gateway.get(), &RadioGatewayController::tot_expired, [this] { ++expiries; });
    }
    // Opens the port and forgets what that did, so a test sees only its own effects.
    void open(const QVariantMap& setup = {})
    {
        // Settings go in before the port opens, because connecting already sends the OFF command
        // of the chosen method.
        configure(*gateway, setup);
        gateway->connect_serial("/dev/fake0", 9600);
        forget();
    }
    // Expiries and created timers are deliberately left alone: timer indexes count from the start
    // of the test, and so does the expiry count.
    void forget()
    {
        serial->take_events();
        logs.clear();
        states = 0;
    }
};

}  // namespace

class RadioGatewayControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. The flag is global and
    // connect_without_serial_support clears it; a failed check there returns early, so later tests
    // can't count on its own restore.
    void init() { optional_libraries().serial_port = true; }

    // Other tests lean on these defaults: "write 00" comes from the OFF command, and the radio
    // test expects B2 and E0 in its frame.
    void starts_released_with_defaults()
    {
        Rig rig;
        QVERIFY(!rig.gateway->connected());
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.gateway->method(), QString("RTS"));
        QCOMPARE(rig.gateway->on_command(), QString("01"));
        QCOMPARE(rig.gateway->off_command(), QString("00"));
        QCOMPARE(rig.gateway->command_mode(), QString("HEX"));
        QCOMPARE(rig.gateway->cat_manufacturer(), QString("Icom"));
        QCOMPARE(rig.gateway->cat_model(), QString("ID-5100"));
        QCOMPARE(rig.gateway->cat_protocol(), QString("CI-V"));
        QCOMPARE(rig.gateway->civ_radio_address(), QString("B2"));
        QCOMPARE(rig.gateway->civ_controller_address(), QString("E0"));
    }

    void keying_by_method_data()
    {
        // The same row serves two ways of unkeying, so unkey_logs holds what both log and the test
        // adds the extra line for key_ptt(false).
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QStringList>("key_events");
        QTest::addColumn<QStringList>("unkey_events");
        QTest::addColumn<QStringList>("key_logs");
        QTest::addColumn<QStringList>("unkey_logs");  // of a release; key_ptt(false) adds "PTT OFF"

        QTest::newRow("RTS") << QVariantMap{{"method", "RTS"}} << QStringList{"rts on"} << QStringList{"rts off"}
                             << QStringList{"PTT ON"} << QStringList{};
        QTest::newRow("DTR") << QVariantMap{{"method", "DTR"}} << QStringList{"dtr on"} << QStringList{"dtr off"}
                             << QStringList{"PTT ON"} << QStringList{};
        // The text is parsed before it is sent, so both bytes leave in a single write. The flush
        // belongs to the command: without it the bytes could still sit in a buffer when the call
        // returns.
        QTest::newRow("serial bytes, HEX")
            << QVariantMap{{"method", "Serial Bytes"}, {"on", "0x01, 0x02"}, {"off", "\\x00"}}
            << QStringList{"write 01 02", "flush"} << QStringList{"write 00", "flush"} << QStringList{"PTT ON"}
            << QStringList{};
        // The older method name must keep behaving like Serial Bytes, so that settings using it
        // still key. TX; is 54 58 3B in ASCII, sent with no line end.
        QTest::newRow("older name, ASCII")
            << QVariantMap{{"method", "External Serial Controller"}, {"mode", "ascii"}, {"on", "TX;"}, {"off", "RX;"}}
            << QStringList{"write 54 58 3B", "flush"} << QStringList{"write 52 58 3B", "flush"}
            << QStringList{"PTT ON"} << QStringList{};
        QTest::newRow("CAT IC-9700") << ic9700() << QStringList{"write FE FE A2 E0 1C 00 01 FD", "flush"}
                                     << QStringList{"write FE FE A2 E0 1C 00 00 FD", "flush"}
                                     << QStringList{"CAT PTT ON sent", "PTT ON"} << QStringList{"CAT PTT OFF sent"};
        // Addresses come from the settings, not from the profile's A2, and lower-case e1 is
        // accepted and sent as the byte E1.
        QTest::newRow("CAT IC-9700, own addresses")
            << ic9700("94", "e1") << QStringList{"write FE FE 94 E1 1C 00 01 FD", "flush"}
            << QStringList{"write FE FE 94 E1 1C 00 00 FD", "flush"} << QStringList{"CAT PTT ON sent", "PTT ON"}
            << QStringList{"CAT PTT OFF sent"};
        // A raw profile sends the configured commands through the same HEX or ASCII parsing as
        // Serial Bytes, with no CI-V frame around them, but logs like the other CAT rows.
        QTest::newRow("CAT raw commands")
            << QVariantMap{{"method", "CAT Command"}, {"maker", "Custom / Other"}, {"model", "Advanced Raw CAT"},
                           {"protocol", "Raw CAT"}, {"mode", "ASCII"}, {"on", "TX1;"}, {"off", "RX;"}}
            << QStringList{"write 54 58 31 3B", "flush"} << QStringList{"write 52 58 3B", "flush"}
            << QStringList{"CAT PTT ON sent", "PTT ON"} << QStringList{"CAT PTT OFF sent"};
        // VOX touches neither line nor bytes, yet still has a keyed state, a time-out and signals.
        QTest::newRow("VOX") << QVariantMap{{"method", "VOX"}} << QStringList{} << QStringList{}
                             << QStringList{"PTT ON"} << QStringList{};
    }

    void keying_by_method()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(QStringList, key_events);
        QFETCH(QStringList, unkey_events);
        QFETCH(QStringList, key_logs);
        QFETCH(QStringList, unkey_logs);
        Rig rig;
        rig.open(setup);

        rig.gateway->key_ptt(true, 30);
        QCOMPARE(rig.serial->take_events(), key_events);
        QCOMPARE(rig.logs, key_logs);
        QVERIFY(rig.gateway->ptt_active());
        // One change of state gives one signal, however many bytes or lines it took.
        QCOMPARE(rig.states, 1);
        QCOMPARE(rig.timers.count(), 1);
        // The fake clock stands still between keying and this line, so the deadline can be
        // compared exactly.
        QCOMPARE(rig.gateway->tot_deadline(), rig.clock.monotonic() + 30);

        rig.forget();
        rig.gateway->key_ptt(false);
        QCOMPARE(rig.serial->take_events(), unkey_events);
        QCOMPARE(rig.logs, unkey_logs + QStringList{"PTT OFF"});
        QVERIFY(!rig.gateway->ptt_active());
        // Cancelling matters as much as clearing the state: a timer left running could later act
        // on the next transmission.
        QVERIFY(rig.timers.at(0)->cancelled);
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.states, 1);

        // release_ptt sends the same but logs no "PTT OFF" of its own.
        rig.gateway->key_ptt(true, 30);
        rig.forget();
        rig.gateway->release_ptt();
        QCOMPARE(rig.serial->take_events(), unkey_events);
        QCOMPARE(rig.logs, unkey_logs);
        QVERIFY(!rig.gateway->ptt_active());
        // The second keying made a new timer at index 1. Timers are not reused, which is what lets
        // a late expiry be told from the current one.
        QVERIFY(rig.timers.at(1)->cancelled);
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.states, 1);
    }

    void same_state_twice_changes_nothing()
    {
        Rig rig;
        rig.open();
        rig.gateway->key_ptt(true, 10);
        // Kept so that the later comparison shows whether the second request moved the deadline.
        const double deadline = rig.gateway->tot_deadline();
        rig.forget();

        // A second talker while keyed: nothing sent, the first time-out keeps running.
        rig.clock.advance(5);
        // At five seconds in, a restarted time-out would end at start + 305 instead of start + 10.
        // Were that allowed, repeated requests could hold the transmitter on without limit.
        rig.gateway->key_ptt(true, 300);
        rig.gateway->manual_ppt_press(300);
        QCOMPARE(rig.serial->events(), QStringList{});
        QCOMPARE(rig.timers.count(), 1);
        QVERIFY(!rig.timers.at(0)->cancelled);
        QCOMPARE(rig.gateway->tot_deadline(), deadline);
        QCOMPARE(rig.states, 0);
        QCOMPARE(rig.logs, QStringList{});

        rig.gateway->key_ptt(false);
        rig.forget();
        // From here the radio is already released, so all three ways of unkeying must do nothing:
        // a needless OFF, log line or signal would show in the lists below.
        rig.gateway->key_ptt(false);
        rig.gateway->release_ptt();
        rig.gateway->manual_ppt_release();
        QCOMPARE(rig.serial->events(), QStringList{});
        QCOMPARE(rig.states, 0);
        QCOMPARE(rig.logs, QStringList{});
    }

    // VOX is the exception because it sends nothing through the port, so it can key without one.
    void closed_port_refuses_but_vox_keys_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("refused");
        QTest::newRow("RTS") << "RTS" << true;
        QTest::newRow("DTR") << "DTR" << true;
        QTest::newRow("Serial Bytes") << "Serial Bytes" << true;
        QTest::newRow("older name") << "External Serial Controller" << true;
        QTest::newRow("CAT") << "CAT Command" << true;
        QTest::newRow("VOX") << "VOX" << false;
    }

    void closed_port_refuses_but_vox_keys()
    {
        QFETCH(QString, method);
        QFETCH(bool, refused);
        Rig rig;
        rig.gateway->set_method(method);
        const QString error = error_of([&] { rig.gateway->key_ptt(true, 60); });
        if (refused) {
            QCOMPARE(error, QString("Connect the selected serial port first."));
            QVERIFY(!rig.gateway->ptt_active());
            // The refusal comes before a timer is made. A timer without a keyed radio would later
            // report an expiry that never applied.
            QCOMPARE(rig.timers.count(), 0);
            QCOMPARE(rig.gateway->tot_deadline(), 0.0);
            QCOMPARE(rig.states, 0);
            return;
        }
        QCOMPARE(error, QString("<no error>"));
        QVERIFY(rig.gateway->ptt_active());
        QCOMPARE(rig.timers.count(), 1);
        QCOMPARE(rig.timers.at(0)->seconds, 60.0);
        QCOMPARE(rig.gateway->tot_deadline(), rig.clock.monotonic() + 60);
        // The expiry also works with no port at all: the state is cleared and the signal sent,
        // with nothing to transmit.
        rig.timers.fire(0);
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.expiries, 1);
        QCOMPARE(rig.serial->events(), QStringList{});
    }

    void timeout_is_clamped_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("used");
        // Zero is special and asks for the longest time. Other values are clamped to 1 to 600, so
        // 0.2 and -5 both rise to 1 while 0 becomes 600.
        QTest::newRow("zero means the maximum") << 0.0 << 600.0;
        QTest::newRow("just above the maximum") << 601.0 << 600.0;
        QTest::newRow("far above") << 1000.0 << 600.0;
        QTest::newRow("maximum") << 600.0 << 600.0;
        QTest::newRow("page value") << 180.0 << 180.0;
        QTest::newRow("one second") << 1.0 << 1.0;
        QTest::newRow("fraction") << 0.2 << 1.0;
        QTest::newRow("negative") << -5.0 << 1.0;
    }

    void timeout_is_clamped()
    {
        QFETCH(double, requested);
        QFETCH(double, used);
        Rig rig;
        // VOX keys without a port, which keeps this test to the time-out alone.
        rig.gateway->set_method("VOX");
        rig.gateway->key_ptt(true, requested);
        QCOMPARE(rig.timers.last()->seconds, used);
        // The timer and the published deadline must use the same clamped value; otherwise a
        // countdown built on the deadline would disagree with the actual release.
        QCOMPARE(rig.gateway->tot_deadline(), rig.clock.monotonic() + used);
    }

    void timeout_defaults_to_three_minutes()
    {
        Rig rig;
        rig.gateway->set_method("VOX");
        rig.gateway->key_ptt(true);
        QCOMPARE(rig.timers.last()->seconds, 180.0);
        // Needed before the next press: pressing while keyed makes no timer, so last() would
        // return the first one and the check would pass without testing the press.
        rig.gateway->key_ptt(false);
        rig.gateway->manual_ppt_press();
        QCOMPARE(rig.timers.last()->seconds, 180.0);
    }

    void timeout_expiry_releases_data()
    {
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("RTS") << QVariantMap{{"method", "RTS"}} << QStringList{"rts off"};
        QTest::newRow("Serial Bytes") << QVariantMap{{"method", "Serial Bytes"}, {"off", "0A 0B"}}
                                      << QStringList{"write 0A 0B", "flush"};
        QTest::newRow("CAT IC-9700") << ic9700() << QStringList{"write FE FE A2 E0 1C 00 00 FD", "flush"};
    }

    void timeout_expiry_releases()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(QStringList, events);
        Rig rig;
        rig.open(setup);
        rig.gateway->key_ptt(true, 2);
        rig.forget();

        // Runs the expiry on this thread, so its effects are complete when the call returns.
        rig.timers.fire(0);
        QCOMPARE(rig.serial->events(), events);
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        // The last line is checked and not the whole list, because the CAT row also logs its own
        // OFF message.
        QCOMPARE(rig.logs.last(), QString("PTT released by timeout timer"));
        QVERIFY(!rig.logs.contains("PTT OFF"));
        QCOMPARE(rig.expiries, 1);
        QCOMPARE(rig.states, 1);
        // A time-out ends the transmission, not the connection.
        QVERIFY(rig.gateway->connected());
    }

    // An OFF that did not get through at the time-out leaves the radio keyed: the time-out
    // tries again every 2 s, logging each try, until the release gets through.
    void timeout_release_error_retries_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("one failure") << 1;
        QTest::newRow("three failures") << 3;
    }

    void timeout_release_error_retries()
    {
        // With three failures, timers 0, 1 and 2 each fail and create a successor. Timer 3 then
        // gets the OFF through, so a run ends with failures + 1 timers.
        QFETCH(int, failures);
        Rig rig;
        rig.open({{"method", "Serial Bytes"}});
        rig.gateway->key_ptt(true, 2);
        rig.forget();
        rig.serial->fail("write", failures);

        for (int i = 0; i < failures; ++i) {
            // The clock moves by hand because firing a fake timer is separate from time passing.
            // It lets the check below prove that each retry's deadline counts from the failure and
            // not from the first keying.
            rig.clock.advance(2);
            rig.timers.fire(i);
            QCOMPARE(rig.logs, QStringList({"PTT timeout release error: fake write failure",
                                            "PTT still keyed; retrying the release in 2 seconds"}));
            rig.logs.clear();
            // Expiry is reported when the keyed state ends, so a failed attempt must not announce
            // it.
            QCOMPARE(rig.expiries, 0);
            QVERIFY(rig.gateway->ptt_active());
            QCOMPARE(rig.timers.count(), i + 2);
            QCOMPARE(rig.timers.last()->seconds, 2.0);
            QCOMPARE(rig.gateway->tot_deadline(), rig.clock.monotonic() + 2);
        }
        // The radio stayed keyed throughout, so none of the failed attempts may signal a change of
        // state.
        QCOMPARE(rig.states, 0);
        rig.timers.fire(failures);
        QCOMPARE(rig.logs, QStringList{"PTT released by timeout timer"});
        QCOMPARE(rig.expiries, 1);
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        // Events have piled up since keying. The count matches whole strings, so failed writes and
        // the one that worked are counted apart.
        QCOMPARE(rig.serial->events().count("write 00 failed"), failures);
        QCOMPARE(rig.serial->events().count("write 00"), 1);
        // A retry that was cancelled by a release in between sends nothing.
        rig.forget();
        rig.timers.fire(0);
        QCOMPARE(rig.serial->events(), QStringList{});
    }

    // A timer that fired just as it was cancelled must not release what came after it.
    void stale_expiry_releases_nothing_data()
    {
        // Names how the first transmission ends before its old timer fires; rekey tells whether a
        // second one is running by then.
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("rekey");
        QTest::newRow("unkeyed, then keyed again") << "unkey" << true;
        QTest::newRow("released, then keyed again") << "release" << true;
        QTest::newRow("forced release, then keyed again") << "force" << true;
        QTest::newRow("port reopened, then keyed again") << "reconnect" << true;
        QTest::newRow("released and left idle") << "release" << false;
    }

    void stale_expiry_releases_nothing()
    {
        QFETCH(QString, between);
        QFETCH(bool, rekey);
        Rig rig;
        rig.open();
        rig.gateway->key_ptt(true, 5);
        if (between == "unkey") {
            rig.gateway->key_ptt(false);
        } else if (between == "release") {
            rig.gateway->release_ptt();
        } else if (between == "force") {
            rig.gateway->release_ptt(true);
        } else {
            // Reopening releases the keyed radio and closes the old port first, so it ends the
            // first transmission too.
            rig.gateway->connect_serial("/dev/fake0", 9600);
        }
        if (rekey) {
            rig.gateway->key_ptt(true, 300);
        }
        // This is 0 when left idle and now + 300 after a new keying. Comparing with it later
        // covers both: a stale expiry may neither clear a live deadline nor invent one.
        const double deadline = rig.gateway->tot_deadline();
        rig.forget();

        // Fires the first timer although it was cancelled, as happens when a real timer's thread
        // has already passed its wait. Cancelling alone can't stop that, so the expiry itself must
        // find out that its keying is over.
        rig.timers.fire(0);
        QCOMPARE(rig.serial->events(), QStringList{});
        QCOMPARE(rig.gateway->ptt_active(), rekey);
        QCOMPARE(rig.gateway->tot_deadline(), deadline);
        QCOMPARE(rig.expiries, 0);
        QCOMPARE(rig.states, 0);
        QCOMPARE(rig.logs, QStringList{});

        if (rekey) {
            // The live time-out still works.
            rig.timers.fire(rig.timers.count() - 1);
            QCOMPARE(rig.serial->events(), QStringList{"rts off"});
            QCOMPARE(rig.expiries, 1);
        }
    }

    // The expiry begins on its own thread while the UI thread holds the lock and re-keys.
    void expiry_waiting_for_the_lock_sees_the_rekey()
    {
        Rig rig;
        rig.open();
        rig.gateway->key_ptt(true, 5);
        std::atomic<bool> entered{false};
        std::thread expiry;
        {
            // The lock is held across the whole unkey and re-key, so the expiry can't act between
            // them. It also means key_ptt must work when its caller already holds keying_lock().
            std::lock_guard hold(rig.gateway->keying_lock());
            expiry = std::thread([&] {
                entered = true;
                rig.timers.fire(0);
            });
            // This shows that the thread has started, not that it is waiting yet. Both cases end
            // alike: the expiry gets the lock after the re-key and must find its own keying gone.
            QTRY_VERIFY(entered.load());
            rig.gateway->key_ptt(false);
            rig.gateway->key_ptt(true, 300);
            // Done while the lock is still held, so that events from the expiry can't be wiped
            // before they are checked.
            rig.forget();
        }
        // Must come before the checks: signal handlers would run on the expiry thread and write
        // plain counters and lists, and joining makes their results visible here.
        expiry.join();
        QVERIFY(rig.gateway->ptt_active());
        QCOMPARE(rig.serial->events(), QStringList{});
        QCOMPARE(rig.expiries, 0);
        QVERIFY(!rig.timers.at(1)->cancelled);
    }

    void forced_release_of_an_idle_radio_data()
    {
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("states");
        // Forcing sends OFF even though the controller believes the radio is idle, for a radio
        // whose real state is unknown. It signals once as well.
        QTest::newRow("RTS forced") << QVariantMap{{"method", "RTS"}} << true << QStringList{"rts off"} << 1;
        QTest::newRow("DTR forced") << QVariantMap{{"method", "DTR"}} << true << QStringList{"dtr off"} << 1;
        QTest::newRow("Serial Bytes forced") << QVariantMap{{"method", "Serial Bytes"}} << true
                                             << QStringList{"write 00", "flush"} << 1;
        // An idle radio gets no CAT frame even when forced, but the state signal is still sent, so
        // a listener can't take that signal as proof of transmitted bytes.
        QTest::newRow("CAT forced sends nothing") << ic9700() << true << QStringList{} << 1;
        QTest::newRow("VOX forced") << QVariantMap{{"method", "VOX"}} << true << QStringList{} << 1;
        // Without force an idle release is a plain no-op, with neither events nor a signal.
        QTest::newRow("RTS not forced") << QVariantMap{{"method", "RTS"}} << false << QStringList{} << 0;
    }

    void forced_release_of_an_idle_radio()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(bool, force);
        QFETCH(QStringList, events);
        QFETCH(int, states);
        Rig rig;
        rig.open(setup);
        rig.gateway->release_ptt(force);
        QCOMPARE(rig.serial->events(), events);
        QCOMPARE(rig.states, states);
        QCOMPARE(rig.logs, QStringList{});
    }

    // The radio may still be on the air after a failed OFF, so it stays keyed and its
    // time-out keeps running; the time-out then sends the OFF again.
    void release_failure_keeps_the_radio_keyed_data()
    {
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("off");  // what the time-out sends
        const QStringList off_byte{"write 00", "flush"};
        QTest::newRow("RTS line") << QVariantMap{{"method", "RTS"}} << "rts" << QStringList{"rts off"};
        QTest::newRow("DTR line") << QVariantMap{{"method", "DTR"}} << "dtr" << QStringList{"dtr off"};
        QTest::newRow("OFF bytes write") << QVariantMap{{"method", "Serial Bytes"}} << "write" << off_byte;
        // Here the OFF bytes were written and just the flush failed. Delivery is uncertain, so
        // this counts as a failure and the whole command is sent again.
        QTest::newRow("OFF bytes flush") << QVariantMap{{"method", "Serial Bytes"}} << "flush" << off_byte;
        QTest::newRow("CI-V OFF frame") << ic9700() << "write"
                                        << QStringList{"write FE FE A2 E0 1C 00 00 FD", "flush"};
    }

    void release_failure_keeps_the_radio_keyed()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(QString, failing);
        QFETCH(QStringList, off);
        Rig rig;
        rig.open(setup);
        rig.gateway->key_ptt(true, 30);
        const double deadline = rig.gateway->tot_deadline();
        rig.forget();
        // Two failures are armed, one for the plain release and one for the forced release. The
        // third attempt, made by the time-out, then succeeds.
        rig.serial->fail(failing, 2);

        QCOMPARE(error_of([&] { rig.gateway->release_ptt(); }), QString("fake %1 failure").arg(failing));
        // Force doesn't skip the failure handling: it reports the same error and also leaves the
        // radio keyed.
        QCOMPARE(error_of([&] { rig.gateway->release_ptt(true); }), QString("fake %1 failure").arg(failing));
        QVERIFY(rig.gateway->ptt_active());
        // The failed attempts must not push the deadline back, or repeated release attempts could
        // delay the automatic OFF.
        QCOMPARE(rig.gateway->tot_deadline(), deadline);
        QVERIFY(!rig.timers.at(0)->cancelled);
        QCOMPARE(rig.states, 0);
        QVERIFY(rig.gateway->connected());

        // Drops the events of the two failed attempts, leaving what the time-out sends.
        rig.serial->take_events();
        rig.timers.fire(0);
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.expiries, 1);
        QCOMPARE(rig.serial->events(), off);
    }

    // A port whose device went away is dropped and reported, and with it the keyed state:
    // nothing can be sent through it, and the connection monitor reopens it when it is back.
    void lost_device_drops_the_port_data()
    {
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("expiries");
        // The error column is empty because an expiry has no caller to throw to; the failure is
        // logged. It still counts as an expiry, since dropping the port ends the keyed state.
        QTest::newRow("time-out, RTS") << QVariantMap{{"method", "RTS"}} << "timeout" << true << "" << 1 << 1;
        QTest::newRow("time-out, CAT") << ic9700() << "timeout" << true << "" << 1 << 1;
        QTest::newRow("release") << QVariantMap{{"method", "Serial Bytes"}} << "release" << true << "fake device lost"
                                 << 1 << 0;
        QTest::newRow("keying") << QVariantMap{{"method", "DTR"}} << "key" << false << "fake device lost" << 1 << 0;
        QTest::newRow("radio test") << ic9700() << "probe" << false << "fake device lost" << 1 << 0;
        // Here the user was closing the port anyway. Reporting it as lost could make a monitor
        // reopen a port that was closed on purpose.
        QTest::newRow("closing is not a loss") << QVariantMap{{"method", "RTS"}} << "disconnect" << true
                                               << "<no error>" << 0 << 0;
    }

    void lost_device_drops_the_port()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(QString, when);
        QFETCH(bool, keyed);
        QFETCH(QString, error);
        QFETCH(int, reported);
        QFETCH(int, expiries);
        Rig rig;
        // Created before the port opens, so a false loss report while connecting or keying would
        // be counted too.
        QSignalSpy lost(rig.gateway.get(), SIGNAL(port_lost(QString)));
        rig.open(setup);
        if (keyed) {
            rig.gateway->key_ptt(true, 30);
        }
        rig.forget();
        // Set after opening and keying, so that the loss first shows in the operation the row
        // names.
        rig.serial->set_device_lost(true);

        if (when == "timeout") {
            rig.timers.fire(0);
            // value(0) gives an empty string when nothing was logged, so that case fails the
            // comparison instead of reading past the list.
            QCOMPARE(rig.logs.value(0), QString("PTT timeout release error: fake device lost"));
            QCOMPARE(rig.timers.count(), 1);  // no retry through a port that is gone
        } else if (when == "release") {
            QCOMPARE(error_of([&] { rig.gateway->release_ptt(); }), error);
        } else if (when == "key") {
            QCOMPARE(error_of([&] { rig.gateway->key_ptt(true, 30); }), error);
        } else if (when == "probe") {
            QCOMPARE(error_of([&] { rig.gateway->test_civ_radio_response(); }), error);
        } else {
            QCOMPARE(error_of([&] { rig.gateway->disconnect_serial(); }), error);
            // The failed release is logged and swallowed, and the normal closing line follows.
            QCOMPARE(rig.logs, QStringList({"Serial PTT release during disconnect failed: fake device lost",
                                            "Serial disconnected"}));
        }
        QCOMPARE(lost.count(), reported);
        if (reported) {
            QCOMPARE(lost.at(0).at(0).toString(), QString("/dev/fake0"));
            QVERIFY(rig.states >= 1);
        }
        QCOMPARE(rig.expiries, expiries);
        QVERIFY(!rig.gateway->connected());
        QVERIFY(!rig.gateway->ptt_active());
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.serial->ports_open(), 0);
        // The drop must be complete: the next keying gets the ordinary refusal for a closed port,
        // not another device error from a stale handle.
        QCOMPARE(error_of([&] { rig.gateway->key_ptt(true, 30); }), PORT_NOT_CONNECTED_ERROR);

        // Back again: it opens as any port does.
        rig.serial->set_device_lost(false);
        rig.gateway->connect_serial("/dev/fake0", 9600);
        QVERIFY(rig.gateway->connected());
        // The count stays as it was, so a successful reopening reports no further loss.
        QCOMPARE(lost.count(), reported);
    }

    // Unkeying through key_ptt keeps the keyed state, so the time-out still bounds it.
    void failed_unkey_keeps_the_timeout()
    {
        Rig rig;
        rig.open();
        rig.gateway->key_ptt(true, 30);
        const double deadline = rig.gateway->tot_deadline();
        rig.forget();
        // Fails a single line change, so the later attempt by the time-out goes through.
        rig.serial->fail("rts");

        QCOMPARE(error_of([&] { rig.gateway->key_ptt(false); }), QString("fake rts failure"));
        QVERIFY(rig.gateway->ptt_active());
        QVERIFY(!rig.timers.at(0)->cancelled);
        // The original deadline of 30 seconds still stands; a cancelled or restarted timer would
        // leave the radio keyed for longer.
        QCOMPARE(rig.gateway->tot_deadline(), deadline);
        QCOMPARE(rig.states, 0);

        rig.timers.fire(0);
        QVERIFY(!rig.gateway->ptt_active());
        // Both attempts are in one list because events weren't cleared in between: the failed
        // unkey, then the time-out's OFF.
        QCOMPARE(rig.serial->events(), QStringList({"rts off failed", "rts off"}));
        QCOMPARE(rig.expiries, 1);
    }

    void failed_keying_unkeys_and_reports_data()
    {
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("events");
        // A failed ON is followed by OFF, because an error doesn't prove that the line stayed low.
        QTest::newRow("RTS refused") << QVariantMap{{"method", "RTS"}} << "rts" << "fake rts failure"
                                     << QStringList{"rts on failed", "rts off"};
        QTest::newRow("DTR refused") << QVariantMap{{"method", "DTR"}} << "dtr" << "fake dtr failure"
                                     << QStringList{"dtr on failed", "dtr off"};
        QTest::newRow("ON bytes not written") << QVariantMap{{"method", "Serial Bytes"}} << "write"
                                              << "fake write failure"
                                              << QStringList{"write 01 failed", "write 00", "flush"};
        // The clearest need for that OFF: the ON byte was written before the flush failed, so the
        // radio may already be transmitting.
        QTest::newRow("ON bytes written, flush failed")
            << QVariantMap{{"method", "Serial Bytes"}} << "flush" << "fake flush failure"
            << QStringList{"write 01", "flush failed", "write 00", "flush"};
        QTest::newRow("CI-V ON frame, flush failed")
            << ic9700() << "flush" << "fake flush failure"
            << QStringList{"write FE FE A2 E0 1C 00 01 FD", "flush failed", "write FE FE A2 E0 1C 00 00 FD", "flush"};
        // Refused before a byte is sent, and no OFF follows either, since this profile has no CAT
        // PTT command to send.
        QTest::newRow("profile without CAT PTT")
            << QVariantMap{{"method", "CAT Command"}, {"maker", "Icom"}, {"model", "ID-5100"}} << ""
            << "This radio profile does not support PTT through CAT." << QStringList{};
        QTest::newRow("radio not in the table")
            << QVariantMap{{"method", "CAT Command"}, {"maker", "Acme"}, {"model", "X1"}} << ""
            << "This radio profile does not support PTT through CAT." << QStringList{};
        // The maker is left at its default, Icom, so the profile found does support PTT. The
        // separately set protocol is what refuses.
        QTest::newRow("protocol without PTT")
            << QVariantMap{{"method", "CAT Command"}, {"model", "IC-9700"}, {"protocol", "Kenwood CAT"}} << ""
            << "This CAT protocol does not yet support PTT." << QStringList{};
        // With an unreadable address neither the ON nor the OFF frame can be built, so the event
        // list stays empty.
        QTest::newRow("bad radio address") << ic9700("ZZ", "E0") << ""
                                           << "Enter valid two-digit hexadecimal CI-V addresses." << QStringList{};
        QTest::newRow("controller address too big")
            << ic9700("A2", "1E0") << "" << "Enter valid two-digit hexadecimal CI-V addresses." << QStringList{};
    }

    void failed_keying_unkeys_and_reports()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(QString, failing);
        QFETCH(QString, error);
        QFETCH(QStringList, events);
        Rig rig;
        rig.open(setup);
        // Rows with no failing operation are refused by their settings, so nothing is armed for
        // them.
        if (!failing.isEmpty()) {
            rig.serial->fail(failing);
        }
        // The caller gets the error that stopped the keying, even though an OFF was sent
        // afterwards.
        QCOMPARE(error_of([&] { rig.gateway->key_ptt(true, 30); }), error);
        QCOMPARE(rig.serial->events(), events);
        QVERIFY(!rig.gateway->ptt_active());
        // The time-out starts after a successful ON. A failed keying therefore leaves no timer
        // behind to cancel.
        QCOMPARE(rig.timers.count(), 0);
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.states, 0);
        QVERIFY(!rig.logs.contains("PTT ON"));
    }

    void bad_hex_command_fails_keying()
    {
        Rig rig;
        rig.open({{"method", "Serial Bytes"}, {"on", "0G"}});
        const QString error = error_of([&] { rig.gateway->key_ptt(true); });
        // The message must quote the rejected text, so the user can find it in the command.
        QVERIFY2(error.contains("0G"), qPrintable(error));
        QVERIFY(!rig.gateway->ptt_active());
        // Nothing of the ON command went out; the OFF command is sent for safety.
        QCOMPARE(rig.serial->events(), QStringList({"write 00", "flush"}));
    }

    void connect_initialises_the_radio_data()
    {
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("RTS") << QVariantMap{{"method", "RTS"}} << QStringList{};
        QTest::newRow("Serial Bytes OFF 00") << QVariantMap{{"method", "Serial Bytes"}, {"off", "00"}}
                                             << QStringList{"write 00", "flush"};
        QTest::newRow("older name, ASCII OFF")
            << QVariantMap{{"method", "External Serial Controller"}, {"mode", "ASCII"}, {"off", "RX"}}
            << QStringList{"write 52 58", "flush"};
        // An empty OFF command means no write, but the flush still happens, so the list holds just
        // that.
        QTest::newRow("Serial Bytes, empty OFF") << QVariantMap{{"method", "Serial Bytes"}, {"off", ""}}
                                                 << QStringList{"flush"};
        // Connecting sends no CAT frame, so a CAT radio is initialised by the line changes alone.
        QTest::newRow("CAT sends nothing") << ic9700() << QStringList{};
        QTest::newRow("VOX") << QVariantMap{{"method", "VOX"}} << QStringList{};
    }

    void connect_initialises_the_radio()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(QStringList, extra);
        Rig rig;
        // Configured and connected by hand, because Rig::open would clear the very events and logs
        // this test checks.
        configure(*rig.gateway, setup);
        rig.gateway->connect_serial("/dev/ttyUSB3", 19200);
        // Both lines are dropped whatever the method, since opening a port may raise them and a
        // radio may be wired to either. The OFF bytes of a serial method come after.
        QCOMPARE(rig.serial->events(), QStringList({"open /dev/ttyUSB3 19200", "rts off", "dtr off"}) + extra);
        // Connecting starts by disconnecting, even with nothing open, which is why the closing
        // line is logged first.
        QCOMPARE(rig.logs, QStringList({"Serial disconnected",
                                        "Serial connected: /dev/ttyUSB3 at 19200 baud; PTT initialized OFF"}));
        QCOMPARE(rig.states, 3);  // forced release, disconnect, connect
        QVERIFY(rig.gateway->connected());
        QVERIFY(!rig.gateway->ptt_active());
    }

    void failed_connect_leaves_the_port_closed_data()
    {
        QTest::addColumn<QVariantMap>("setup");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("events");
        // There is no close event here, since a port that failed to open has nothing to close. The
        // other rows fail after opening and must close it again.
        QTest::newRow("open") << QVariantMap{} << "open" << QStringList{"open /dev/fake0 9600 failed"};
        QTest::newRow("RTS") << QVariantMap{} << "rts" << QStringList{"open /dev/fake0 9600", "rts off failed", "close"};
        QTest::newRow("DTR") << QVariantMap{} << "dtr"
                             << QStringList{"open /dev/fake0 9600", "rts off", "dtr off failed", "close"};
        QTest::newRow("OFF bytes") << QVariantMap{{"method", "Serial Bytes"}} << "write"
                                   << QStringList{"open /dev/fake0 9600", "rts off", "dtr off", "write 00 failed",
                                                  "close"};
    }

    void failed_connect_leaves_the_port_closed()
    {
        QFETCH(QVariantMap, setup);
        QFETCH(QString, failing);
        QFETCH(QStringList, events);
        Rig rig;
        configure(*rig.gateway, setup);
        rig.serial->fail(failing);
        // The first error reaches the caller unchanged, after the half-initialised port has been
        // closed.
        QCOMPARE(error_of([&] { rig.gateway->connect_serial("/dev/fake0", 9600); }),
                 QString("fake %1 failure").arg(failing));
        QCOMPARE(rig.serial->events(), events);
        QCOMPARE(rig.serial->ports_open(), 0);
        QVERIFY(!rig.gateway->connected());
        // This line comes from the disconnect at the start of connecting. No success line may
        // follow it.
        QCOMPARE(rig.logs, QStringList{"Serial disconnected"});
    }

    void connect_while_keyed_releases_the_old_port()
    {
        Rig rig;
        rig.open();
        rig.gateway->key_ptt(true, 30);
        rig.forget();
        rig.gateway->connect_serial("/dev/fake1", 4800);
        // The order matters: the OFF must go out through the old port before it closes, or the
        // radio on it would stay keyed. The last two events initialise the new port.
        QCOMPARE(rig.serial->events(),
                 QStringList({"rts off", "close", "open /dev/fake1 4800", "rts off", "dtr off"}));
        QCOMPARE(rig.serial->ports_open(), 1);
        QVERIFY(!rig.gateway->ptt_active());
        QVERIFY(rig.timers.at(0)->cancelled);
    }

    void connect_without_serial_support()
    {
        FakeClock clock;
        FakeTimeoutTimers timers;
        // Serial support can be missing in two ways: here no facility is passed in, and below the
        // global library flag is off. Both must give the same error.
        RadioGatewayController absent(nullptr, timers.factory(), clock);
        QCOMPARE(error_of([&] { absent.connect_serial("/dev/fake0", 9600); }), SERIAL_SUPPORT_MISSING_ERROR);
        QVERIFY(!absent.connected());

        Rig rig;
        optional_libraries().serial_port = false;
        QCOMPARE(error_of([&] { rig.gateway->connect_serial("/dev/fake0", 9600); }), SERIAL_SUPPORT_MISSING_ERROR);
        QCOMPARE(rig.serial->events(), QStringList{});
        // The empty log shows that the check comes before the usual disconnect, so a refused
        // connect leaves the current state alone.
        QCOMPARE(rig.logs, QStringList{});
        optional_libraries().serial_port = true;
    }

    void disconnect_releases_and_closes()
    {
        Rig rig;
        rig.open({{"method", "DTR"}});
        rig.gateway->key_ptt(true, 30);
        rig.forget();
        rig.gateway->disconnect_serial();
        // OFF goes out while the port is still open; in the reverse order there would be nothing
        // left to send it through.
        QCOMPARE(rig.serial->events(), QStringList({"dtr off", "close"}));
        QCOMPARE(rig.logs, QStringList{"Serial disconnected"});
        QVERIFY(!rig.gateway->connected());
        QVERIFY(!rig.gateway->ptt_active());
        QVERIFY(rig.timers.at(0)->cancelled);
        QCOMPARE(rig.gateway->tot_deadline(), 0.0);
        QCOMPARE(rig.states, 2);  // the release, then the disconnect

        // Nothing open: still logged and signalled.
        rig.forget();
        // With nothing open the forced release and the disconnect each still signal, hence two
        // states again.
        rig.gateway->disconnect_serial();
        QCOMPARE(rig.serial->events(), QStringList{});
        QCOMPARE(rig.logs, QStringList{"Serial disconnected"});
        QCOMPARE(rig.states, 2);
    }

    void disconnect_logs_a_failed_release_and_still_closes()
    {
        Rig rig;
        rig.open();
        rig.gateway->key_ptt(true, 30);
        rig.forget();
        rig.serial->fail("rts");
        // Closing doesn't throw for a failed release, since the user couldn't do more about it and
        // the port has to close anyway.
        QCOMPARE(error_of([&] { rig.gateway->disconnect_serial(); }), QString("<no error>"));
        QCOMPARE(rig.serial->events(), QStringList({"rts off failed", "close"}));
        QCOMPARE(rig.logs, QStringList({"Serial PTT release during disconnect failed: fake rts failure",
                                        "Serial disconnected"}));
        QVERIFY(!rig.gateway->connected());
        // Unlike a plain failed release, this clears the keyed state: without a port there is no
        // way left to retry.
        QVERIFY(!rig.gateway->ptt_active());
    }

    void radio_test_data()
    {
        // A CI-V bus can return the sender's own bytes. The echo is addressed to B2 from E0, the
        // reply to E0 from B2, so the order of the addresses tells them apart.
        const QByteArray echo = QByteArray::fromHex("FEFEB2E003FD");
        const QByteArray reply = QByteArray::fromHex("FEFEE0B2030000451401FD");
        QTest::addColumn<QList<QByteArray>>("answer");
        QTest::addColumn<bool>("answered");
        QTest::newRow("echo only") << QList<QByteArray>{echo} << false;
        QTest::newRow("silent radio") << QList<QByteArray>{} << false;
        QTest::newRow("echo and reply in one read") << QList<QByteArray>{echo + reply} << true;
        // The reply is split after seven bytes, FE FE E0 B2 03 00 00, with an empty read before 45
        // 14 01 FD. Bytes must be collected across reads, and an empty read must not end the wait.
        QTest::newRow("end of reply in a later read")
            << QList<QByteArray>{echo, reply.left(7), QByteArray(), reply.mid(7)} << true;
        // The noise contains an FD of its own, so a lone end byte must not be taken for the end of
        // a reply.
        QTest::newRow("noise before the reply") << QList<QByteArray>{QByteArray::fromHex("00FD17") + reply} << true;
        // The sender is A2 while B2 was asked, so another radio on the bus can't pass for the
        // configured one.
        QTest::newRow("reply from another radio")
            << QList<QByteArray>{echo, QByteArray::fromHex("FEFEE0A2030000451401FD")} << false;
        QTest::newRow("reply to another controller")
            << QList<QByteArray>{QByteArray::fromHex("FEFE00B2030000451401FD")} << false;
        // Nine of the eleven bytes arrive, without the closing FD, so the frame is incomplete and
        // doesn't count.
        QTest::newRow("reply cut short") << QList<QByteArray>{echo, reply.left(9)} << false;
        // An empty entry is a read that timed out. Three of them still fit within the second and
        // four don't, so this row and the next stand on either side of the limit.
        QTest::newRow("reply within the second")
            << QList<QByteArray>{QByteArray(), QByteArray(), QByteArray(), reply} << true;
        QTest::newRow("reply after the second")
            << QList<QByteArray>{QByteArray(), QByteArray(), QByteArray(), QByteArray(), reply} << false;
    }

    void radio_test()
    {
        QFETCH(QList<QByteArray>, answer);
        QFETCH(bool, answered);
        Rig rig;
        rig.open();
        rig.serial->queue_read(QByteArray::fromHex("FEFEE0B2030000451401FD"));  // stale: must be discarded
        // Answers to anything but the exact request are empty, so a wrong frame shows up as a
        // silent radio.
        rig.serial->set_responder([&](const QByteArray& written) {
            return hex_text(written) == "FE FE B2 E0 03 FD" ? answer : QList<QByteArray>{};
        });
        const double started = rig.clock.monotonic();
        QCOMPARE(rig.gateway->test_civ_radio_response(), answered);
        // The discard must come before the write: done later, it could throw away the real reply.
        QCOMPARE(rig.serial->events(), QStringList({"discard", "write FE FE B2 E0 03 FD", "flush"}));
        if (!answered) {
            // An unanswered test must wait the full second. It may run over a little, because the
            // last read can start just before the limit and still take its own time-out.
            QVERIFY(rig.clock.monotonic() - started >= 1.0);
            QVERIFY(rig.clock.monotonic() - started < 1.0 + SERIAL_READ_TIMEOUT_SECONDS * 1.5);
        }
    }

    void radio_test_uses_the_configured_addresses()
    {
        Rig rig;
        // The method stays at its default, RTS, so the radio test doesn't depend on CAT being
        // chosen for keying.
        rig.open({{"radio", "94"}, {"controller", "E1"}});
        rig.serial->set_responder([](const QByteArray&) {
            // This reply carries no data and is as long as the echo, so just the swapped addresses
            // identify it.
            return QList<QByteArray>{QByteArray::fromHex("FEFEE19403FD")};
        });
        QVERIFY(rig.gateway->test_civ_radio_response());
        QCOMPARE(rig.serial->events(), QStringList({"discard", "write FE FE 94 E1 03 FD", "flush"}));
    }

    void radio_test_refusals()
    {
        Rig rig;
        QCOMPARE(error_of([&] { rig.gateway->test_civ_radio_response(); }), PORT_NOT_CONNECTED_ERROR);
        // The port opens despite the empty address, because addresses are parsed when a frame is
        // needed and not on connecting.
        rig.open({{"radio", ""}});
        QCOMPARE(error_of([&] { rig.gateway->test_civ_radio_response(); }), CIV_ADDRESS_ERROR);
        rig.gateway->set_civ_radio_address("A2");
        rig.gateway->set_civ_controller_address("X");
        QCOMPARE(error_of([&] { rig.gateway->test_civ_radio_response(); }), CIV_ADDRESS_ERROR);
        // Both addresses are checked before the port is touched, so neither a discard nor a write
        // has happened.
        QCOMPARE(rig.serial->events(), QStringList{});
        rig.gateway->set_civ_controller_address("E0");
        rig.serial->fail("read", -1);
        // A read error is raised, not returned as false, which would wrongly suggest a radio that
        // is merely silent.
        QCOMPARE(error_of([&] { rig.gateway->test_civ_radio_response(); }), QString("fake read failure"));
    }

    void destruction_releases_a_keyed_radio_quietly()
    {
        Rig rig;
        rig.open({{"method", "Serial Bytes"}});
        rig.gateway->key_ptt(true, 30);
        rig.forget();
        rig.gateway.reset();
        // Destruction sends the OFF before closing, so a radio isn't left transmitting when the
        // program ends.
        QCOMPARE(rig.serial->events(), QStringList({"write 00", "flush", "close"}));
        QVERIFY(rig.timers.at(0)->cancelled);
        // Cancelling isn't enough: an expiry already running would call into a destroyed
        // controller, so the destructor also waits for the timer to end.
        QVERIFY(rig.timers.at(0)->joined);
        // No log or signal may leave the destructor, since listeners may already be gone, as the
        // rig's own log list is when a test ends.
        QCOMPARE(rig.logs, QStringList{});
        QCOMPARE(rig.states, 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed while QTRY_VERIFY still has
// events to process.
QTEST_GUILESS_MAIN(RadioGatewayControllerTest)
#include "tst_radio_gateway_controller.moc"
