// The connection monitor: a cable pulled and plugged in again under one name.
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"
#include "support/bytes_only_serial.h"
#include "support/socat_pty_pair.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "support/ui/gateway_driver.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <thread>

using namespace tarvex;

// Runs the gateway's connection monitor by hand, one tick at a time, against a port that comes and
// goes. make stores a gateway profile, lists the fake port and builds the window; tick then calls
// the monitor and returns just the lines logged meanwhile, so an empty string means that nothing
// was said. Tests unplug by emptying the port list, in some cases with a failing device as well,
// and check the controller, the armed state, the port list and the bytes written. The last test
// repeats the cycle over a real pseudo-terminal pair.
class GatewayMonitorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    std::unique_ptr<test::HarnessWindowServices> services;
    std::unique_ptr<TarvexWindow> window;
    const QList<SerialPortEntry> plugged = {{"/dev/ttyFAKE0", "Fake adapter"}};

    void make(const QString& role, const QString& method = "RTS", const QString& more_fields = QString())
    {
        // The old window has to go first: it still works with the services that are replaced
        // below, and the new one must find the settings already written.
        window.reset();
        temp->settings()->setValue("identity/active_role", role);
        // Role and key belong together: the personal role uses the plain callsign, the link role
        // the one with the suffix. Extra fields get a leading comma and land before the closing
        // brace. The two-argument arg fills both places in one pass, so a percent sign in the
        // fields would not be taken for a place marker.
        temp->settings()->setValue("gateway/" + QString(role == "user" ? "K1ABC" : "K1ABC-L") + "/settings_json",
                                   QString(R"({"enabled":true,"port":"/dev/ttyFAKE0","method":"%1"%2})")
                                       .arg(method, more_fields.isEmpty() ? QString() : "," + more_fields));
        services = std::make_unique<test::HarnessWindowServices>();
        services->serial->set_ports(plugged);
        window = test::make_harness_window(*services, *harness);
        // With the timer stopped, a save that a test finds pending was caused by what the test
        // did, not by building the window.
        test::gateway_of(*window).save_timer()->stop();
    }

    QString tick()
    {
        // The log length before the tick marks where its own lines begin; mid(before) leaves out
        // whatever was logged earlier.
        const int before = test::gateway_of(*window).log_lines().size();
        test::gateway_of(*window).monitor_tick();
        return test::gateway_of(*window).log_lines().mid(before).join('|');
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
    }

    void cleanup()
    {
        window.reset();
        services.reset();
        harness.reset();
        temp.reset();
    }

    void unplug_and_replug()
    {
        make("link");
        QVERIFY(test::gateway_of(*window).serial_auto_enabled());
        // The first opening goes through the same path as a return and logs the same words, so no
        // cable has to be pulled before this.
        QVERIFY(tick().contains("Serial port /dev/ttyFAKE0 reconnected automatically; PTT initialized OFF"));
        QVERIFY(test::gateway_of(*window).radio().connected());
        QVERIFY(test::gateway_of(*window).armed());
        QVERIFY(tick().isEmpty());

        // Only the list changes here, and the device itself reports no failure. The monitor has to
        // notice that the name is missing.
        services->serial->set_ports({});
        const QString unplugged = tick();
        QVERIFY2(unplugged.contains("Serial port /dev/ttyFAKE0 disconnected; waiting to reconnect"),
                 qPrintable(unplugged));
        QVERIFY(!test::gateway_of(*window).radio().connected());
        QVERIFY(!test::gateway_of(*window).armed());
        // The combo stays the same object while its rows change. The text turns into the waiting
        // notice, but the data keeps the bare port name, which is what a later reopening needs.
        QComboBox* ports = test::gateway_of(*window).page().gateway_port_combo;
        QCOMPARE(ports->currentText(), QString::fromUtf8("/dev/ttyFAKE0 \u2014 disconnected; waiting to reconnect"));
        QCOMPARE(ports->currentData().toString(), QString("/dev/ttyFAKE0"));

        // A second tick rebuilds nothing: a passed CAT test stays, nothing is saved.
        test::gateway_of(*window).mark_cat_verified();
        // The first tick after the unplugging may have asked for a save. Stopping the timer lets
        // the check below speak for the second tick alone.
        test::gateway_of(*window).save_timer()->stop();
        QVERIFY(tick().isEmpty());
        QVERIFY(test::gateway_of(*window).cat_verified());
        QVERIFY(!test::gateway_of(*window).save_timer()->isActive());

        services->serial->set_ports(plugged);
        QVERIFY(tick().contains("reconnected automatically"));
        QVERIFY(test::gateway_of(*window).radio().connected());
        QCOMPARE(ports->currentText(), QString::fromUtf8("/dev/ttyFAKE0 \u2014 Fake adapter"));
    }

    // The device goes away in the middle of an over: whichever operation finds it gone, the
    // port is reported lost at once as a tick would report it, and the ticks take it from
    // there. Found by the time-out, the time-out notice is shown too.
    void port_lost_mid_transmission_data()
    {
        QTest::addColumn<QString>("found_by");
        QTest::addColumn<bool>("notice");
        // Only the time-out row expects the notice and its log line; the other two end the over by
        // an ordinary release.
        QTest::newRow("time-out") << "timeout" << true;
        QTest::newRow("hang release") << "relay" << false;
        QTest::newRow("PTT TEST release") << "test" << false;
    }

    void port_lost_mid_transmission()
    {
        QFETCH(QString, found_by);
        QFETCH(bool, notice);
        make("link");
        tick();
        QVERIFY(test::gateway_of(*window).armed());
        if (found_by == "test") {
            // Emits the signal directly, so neither a mouse nor a visible window is needed. The
            // matching released() below ends the over.
            test::gateway_of(*window).page().gateway_ptt_test->pressed();
        } else {
            test::gateway_of(*window).remote_ptt("K2AAA", "chn_club", true);
        }
        QVERIFY(test::gateway_of(*window).radio().ptt_active());
        // Both are set after keying and with no tick in between, so the release itself is the
        // first to meet the lost device.
        services->serial->set_device_lost(true);
        services->serial->set_ports({});

        const int before = test::gateway_of(*window).log_lines().size();
        if (found_by == "timeout") {
            // On a thread of its own, as the real time-out runs.
            std::thread expiry([this]() { services->timeout_timers.fire(0); });
            // join comes before processEvents: by then the thread has queued whatever it hands to
            // the window, and this call delivers it here on the main thread.
            expiry.join();
            QCoreApplication::processEvents();
        } else if (found_by == "relay") {
            test::gateway_of(*window).release_remote_ptt();
        } else {
            test::gateway_of(*window).page().gateway_ptt_test->released();
            QCOMPARE(test::gateway_of(*window).page().gateway_test_status->text(),
                     QString("Last Command\nPTT OFF failed: fake device lost"));
        }
        const QString lines = test::gateway_of(*window).log_lines().mid(before).join('|');
        QVERIFY2(lines.contains("Serial port /dev/ttyFAKE0 disconnected; waiting to reconnect"), qPrintable(lines));
        QVERIFY(!test::gateway_of(*window).radio().connected());
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());
        QVERIFY(!test::gateway_of(*window).armed());
        // Compared with the flag rather than just looked for, so a notice that shows up after an
        // ordinary release fails as well.
        QCOMPARE(window->statusBar()->currentMessage() == "External PTT reached its time-out limit and was released.",
                 notice);
        QCOMPARE(lines.contains(QString::fromUtf8("TOT reached \u2014 external PTT released safely")), notice);

        // The next tick lists the port as waiting and says nothing twice; plugged in
        // again, it is reopened.
        QVERIFY(tick().isEmpty());
        QCOMPARE(test::gateway_of(*window).page().gateway_port_combo->currentText(),
                 QString::fromUtf8("/dev/ttyFAKE0 \u2014 disconnected; waiting to reconnect"));
        services->serial->set_device_lost(false);
        services->serial->set_ports(plugged);
        QVERIFY(tick().contains("reconnected automatically"));
        QVERIFY(test::gateway_of(*window).armed());
    }

    // A radio keyed by CAT stays on the air by itself when its cable is pulled mid-over (an
    // RTS line drops with the port, a CAT PTT does not): the OFF that could not be sent is
    // the first thing written when the port comes back, and only then.
    void cat_keyed_radio_gets_its_off_first_when_the_port_returns()
    {
        // The adjacent raw strings join into one "cat" object, which make places after the method.
        // A2 and E0 return as the third and fourth byte of the frames checked below.
        make("link", "CAT Command",
             R"("cat":{"manufacturer":"Icom","model":"IC-9700","protocol":"CI-V",)"
             R"("civ_radio_address":"A2","civ_controller_address":"E0"})");
        tick();
        QVERIFY(test::gateway_of(*window).radio().connected());
        // Throws away what opening the port recorded, so that the next list holds the keying write
        // alone.
        services->serial->take_events();
        test::gateway_of(*window).remote_ptt("K2AAA", "chn_club", true);
        QVERIFY(test::gateway_of(*window).radio().ptt_active());
        QCOMPARE(services->serial->take_events().filter("write"), QStringList({"write FE FE A2 E0 1C 00 01 FD"}));

        services->serial->set_device_lost(true);
        services->serial->set_ports({});
        QVERIFY(tick().contains("disconnected; waiting to reconnect"));
        QVERIFY(!test::gateway_of(*window).radio().connected());
        // The controller counts as released although no OFF went out; the unsent OFF is remembered
        // apart from this flag.
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());

        services->serial->set_device_lost(false);
        services->serial->set_ports(plugged);
        services->serial->take_events();
        QVERIFY(tick().contains("reconnected automatically"));
        const QStringList writes = services->serial->take_events().filter("write");
        // The emptiness check has to come first, since first() needs an element. The frame differs
        // from the ON frame in one byte, 00 in place of 01.
        QVERIFY2(!writes.isEmpty() && writes.first() == "write FE FE A2 E0 1C 00 00 FD", qPrintable(writes.join('|')));
        QVERIFY(!test::gateway_of(*window).radio().ptt_active());

        // Owed once: the next return of the port, with nothing keyed, writes nothing.
        services->serial->set_ports({});
        tick();
        services->serial->set_ports(plugged);
        services->serial->take_events();
        QVERIFY(tick().contains("reconnected automatically"));
        // With nothing owed, opening a CAT port writes nothing at all.
        QCOMPARE(services->serial->take_events().filter("write"), QStringList());
    }

    void failed_reopen_logs_each_tick()
    {
        make("link");
        // The failure has to last over both ticks. Unlike the notice of a lost port, which is
        // logged once, the waiting line comes with each failed attempt.
        services->serial->fail("open", -1);
        for (int i = 0; i < 2; ++i) {
            const QString lines = tick();
            QVERIFY2(lines.contains("Serial reconnect waiting: "), qPrintable(lines));
        }
        QVERIFY(!test::gateway_of(*window).armed());
    }

    void vox_or_personal_identity_do_nothing()
    {
        make("link", "VOX");
        QVERIFY(tick().isEmpty());
        QVERIFY(!test::gateway_of(*window).radio().connected());
        make("user");
        // The stored profile is enabled here too, so the silence that follows comes from the role
        // and not from a switched-off gateway.
        QVERIFY(test::gateway_of(*window).serial_auto_enabled());
        QVERIFY(tick().isEmpty());
        QVERIFY(services->serial->events().isEmpty());
    }

    void port_or_baud_change_while_open_sends_nothing()
    {
        make("link");
        tick();
        services->serial->take_events();
        test::gateway_of(*window).page().gateway_baud_combo->setCurrentText("19200");
        services->serial->set_ports({{"/dev/ttyFAKE0", "Fake adapter"}, {"/dev/ttyFAKE1", ""}});
        test::gateway_of(*window).refresh_ports();
        // Selects the second port while the first is open. The choice alone must neither close the
        // open port nor write to it.
        test::gateway_of(*window).page().gateway_port_combo->setCurrentIndex(1);
        tick();
        QVERIFY(services->serial->events().isEmpty());
        QVERIFY(test::gateway_of(*window).radio().connected());
    }

    void cable_over_a_real_pty()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyRADIO");
        test::SocatPtyPair cable;
        QVERIFY2(cable.start(5000, link), qPrintable(cable.error()));
        QCOMPARE(cable.first(), link);
        temp->settings()->setValue("identity/active_role", "link");
        temp->settings()->setValue("gateway/K1ABC-L/settings_json",
                                   QString(R"({"enabled":true,"port":"%1","method":"Serial Bytes",)"
                                           R"("on_cmd":"01","off_cmd":"00"})").arg(link));
        // The lister reports the port only while the link exists, so stopping the cable looks like
        // pulling the plug and starting it like plugging in.
        auto facility = std::make_shared<test::BytesOnlyFacility>([link]() {
            return QFileInfo::exists(link) ? QList<SerialPortEntry>{{link, "socat"}} : QList<SerialPortEntry>{};
        });
        services = std::make_unique<test::HarnessWindowServices>();
        // Wired by hand, because this window needs the facility made above. The fakes are passed
        // as plain pointers and therefore have to outlive the window.
        WindowServices window_services;
        window_services.prompts = &services->prompts;
        window_services.clock = &services->clock;
        window_services.audio = &services->audio;
        window_services.tone_player = &services->tones;
        window_services.schedule_first_connection = false;
        window_services.serial_facility = facility;
        window_services.timeout_timers = services->timeout_timers.factory();
        window_services.port_info_lister = []() { return QList<SerialPortEntry>(); };
        window = std::make_unique<TarvexWindow>(test::account_with_identities(), "token", window_services);
        window->server.event_timer->stop();

        PosixSerialFacility far_facility([] { return QList<SerialPortEntry>{}; });
        const auto read_far_end = [](SerialPort& port) {
            QByteArray got;
            // A read may come back empty before the byte has crossed the cable, so up to 20 reads
            // are made and the first data ends the loop.
            for (int i = 0; i < 20 && got.isEmpty(); ++i) got.append(port.read(16));
            return got;
        };
        for (int plug = 0; plug < 2; ++plug) {
            // The far end is opened before the tick, so it is already there when the gateway opens
            // its side and writes the OFF command.
            std::unique_ptr<SerialPort> far_end = far_facility.open(cable.second(), 9600);
            QVERIFY(tick().contains("reconnected automatically"));
            // Opening puts PTT off: the controller sends the OFF command.
            QCOMPARE(read_far_end(*far_end), QByteArray("\x00", 1));
            far_end.reset();
            cable.stop();
            QVERIFY(!QFileInfo::exists(link));
            QVERIFY(tick().contains("disconnected; waiting to reconnect"));
            QVERIFY(!test::gateway_of(*window).radio().connected());
            // Puts the cable back under the same name, which is what the next round's first tick
            // has to find.
            QVERIFY2(cable.start(5000, link), qPrintable(cable.error()));
        }
        // The cable and its directory are locals and vanish when this function returns, before
        // cleanup runs. The window must let go of the port earlier than that.
        window.reset();
    }
};

// The fake port and the pseudo-terminal test run in one program, and the .moc below belongs to the
// class above.
TARVEX_TEST_MAIN(GatewayMonitorTest)
#include "tst_gateway_monitor.moc"
