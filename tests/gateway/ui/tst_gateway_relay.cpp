// The relay from the channel to the radio on a K1ABC-L window whose serial port, time-out
// timers and clock are fakes.
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"
#include "gateway/ptt_commands.h"
#include "session/constants.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/ui/server_lines.h"
#include "support/wire_harness.h"
#include "support/ui/gateway_driver.h"
#include "window/connection_rules.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <thread>

using namespace tarvex;

// Checks what reaches a fake serial port, and what the page and log show, while a station's voice
// keys a radio and lets it go. A new window is built before each test and data row, and arm() then
// readies the port and empties its event list, so later comparisons see only what the test itself
// caused. Keying comes in through remote_ptt, server lines, queued client events or the PTT test
// button. A start drives the line on, an end starts the hang timer, and the time-out ends a
// transmission when the test fires it by hand. Results are read from the radio, the serial events,
// the log and the labels.
class GatewayRelayTest : public QObject {
    Q_OBJECT

private:
    // The window is built on references to services and harness, so it is declared last: members
    // are destroyed in reverse order, and it must go before them.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    std::unique_ptr<test::HarnessWindowServices> services;
    std::unique_ptr<TarvexWindow> window;
    const QString channel = "chn_club";

    // Can be called again within a test to change the role. The role goes into the settings before
    // the window is built, and the new services bring an empty event list and no earlier prompts.
    void make(const QString& role = "link")
    {
        // The old window goes first, because replacing services below destroys the objects that
        // window was built on.
        window.reset();
        temp->settings()->setValue("identity/active_role", role);
        services = std::make_unique<test::HarnessWindowServices>();
        // The fake port must be listed before refresh_ports runs, or the port list would have
        // nothing to select.
        services->serial->set_ports({{"/dev/ttyFAKE0", "Fake adapter"}});
        window = test::make_harness_window(*services, *harness);
        test::gateway_of(*window).refresh_ports();
        QCOMPARE(test::gateway_of(*window).page().gateway_port_combo->currentData().toString(),
                 QString("/dev/ttyFAKE0"));
    }

    // Arms through the panel and then drops the serial events this caused, so that a test can
    // compare the next take_events with an exact list.
    void arm()
    {
        test::gateway_of(*window).arm();
        QVERIFY(test::gateway_of(*window).armed());
        services->serial->take_events();
    }

    // Selects the hang entry by its item data, in milliseconds, so the value has to be one the
    // list offers.
    void set_hang(int ms) { test::GatewayDriver::select_data(test::gateway_of(*window).page().gateway_hang, ms); }
    QTimer* hang_timer() const { return test::gateway_of(*window).hang_timer(); }
    // value() gives an empty string when the log has no lines yet, so a check on the text fails in
    // the ordinary way instead of reading outside the list.
    QString last_log() const
    {
        return test::gateway_of(*window).log_lines().value(test::gateway_of(*window).log_lines().size() - 1);
    }

private slots:
    // Qt Test runs this before every test function and every data row. The settings must exist
    // before make(), which writes the role into them.
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        make();
    }

    // Takes things down in the reverse order of their making, so the window never outlives the
    // services, harness or settings it was built with.
    void cleanup()
    {
        window.reset();
        services.reset();
        harness.reset();
        temp.reset();
    }

    // Goes through three reasons to ignore a station: the gateway is unarmed, the voice is the
    // gateway's own, or the identity is a personal one. Both a start and an end are sent each
    // time, since an end alone could start the hang and later drive the line.
    void guards_send_nothing()
    {
        // Unarmed.
        test::gateway_of(*window).remote_ptt("K2XYZ", channel, true);
        test::gateway_of(*window).remote_ptt("K2XYZ", channel, false);
        QVERIFY(services->serial->events().isEmpty());
        // Armed, but the own station.
        arm();
        // Lower case and a trailing blank must still match K1ABC-L, so the comparison has to
        // ignore both. Otherwise the gateway would key the radio with its own voice.
        test::gateway_of(*window).remote_ptt("k1abc-l ", channel, true);
        test::gateway_of(*window).remote_ptt("K1ABC-L", channel, false);
        QVERIFY(services->serial->events().isEmpty());
        QVERIFY(!hang_timer()->isActive());
        // A personal identity, even with the flag set.
        make("user");
        // Sets the flag directly instead of arming, so it is the identity check that has to stop
        // the keying. The second make() brought a new fake port, whose event list is already
        // empty.
        test::gateway_of(*window).mark_armed();
        test::gateway_of(*window).remote_ptt("K2XYZ", channel, true);
        test::gateway_of(*window).remote_ptt("K2XYZ", channel, false);
        QVERIFY(services->serial->events().isEmpty());
        QVERIFY(!hang_timer()->isActive());
    }

    // A station's ptt_state from the server: only the joined current channel's voice keys
    // the radio, and its end starts the hang.
    void channel_voice_from_the_server_data()
    {
        // The current channel is chn_club in every row; the rows vary what is joined, which
        // channel the line names and who speaks. The keyed column is the expected answer for the
        // whole exchange.
        QTest::addColumn<QStringList>("joined");
        QTest::addColumn<QString>("line_channel");
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("keyed");
        QTest::newRow("the joined current channel") << QStringList{channel} << channel << "K2XYZ" << true;
        // Being joined is not enough: both channels are joined here, but the voice is in the one
        // that is not current.
        QTest::newRow("another joined channel") << QStringList{channel, "chn_other"} << "chn_other"
                                                << "K2XYZ" << false;
        QTest::newRow("the current channel, not joined") << QStringList{} << channel << "K2XYZ" << false;
        QTest::newRow("the own station") << QStringList{channel} << channel << "k1abc-l" << false;
    }

    // One flag decides three results: whether the line goes on, whether the station is remembered,
    // and whether the end starts the hang.
    void channel_voice_from_the_server()
    {
        QFETCH(QStringList, joined);
        QFETCH(QString, line_channel);
        QFETCH(QString, station);
        QFETCH(bool, keyed);
        arm();
        set_hang(400);
        // The current channel and the joined set are written straight into the window, so no join
        // exchange with the server is needed.
        window->server.current_channel_id = channel;
        window->channels.dashboard_joined_channel_ids = QSet<QString>(joined.begin(), joined.end());
        const QVariantMap start{{"station", station}, {"active", true}, {"channel_id", line_channel}};
        QVERIFY(test::server_sends(*window, "ptt_state", start));
        // The exact list also catches a line that is driven on twice.
        QCOMPARE(services->serial->take_events(), keyed ? QStringList({"rts on"}) : QStringList());
        QCOMPARE(test::gateway_of(*window).remote_station(), keyed ? station : QString());
        QVERIFY(test::server_sends(*window, "ptt_state",
                                   {{"station", station}, {"active", false}, {"channel_id", line_channel}}));
        // An end from a station that was not let through must leave the hang alone, or it would
        // cut short someone else's transmission.
        QCOMPARE(hang_timer()->isActive(), keyed);
    }

    // Follows one transmission through two stations: A keys and ends, B takes over during A's
    // hang, and the time-out that began with A stops B.
    void takeover_and_one_time_out()
    {
        arm();
        set_hang(400);
        test::gateway_of(*window).remote_ptt("K2AAA", channel, true);
        QCOMPARE(services->serial->take_events(), QStringList({"rts on"}));
        // A log line is a time stamp, two blanks and the text. Taking everything from section 1
        // drops the stamp, which a test cannot predict.
        QCOMPARE(last_log().section("  ", 1), QString("Remote audio from K2AAA: external radio PTT ON"));
        test::gateway_of(*window).remote_ptt("K2AAA", channel, false);
        QVERIFY(hang_timer()->isActive());
        QCOMPARE(hang_timer()->interval(), 400);
        QCOMPARE(last_log().section("  ", 1), QString("Remote audio ended; external PTT releases in 400 ms"));
        // B starts during A's hang: keyed on, A's hang stopped, B remembered; nothing sent.
        test::gateway_of(*window).remote_ptt("K2BBB", channel, true);
        QVERIFY(!hang_timer()->isActive());
        QCOMPARE(test::gateway_of(*window).remote_station(), QString("K2BBB"));
        QVERIFY(services->serial->take_events().isEmpty());
        // A second end from A, now that B is remembered, must not start the hang, since that would
        // release the radio under B.
        test::gateway_of(*window).remote_ptt("K2AAA", channel, false);
        QVERIFY(!hang_timer()->isActive());
        // One time-out from the first keying.
        QCOMPARE(services->timeout_timers.count(), 1);
        // B's takeover added no second timer, so stations that follow each other closely share the
        // one limit of 180 seconds and cannot stretch it.
        QCOMPARE(services->timeout_timers.at(0)->seconds, 180.0);
        services->timeout_timers.fire(0);
        // Runs what the expiry queued for the window's thread; the labels and the status bar are
        // set there.
        QCoreApplication::processEvents();
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QCOMPARE(services->serial->take_events(), QStringList({"rts off"}));
        QVERIFY(test::gateway_of(*window).remote_station().isEmpty());
        QCOMPARE(test::gateway_of(*window).page().gateway_ptt_test->text(),
                 QString("PTT RELEASED\nTime-out timer reached"));
        QCOMPARE(test::gateway_of(*window).page().gateway_ptt_test->property("symbolIcon").toString(),
                 QString("timer"));
        QCOMPARE(test::gateway_of(*window).page().gateway_test_status->text(),
                 QString("Safety Release\nExternal PTT stopped at the TOT limit."));
        QCOMPARE(test::gateway_of(*window).page().gateway_test_status->icon_kind(), QString("timer"));
        QVERIFY(test::gateway_of(*window).log_lines().join('\n').contains(
            QString::fromUtf8("TOT reached \u2014 external PTT released safely")));
        QCOMPARE(window->statusBar()->currentMessage(),
                 QString("External PTT reached its time-out limit and was released."));
        QCOMPARE(test::gateway_of(*window).page().gateway_tot_countdown->text(),
                 QString::fromUtf8("Ready \u2022 03:00 maximum"));
        // B's later end runs the hang, whose forced release only drives the line off again.
        test::gateway_of(*window).remote_ptt("K2BBB", channel, false);
        // The time-out has already cleared the remembered station, and B's end is still accepted.
        // The hang is not waited for: its release is called directly below.
        QVERIFY(hang_timer()->isActive());
        test::gateway_of(*window).release_remote_ptt();
        QCOMPARE(services->serial->take_events(), QStringList({"rts off"}));
    }

    // A setting of 0 still holds the radio for 150 ms after playback, while 400 is used as it
    // stands.
    void echo_hang_data()
    {
        QTest::addColumn<int>("hang");
        QTest::addColumn<int>("held");
        QTest::newRow("OFF still 150") << 0 << 150;
        QTest::newRow("400") << 400 << 400;
    }

    // The start and the end are both queued before one processing pass, in that order. The radio
    // is therefore still keyed afterwards, held by the hang alone.
    void echo_hang()
    {
        QFETCH(int, hang);
        QFETCH(int, held);
        arm();
        set_hang(hang);
        window->events->put(ClientEvent{"echo_test_playback_start", QVariant(5)});
        window->events->put(ClientEvent{"echo_test_playback_end", QVariant()});
        window->_process_network_events();
        QVERIFY(test::gateway_of(*window).radio().ptt_active());
        QVERIFY(hang_timer()->isActive());
        QCOMPARE(hang_timer()->interval(), held);
        // Qt's default coarse timer may be off by about five percent; the precise type keeps to
        // the millisecond as far as the system allows.
        QCOMPARE(hang_timer()->timerType(), Qt::PreciseTimer);
    }

    // Each value picks a branch in released_at_once. A new row needs its own branch there, because
    // an unknown value falls through to the shutdown case.
    void released_at_once_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection_lost") << "connection_lost";
        QTest::newRow("takeover prompt") << "takeover";
        QTest::newRow("disconnected") << "disconnected";
        QTest::newRow("identity switch") << "switch";
        QTest::newRow("shutdown") << "shutdown";
    }

    // Brings the radio into its hang and then breaks the session in the way the row names; the
    // release must not wait for the hang to finish.
    void released_at_once()
    {
        QFETCH(QString, how);
        arm();
        // Three seconds is long enough that a release seen right after the event is not just the
        // hang running out.
        set_hang(3000);
        test::gateway_of(*window).remote_ptt("K2AAA", channel, true);
        test::gateway_of(*window).remote_ptt("K2AAA", channel, false);
        QVERIFY(hang_timer()->isActive());
        // Removes the keying events, so the release found at the end belongs to the event under
        // test.
        services->serial->take_events();
        bool released_before_question = false;
        // Runs while a prompt is open and notes whether the radio was already off when the
        // question appeared. The question waits for the user, so a later release would leave the
        // radio transmitting meanwhile.
        services->prompts.while_open = [&](const test::FakePrompts::Call& call) {
            if (call.kind == "question")
                released_before_question = !test::gateway_of(*window).radio().ptt_active();
        };
        if (how == "connection_lost") {
            window->events->put(ClientEvent{"connection_lost", QString("Network error")});
            window->_process_network_events();
        } else if (how == "takeover") {
            window->events->put(ClientEvent{"connection_failed", TAKEOVER_OFFER_TEXT});
            window->_process_network_events();
            // The flag starts false, so this fails too when no question was asked at all.
            QVERIFY(released_before_question);
        } else if (how == "disconnected") {
            window->events->put(ClientEvent{"disconnected", QVariant()});
            window->_process_network_events();
        } else if (how == "switch") {
            window->_switch_station_identity("K1ABC-R");
        } else {
            window->_force_quit = true;
            window->close();
        }
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QVERIFY(!hang_timer()->isActive());
        // Only asks that the release is among the events, since some of these paths may also close
        // the port.
        QVERIFY(services->serial->events().contains("rts off"));
    }

    // The port belongs to the identity being left: it is closed even when its OFF fails.
    void identity_switch_closes_a_port_that_refuses_the_release()
    {
        arm();
        test::gateway_of(*window).remote_ptt("K2AAA", channel, true);
        // Set after the keying has gone through, so it is the release inside the switch that is
        // refused.
        services->serial->fail("rts", -1);
        window->_switch_station_identity("K1ABC-R");
        services->serial->fail("rts", 0);
        // After a failed release the PTT test button leaves the radio keyed under its time-out.
        // Here the port is given up instead, so the keyed state and the deadline are cleared with
        // it.
        QVERIFY(!test::gateway_of(*window).radio().connected());
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QCOMPARE(test::gateway_of(*window).radio().tot_deadline(), 0.0);
        QVERIFY(services->serial->events().contains("close"));
    }

    // Lets the hang run in real time instead of only checking that its timer was started.
    void real_hang_releases_on_time()
    {
        arm();
        set_hang(200);
        test::gateway_of(*window).remote_ptt("K2AAA", channel, true);
        // Started before the end is reported, so the measured time covers the whole hang.
        QElapsedTimer elapsed;
        elapsed.start();
        test::gateway_of(*window).remote_ptt("K2AAA", channel, false);
        QTRY_VERIFY_WITH_TIMEOUT(!test::gateway_of(*window).radio().ptt_active(), 3000);
        // The lower bound is 10 ms under the 200 ms hang to allow for rounding in the timer and
        // the clock. The 3000 ms above is only the longest wait.
        QVERIFY(elapsed.elapsed() >= 190);
        // The line names the station, so it has to stay remembered until the hang has released the
        // radio.
        QVERIFY(last_log().endsWith("Remote audio from K2AAA: external radio PTT OFF"));
    }

    // An expiry has two parts: the firing itself, and a notice queued for the window. A keying
    // that falls between them must survive the notice.
    void stale_expiry_keeps_the_new_keying()
    {
        arm();
        test::gateway_of(*window).remote_ptt("K2AAA", channel, true);
        // Firing on another thread leaves the notice waiting in this thread's event queue. The
        // join makes the order certain: the firing is over before B keys, and the notice runs only
        // at processEvents below.
        std::thread expiry([this]() { services->timeout_timers.fire(0); });
        expiry.join();
        // Keyed again before the queued notice runs.
        test::gateway_of(*window).remote_ptt("K2BBB", channel, true);
        // Sets the second piece of state that a late notice could wipe, besides the remembered
        // station.
        test::gateway_of(*window).mark_keyed_for_playback();
        QVERIFY(test::gateway_of(*window).radio().ptt_active());
        QCoreApplication::processEvents();
        QCOMPARE(test::gateway_of(*window).remote_station(), QString("K2BBB"));
        QVERIFY(test::gateway_of(*window).keyed_for_playback());
        QVERIFY(test::gateway_of(*window).radio().ptt_active());
        // The message still appears, because the first transmission really was stopped by its
        // limit.
        QCOMPARE(window->statusBar()->currentMessage(),
                 QString("External PTT reached its time-out limit and was released."));
    }

    // When the line cannot be driven on, the error is logged and no station stays remembered, so
    // the panel does not count as keyed.
    void write_failure_logs_and_releases()
    {
        arm();
        services->serial->fail("rts");
        test::gateway_of(*window).remote_ptt("K2AAA", channel, true);
        QVERIFY(test::gateway_of(*window).log_lines().join('\n').contains("Unable to key external radio PTT: "));
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QVERIFY(test::gateway_of(*window).remote_station().isEmpty());
    }

    // The countdown ticks while the radio is keyed: the keying shows it at once, and the
    // release shows the limit again at once and stops the ticks, which would show nothing new.
    void countdown()
    {
        arm();
        QTimer* ticks = test::gateway_of(*window).tot_display_timer();
        QLabel* label = test::gateway_of(*window).page().gateway_tot_countdown;
        QVERIFY(!ticks->isActive());
        QCOMPARE(label->text(), QString::fromUtf8("Ready \u2022 03:00 maximum"));
        // isValid tells a stored false from a property that was never set, so the label must carry
        // the property before the first keying.
        QVERIFY(label->property("active").isValid());
        test::GatewayDriver::select_data(test::gateway_of(*window).page().gateway_tot, 60);
        QCOMPARE(label->text(), QString::fromUtf8("Ready \u2022 01:00 maximum"));
        test::gateway_of(*window).remote_ptt("K2AAA", channel, true);
        QVERIFY(ticks->isActive());
        QCOMPARE(label->text(), QString::fromUtf8("PTT ACTIVE \u2022 01:00 remaining"));
        // 59.5 of the 60 seconds are used up and the remaining 0.5 is shown as 00:01. The rest is
        // rounded up, so the label does not reach zero while time is left.
        services->clock.advance(59.5);
        // The clock is a fake but the ticks are real, so the label changes only when the next tick
        // comes round and the check has to wait for it.
        QTRY_COMPARE(label->text(), QString::fromUtf8("PTT ACTIVE \u2022 00:01 remaining"));
        QVERIFY(test::gateway_of(*window).page().gateway_tot_countdown->property("active").toBool());
        test::gateway_of(*window).release_remote_ptt();
        QVERIFY(!ticks->isActive());
        QCOMPARE(label->text(), QString::fromUtf8("Ready \u2022 01:00 maximum"));
        QVERIFY(!label->property("active").toBool());
        // Keyed again by the PTT test and released by the time-out: the same.
        test::gateway_of(*window).page().gateway_ptt_test->pressed();
        QVERIFY(ticks->isActive());
        // The remote keying above already used a timer, so the newest one belongs to this press.
        std::thread expiry([this]() { services->timeout_timers.fire(services->timeout_timers.count() - 1); });
        expiry.join();
        // Keeps the event loop running until the notice from the other thread has been handled.
        QTRY_VERIFY(!ticks->isActive());
        QCOMPARE(label->text(), QString::fromUtf8("Ready \u2022 01:00 maximum"));
        test::GatewayDriver::select_data(test::gateway_of(*window).page().gateway_tot, 600);
        QCOMPARE(test::gateway_of(*window).page().gateway_tot_countdown->text(),
                 QString::fromUtf8("Ready \u2022 10:00 maximum"));
        QVERIFY(!test::gateway_of(*window).page().gateway_tot_countdown->property("active").toBool());
    }

    // Starts without arm(): the press has to arm the gateway itself. Then come a release that
    // fails and is ended by the time-out, and one that fails and is ended by a second try.
    void ptt_test_button()
    {
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        g.gateway_ptt_test->pressed();
        // Looks for the event instead of comparing the list, since arming within the press may add
        // events of its own.
        QVERIFY(services->serial->take_events().contains("rts on"));
        QVERIFY(test::gateway_of(*window).radio().ptt_active());
        QCOMPARE(g.gateway_ptt_test->text(), QString("PTT ON\nRelease to stop transmitting"));
        QCOMPARE(g.gateway_ptt_test->property("symbolIcon").toString(), QString("on-air"));
        QCOMPARE(g.gateway_test_status->text(), QString("Last Command\nPTT ON command sent."));
        QCOMPARE(g.gateway_test_status->icon_kind(), QString("dot"));
        QVERIFY(test::gateway_of(*window).armed());
        g.gateway_ptt_test->released();
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QCOMPARE(g.gateway_ptt_test->text(), QString("PTT TEST\nPress and hold to transmit"));
        QCOMPARE(g.gateway_ptt_test->property("symbolIcon").toString(), QString("ptt-test"));
        QCOMPARE(g.gateway_test_status->text(), QString("Last Command\nPTT OFF command sent."));
        // A failing release is logged and said, without a box; the radio may still be on
        // the air, so it stays keyed under its time-out, which sends the OFF again.
        g.gateway_ptt_test->pressed();
        // The press went through and only the release is made to fail, so the radio is left keyed.
        services->serial->fail("rts", -1);
        g.gateway_ptt_test->released();
        services->serial->fail("rts", 0);
        QCOMPARE(last_log().section("  ", 1), QString("RTS restore error: fake rts failure"));
        const int warnings = services->prompts.count("warning");
        QCOMPARE(warnings, 0);
        QCOMPARE(g.gateway_test_status->text(), QString("Last Command\nPTT OFF failed: fake rts failure"));
        QVERIFY(test::gateway_of(*window).radio().ptt_active());
        // The button does not invite a new test while the radio may still transmit.
        QCOMPARE(g.gateway_ptt_test->text(), QString("PTT STILL ON\nPress and release to send PTT OFF again"));
        QCOMPARE(g.gateway_ptt_test->property("symbolIcon").toString(), QString("on-air"));
        // Refreshes the label directly instead of waiting for a tick.
        test::gateway_of(*window).update_tot_countdown();
        QVERIFY(g.gateway_tot_countdown->text().startsWith(QString::fromUtf8("PTT ACTIVE \u2022 ")));
        // Clears the list so that the comparison after the expiry sees just the OFF sent by the
        // time-out.
        services->serial->take_events();
        std::thread expiry([this]() { services->timeout_timers.fire(services->timeout_timers.count() - 1); });
        expiry.join();
        QCoreApplication::processEvents();
        QCOMPARE(services->serial->take_events(), QStringList({"rts off"}));
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QCOMPARE(window->statusBar()->currentMessage(),
                 QString("External PTT reached its time-out limit and was released."));
        QCOMPARE(g.gateway_ptt_test->text(), QString("PTT RELEASED\nTime-out timer reached"));

        // A second release that gets through frees the button at once.
        g.gateway_ptt_test->pressed();
        services->serial->fail("rts", -1);
        g.gateway_ptt_test->released();
        services->serial->fail("rts", 0);
        QCOMPARE(g.gateway_ptt_test->text(), QString("PTT STILL ON\nPress and release to send PTT OFF again"));
        // Pressing while the radio is still keyed is allowed; it is the release after it that
        // sends the OFF again.
        g.gateway_ptt_test->pressed();
        g.gateway_ptt_test->released();
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QCOMPARE(g.gateway_ptt_test->text(), QString("PTT TEST\nPress and hold to transmit"));
    }

    // Works through three refusals. Each shows a box with its own text, so the text tells which
    // check stopped the test.
    void ptt_test_refusals()
    {
        // CAT not verified: a box and a log line, nothing sent.
        QComboBox* method = test::gateway_of(*window).page().gateway_method_combo;
        method->setCurrentIndex(method->findData("CAT Command"));
        // Drops anything the change of method sent, so the empty list below speaks for the refused
        // press alone.
        services->serial->take_events();
        test::gateway_of(*window).press_ptt_test();
        QCOMPARE(services->prompts.last("warning")->text, QString("Verify the radio with Test CAT before testing PTT."));
        QVERIFY(last_log().endsWith("PTT error: Verify the radio with Test CAT before testing PTT."));
        QVERIFY(services->serial->events().isEmpty());
        // No port.
        method->setCurrentIndex(method->findData("RTS"));
        // The method is back on RTS by now, so the CAT check no longer answers first and the
        // missing port is what gets reported.
        test::gateway_of(*window).page().gateway_port_combo->clear();
        test::gateway_of(*window).press_ptt_test();
        QCOMPARE(services->prompts.last("warning")->text, QString("Select a COM port before testing PTT."));
        // A personal identity.
        make("user");
        // make() replaced the prompts together with the other services, so the last warning can
        // only come from the new window.
        test::gateway_of(*window).press_ptt_test();
        QCOMPARE(services->prompts.last("warning")->text, QString("Radio PTT requires a -L or -R identity."));
        QVERIFY(services->serial->events().isEmpty());
    }
};

// Supplies the main function. The moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
TARVEX_TEST_MAIN(GatewayRelayTest)
#include "tst_gateway_relay.moc"
