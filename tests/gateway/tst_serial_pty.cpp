// The POSIX serial port and the controller over a socat pty pair: what is written at one
// end arrives at the other. Ptys refuse modem-control lines, so line changes are covered
// with the in-memory facility and here only bytes cross; a pty still serves every method
// that keys by bytes, as a CAT-sharing program's virtual port does.

#include "support/bytes_only_serial.h"
#include "support/socat_pty_pair.h"
#include "gateway/ptt_commands.h"
#include "gateway/radio_gateway_controller.h"
#include "gateway/serial_port.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvex;
using namespace tarvex::test;
using namespace std::chrono_literals;

namespace {

// Reads until `count` bytes arrived or `seconds` passed.
QByteArray read_bytes(SerialPort& port, int count, double seconds = 3.0)
{
    QByteArray got;
    // The deadline is fixed once for the whole gather, so slow single bytes cannot stretch it. It
    // is only looked at between reads, so the last read may overrun it by its own wait. A count of
    // 0 returns an empty array at once and proves nothing about silence.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Asks only for what is still missing, so bytes past `count` stay in the port for the next
        // read: taking 1 of "stale" leaves "tale" behind.
        got.append(port.read(count - static_cast<int>(got.size())));
    }
    return got;
}

// A CI-V radio on the far end of the line: it hears the query (and, as on a shared CI-V
// bus, echoes it), then answers as `reply` says.
class FakeRadio {
public:
    FakeRadio(std::unique_ptr<SerialPort> port, QByteArray query, QList<QByteArray> reply)
        : port_(std::move(port))
    {
        // The thread starts in the constructor body, when the port and both flags are already
        // initialised, so it may use them straight away.
        thread_ = std::thread([this, query = std::move(query), reply = std::move(reply)] {
            QByteArray heard;
            // Input is gathered across reads, so a query that arrives in pieces, or behind other
            // bytes, is still found.
            while (!stop_ && !heard.contains(query)) {
                try {
                    heard.append(port_->read(64));
                } catch (const GatewayError&) {
                    // A lost port ends the thread quietly. An exception that left the thread
                    // function would terminate the whole test program.
                    return;
                }
            }
            if (stop_) {
                return;
            }
            try {
                // The echo goes out first and is all the gateway gets back when `reply` is empty.
                port_->write(query);
                for (const QByteArray& chunk : reply) {
                    std::this_thread::sleep_for(30ms);  // arrives in a separate read
                    port_->write(chunk);
                }
            } catch (const GatewayError&) {
            }
            // Also reached after a failed write, so the flag means that the radio has finished
            // replying, not that its bytes got through.
            answered_ = true;
        });
    }
    ~FakeRadio()
    {
        // The flag must be set before the join, or a radio that never hears its query would loop
        // forever. The join lasts until the read in progress returns, and only afterwards is the
        // port destroyed.
        stop_ = true;
        thread_.join();
    }
    bool answered() const { return answered_; }

private:
    std::unique_ptr<SerialPort> port_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

}  // namespace

class SerialPtyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SocatPtyPair> pair_;
    // The port lister returns nothing because these tests open ports by path and need no
    // enumeration.
    PosixSerialFacility facility_{[] { return QList<SerialPortEntry>{}; }};

private slots:
    void init()
    {
        // Qt Test runs this before each test function and each data row, so bytes left over from
        // one row cannot reach the next.
        pair_ = std::make_unique<SocatPtyPair>();
        QVERIFY2(pair_->start(), qPrintable(pair_->error()));
    }

    // Runs after the test function has returned, so its local ports and gateway are already gone
    // when the pair goes.
    void cleanup() { pair_.reset(); }

    void bytes_cross_both_ways()
    {
        auto near = facility_.open(pair_->first(), 9600);
        auto far = facility_.open(pair_->second(), 9600);
        QVERIFY(near->is_open());
        // 7F and 1C are the usual erase and quit characters of a terminal. A line discipline still
        // in its cooked mode would act on them instead of passing them on.
        const QByteArray all = QByteArray::fromHex("00FE0D0A7F11131CFD");  // NUL, CR/LF, XON/XOFF kept raw
        near->write(all);
        near->flush();
        QCOMPARE(read_bytes(*far, all.size()), all);
        far->write("ack");
        QCOMPARE(read_bytes(*near, 3), QByteArray("ack"));
        near->close();
        QVERIFY(!near->is_open());
        near->close();  // twice is harmless
        QVERIFY_THROWS_EXCEPTION(GatewayError, near->write("x"));
    }

    void read_waits_its_time_out_then_returns_nothing()
    {
        auto port = facility_.open(pair_->first(), 9600);
        const auto started = std::chrono::steady_clock::now();
        QCOMPARE(port->read(16), QByteArray());
        const auto waited = std::chrono::steady_clock::now() - started;
        // The lower bound shows that an idle read really blocks, which keeps polling loops such as
        // read_bytes from spinning. The upper one leaves room for a busy machine.
        QVERIFY(waited >= 240ms);
        QVERIFY(waited < 1500ms);
    }

    void read_returns_what_arrived_without_waiting_for_more()
    {
        auto near = facility_.open(pair_->first(), 9600);
        auto far = facility_.open(pair_->second(), 9600);
        near->write("abc");
        QByteArray got = far->read(256);
        // The first read may return only part of "abc", so the rest is gathered here. If all three
        // bytes came at once the count is 0 and this adds nothing.
        got.append(read_bytes(*far, 3 - static_cast<int>(got.size()), 1.0));
        QCOMPARE(got, QByteArray("abc"));
        QCOMPARE(far->read(0), QByteArray());
    }

    void discard_drops_unread_input()
    {
        auto near = facility_.open(pair_->first(), 9600);
        auto far = facility_.open(pair_->second(), 9600);
        near->write("stale");
        // Taking one byte first proves that the write has reached this end. Without it "stale"
        // could arrive after the discard and be read in place of "new".
        QCOMPARE(read_bytes(*far, 1), QByteArray("s"));
        far->discard_input();
        near->write("new");
        QCOMPARE(read_bytes(*far, 3), QByteArray("new"));
    }

    void modem_lines_are_refused_not_ignored()
    {
        auto port = facility_.open(pair_->first(), 9600);
        try {
            port->set_rts(true);
            QFAIL("RTS reported as set on a pty");
        } catch (const SerialLineUnsupported& error) {
            QVERIFY2(error.text().startsWith("Could not set RTS on"), qPrintable(error.text()));
        }
        QVERIFY_THROWS_EXCEPTION(SerialLineUnsupported, port->set_dtr(false));
        // A refused line is not a lost port: it stays open and can still carry bytes.
        QVERIFY(port->is_open());
    }

    void write_gives_up_when_the_line_is_stuck()
    {
        // Nobody reads the far end: the buffers fill and the write must fail, not hang.
        auto near = facility_.open(pair_->first(), 9600);
        // Held open but never read, so the near end meets a line that is stuck rather than one
        // that is gone.
        auto far = facility_.open(pair_->second(), 9600);
        // Each block is 65536 bytes, and 256 of them make 16 MiB. The loop therefore ends even if
        // no write fails, and the empty error text then fails the comparison.
        const QByteArray block(1 << 16, 'x');
        const auto started = std::chrono::steady_clock::now();
        QString error;
        try {
            for (int i = 0; i < 256; ++i) {
                near->write(block);
            }
        } catch (const GatewayError& e) {
            error = e.text();
        }
        QCOMPARE(error, QString("Serial write timed out."));
        QVERIFY(std::chrono::steady_clock::now() - started < 10s);
    }

    void read_fails_once_the_far_end_is_gone()
    {
        auto port = facility_.open(pair_->first(), 9600);
        pair_->stop();
        // The loss may not show at once, and a quiet read just returns, so the lambda yields false
        // and the macro calls it again for up to five seconds. The expected exception becomes
        // true.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                try {
                    port->read(8);
                    return false;
                } catch (const GatewayError&) {
                    return true;
                }
            }(),
            5000);
        QVERIFY(!port->is_open());  // the device is gone, not just quiet
    }

    // A virtual port has no modem-control lines: it serves every method that keys by
    // bytes, and a method that keys by a line is told it cannot.
    void controller_on_a_virtual_port_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("at_connect");
        QTest::addColumn<QByteArray>("key");
        // The length is given explicitly because a string literal holding just a NUL would convert
        // to an empty array.
        QTest::newRow("serial bytes") << "Serial Bytes" << QByteArray(1, '\0') << QByteArray(1, '\x01');
        // A2 is the radio address the test sets below. The byte before the closing FD is 01 to
        // key; the matching unkey frame has 00 there.
        QTest::newRow("CAT CI-V") << "CAT Command" << QByteArray() << QByteArray::fromHex("FEFEA2E01C0001FD");
        // Empty columns make read_bytes return at once, so this row checks that connecting and
        // keying do not throw, and the PTT state after release.
        QTest::newRow("VOX") << "VOX" << QByteArray() << QByteArray();
        QTest::newRow("RTS") << "RTS" << QByteArray() << QByteArray();
        QTest::newRow("DTR") << "DTR" << QByteArray() << QByteArray();
    }

    void controller_on_a_virtual_port()
    {
        QFETCH(QString, method);
        QFETCH(QByteArray, at_connect);
        QFETCH(QByteArray, key);
        auto cannot_key = [&](const QString& line) {
            return QString("The port %1 cannot key by %2: it has no modem-control lines. "
                           "Key it by serial commands or CAT instead.")
                .arg(pair_->first(), line);
        };
        RadioGatewayController gateway(std::make_shared<PosixSerialFacility>([] { return QList<SerialPortEntry>{}; }),
                                       thread_timeout_timers(), system_clock());
        gateway.set_method(method);
        gateway.set_cat_model("IC-9700");
        gateway.set_civ_radio_address("A2");
        // Opened before the gateway connects, so bytes sent during the connect already have a
        // reader.
        auto radio = facility_.open(pair_->second(), 9600);

        // The line methods must fail at connect, before anything could be keyed, and leave the
        // gateway disconnected.
        if (method == "RTS" || method == "DTR") {
            try {
                gateway.connect_serial(pair_->first(), 9600);
                QFAIL("opened for keying by a line it lacks");
            } catch (const GatewayError& error) {
                QCOMPARE(error.text(), cannot_key(method));
            }
            QVERIFY(!gateway.connected());
            return;
        }
        try {
            gateway.connect_serial(pair_->first(), 9600);
        } catch (const GatewayError& error) {
            QFAIL(qPrintable("a virtual port refused: " + error.text()));
        }
        QVERIFY(gateway.connected());
        QCOMPARE(read_bytes(*radio, at_connect.size()), at_connect);
        gateway.key_ptt(true, 60);
        // Where no connect bytes are expected, a stray one would turn up here and shift the frame,
        // so the CAT row still catches it.
        QCOMPARE(read_bytes(*radio, key.size()), key);
        gateway.release_ptt();
        QVERIFY(!gateway.ptt_active());
        // Switched to a line method while open: keying says why it cannot.
        gateway.set_method("RTS");
        try {
            // Changing the method does not reopen the port, so the refusal can only come now. It
            // must leave PTT off and the port connected.
            gateway.key_ptt(true, 60);
            QFAIL("keyed by RTS on a pty");
        } catch (const GatewayError& error) {
            QCOMPARE(error.text(), cannot_key("RTS"));
        }
        QVERIFY(!gateway.ptt_active());
        QVERIFY(gateway.connected());
    }

    // The far end goes away in the middle of an over (socat stops, as a pulled adapter):
    // the release fails, the port is dropped and reported lost, and no retry is left
    // running against a port that is gone.
    void far_end_gone_mid_transmission()
    {
        RadioGatewayController gateway(std::make_shared<BytesOnlyFacility>(), thread_timeout_timers(), system_clock());
        gateway.set_method("Serial Bytes");
        QSignalSpy lost(&gateway, SIGNAL(port_lost(QString)));
        gateway.connect_serial(pair_->first(), 9600);
        gateway.key_ptt(true, 60);
        pair_->stop();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                try {
                    // Polling ends on a release that clears PTT or on a failure that leaves the
                    // gateway disconnected. A failure while it is still connected yields false and
                    // is tried again.
                    gateway.release_ptt();
                    return !gateway.ptt_active();
                } catch (const GatewayError&) {
                    return !gateway.connected();
                }
            }(),
            5000);
        // Exactly one report is expected, however many times the release was tried above.
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost.at(0).at(0).toString(), pair_->first());
        QVERIFY(!gateway.ptt_active());
        QCOMPARE(gateway.tot_deadline(), 0.0);
    }

    void open_failures_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("error_start");
        QTest::newRow("missing device") << "/dev/tarvex-no-such-port" << 9600
                                        << "Could not open serial port /dev/tarvex-no-such-port: ";
        // The message must show the bare name as it was given, not a device path made from it.
        QTest::newRow("missing bare name") << "tarvexNoSuchTty" << 9600 << "Could not open serial port tarvexNoSuchTty: ";
        QTest::newRow("not a terminal") << "<file>" << 9600 << "Could not set up serial port ";
        QTest::newRow("odd baud rate") << "<pty>" << 12345 << "Unsupported baud rate: 12345";
        // In termios a rate of zero means hang up, so it has to be refused like an odd rate.
        QTest::newRow("zero baud rate") << "<pty>" << 0 << "Unsupported baud rate: 0";
        QTest::newRow("no name") << "  " << 9600 << "No serial port was given.";
    }

    void open_failures()
    {
        QFETCH(QString, port);
        QFETCH(int, baud);
        QFETCH(QString, error_start);
        QTemporaryFile file;
        QVERIFY(file.open());
        if (port == "<file>") {
            // An ordinary file can be opened but has no terminal settings, so the error comes from
            // the set-up step and not from the open.
            port = file.fileName();
        } else if (port == "<pty>") {
            port = pair_->first();
        }
        try {
            facility_.open(port, baud);
            QFAIL("opened");
        } catch (const GatewayError& error) {
            QVERIFY2(error.text().startsWith(error_start), qPrintable(error.text()));
        }
    }

    void baud_rates_open_data()
    {
        QTest::addColumn<int>("baud");
        for (int baud : {1200, 4800, 9600, 19200, 38400, 57600, 115200}) {
            QTest::newRow(qPrintable(QString::number(baud))) << baud;
        }
    }

    void baud_rates_open()
    {
        QFETCH(int, baud);
        // A pty does not pace bytes by baud rate, so this shows that the rate is accepted and data
        // still passes, not the speed.
        auto near = facility_.open(pair_->first(), baud);
        auto far = facility_.open(pair_->second(), baud);
        near->write("ok");
        QCOMPARE(read_bytes(*far, 2), QByteArray("ok"));
    }

    void controller_commands_arrive_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::addColumn<QByteArray>("at_connect");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("unkey");
        // "0x1, 0x2" must reach the radio as the two bytes 01 02, and the OFF command, a single
        // zero byte, is also what connecting sends.
        QTest::newRow("serial bytes HEX") << "Serial Bytes" << "HEX" << "0x1, 0x2" << "\\x00" << QByteArray(1, '\0')
                                          << QByteArray::fromHex("0102") << QByteArray(1, '\0');
        QTest::newRow("older name, ASCII") << "External Serial Controller" << "ASCII" << "TX;" << "RX;"
                                           << QByteArray("RX;") << QByteArray("TX;") << QByteArray("RX;");
        // The ON and OFF commands are empty here: the CAT frames come from the model and the radio
        // address.
        QTest::newRow("CAT CI-V") << "CAT Command" << "HEX" << "" << "" << QByteArray()
                                  << QByteArray::fromHex("FEFEA2E01C0001FD") << QByteArray::fromHex("FEFEA2E01C0000FD");
    }

    void controller_commands_arrive()
    {
        QFETCH(QString, method);
        QFETCH(QString, mode);
        QFETCH(QString, on);
        QFETCH(QString, off);
        QFETCH(QByteArray, at_connect);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, unkey);
        RadioGatewayController gateway(std::make_shared<BytesOnlyFacility>(), thread_timeout_timers(), system_clock());
        gateway.set_method(method);
        gateway.set_command_mode(mode);
        gateway.set_on_command(on);
        gateway.set_off_command(off);
        gateway.set_cat_manufacturer("Icom");
        gateway.set_cat_model("IC-9700");
        gateway.set_civ_radio_address("A2");
        auto radio = facility_.open(pair_->second(), 9600);

        gateway.connect_serial(pair_->first(), 9600);
        QVERIFY(gateway.connected());
        QCOMPARE(read_bytes(*radio, at_connect.size()), at_connect);
        gateway.key_ptt(true, 60);
        QCOMPARE(read_bytes(*radio, key.size()), key);
        gateway.release_ptt();
        QCOMPARE(read_bytes(*radio, unkey.size()), unkey);
        gateway.disconnect_serial();
        QVERIFY(!gateway.connected());
        // Nothing further was sent (a forced release of an idle CAT radio sends nothing;
        // the other methods repeat their OFF command).
        const QByteArray after = radio->read(64);
        QCOMPARE(after, method == "CAT Command" ? QByteArray() : unkey);
    }

    void timeout_sends_the_off_command_by_itself()
    {
        // Scales the limit to 50 ms per second, so key_ptt(true, 1) below expires after 50 ms.
        const auto short_timers = [](double seconds, std::function<void()> expiry) -> std::unique_ptr<TimeoutTimer> {
            return std::make_unique<ThreadTimeoutTimer>(std::chrono::milliseconds(static_cast<int>(seconds * 50)),
                                                        std::move(expiry));
        };
        RadioGatewayController gateway(std::make_shared<BytesOnlyFacility>(), short_timers, system_clock());
        gateway.set_method("CAT Command");
        gateway.set_cat_model("IC-9700");
        gateway.set_civ_radio_address("A2");
        int expired = 0;
        QObject receiver;
        // The receiver lives in the test thread. If the signal is emitted from another thread, Qt
        // queues the lambda, so the plain int is changed in this thread only.
        connect(&gateway, &RadioGatewayController::tot_expired, &receiver, [&] { ++expired; });
        auto radio = facility_.open(pair_->second(), 9600);
        gateway.connect_serial(pair_->first(), 9600);
        gateway.key_ptt(true, 1);
        const QByteArray on = QByteArray::fromHex("FEFEA2E01C0001FD");
        const QByteArray off = QByteArray::fromHex("FEFEA2E01C0000FD");
        // Both frames are 8 bytes, so 16 are awaited. The test never calls release_ptt, so the
        // second frame can only come from the expiry.
        QCOMPARE(read_bytes(*radio, on.size() + off.size()), on + off);
        // Keeps the event loop running while it waits, which a queued signal needs to be
        // delivered.
        QTRY_COMPARE(expired, 1);
        QVERIFY(!gateway.ptt_active());
    }

    void radio_test_over_the_line_data()
    {
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<bool>("answered");
        // The frame is cut after its fifth byte, so the gateway must join two reads before it can
        // recognise the answer.
        QTest::newRow("radio answers in two pieces")
            << QList<QByteArray>{QByteArray::fromHex("FEFEE0A203"), QByteArray::fromHex("0000451401FD")} << true;
        QTest::newRow("only the echo comes back") << QList<QByteArray>{} << false;
        // A complete frame, but its fourth byte, the sender, is 94 and not the A2 set below, so it
        // must not count as an answer.
        QTest::newRow("another radio answers")
            << QList<QByteArray>{QByteArray::fromHex("FEFEE094030000451401FD")} << false;
    }

    void radio_test_over_the_line()
    {
        QFETCH(QList<QByteArray>, reply);
        QFETCH(bool, answered);
        RadioGatewayController gateway(std::make_shared<BytesOnlyFacility>(), thread_timeout_timers(), system_clock());
        gateway.set_civ_radio_address("A2");
        gateway.connect_serial(pair_->first(), 9600);
        FakeRadio radio(facility_.open(pair_->second(), 9600), QByteArray::fromHex("FEFEA2E003FD"), reply);

        const auto started = std::chrono::steady_clock::now();
        // This call blocks the test thread until it has a result, which is why the fake radio
        // answers from a thread of its own.
        QCOMPARE(gateway.test_civ_radio_response(), answered);
        const auto took = std::chrono::steady_clock::now() - started;
        // The fake radio marks itself after its last write, which the gateway may read first.
        QTRY_VERIFY(radio.answered());
        if (answered) {
            QVERIFY(took < 1s);
        } else {
            // Neither an echo nor a frame from another radio may end the wait early: the gateway
            // must listen for its full time before it says no.
            QVERIFY(took >= 1s);
            QVERIFY(took < 2s);
        }
    }
};

QTEST_GUILESS_MAIN(SerialPtyTest)
#include "tst_serial_pty.moc"
