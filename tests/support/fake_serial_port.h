#pragma once
// A serial facility in memory. Every open, line change, write, flush, discard and close is
// recorded as one text line ("rts on", "write FE FE A2 E0 1C 00 01 FD", ...), a failed one
// with " failed" added. Reads return queued chunks; an empty read moves the fake clock on
// by the read time-out, as a real port would have waited. Usable from several threads.
// A lost device makes an open port fail its next operation and then report itself closed,
// as a pulled USB adapter does.

#include "gateway/serial_port.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvex::test {

class FakeClock;

class FakeSerialFacility final : public SerialFacility {
public:
    explicit FakeSerialFacility(FakeClock* clock = nullptr);
    ~FakeSerialFacility() override;

    std::unique_ptr<SerialPort> open(const QString& port, int baud) override;
    QList<SerialPortEntry> list_ports() const override;
    void set_ports(const QList<SerialPortEntry>& ports);

    QStringList events() const;
    // The events so far, forgetting them.
    QStringList take_events();
    int ports_open() const;
    int reads() const;

    // Makes the next `times` operations of one kind fail ("open", "rts", "dtr", "write",
    // "flush", "discard", "read"); times -1 fails every one until cleared with 0.
    void fail(const QString& operation, int times = 1);
    // The device goes away (true) or comes back (false). While gone every operation of an
    // open port fails ("fake device lost"), after which the port is no longer open, and
    // opening fails.
    void set_device_lost(bool lost);
    // One chunk per read; a read smaller than the chunk leaves the rest for the next. An
    // empty chunk is one read that times out.
    void queue_read(const QByteArray& chunk);
    // Sees every write; the chunks it returns are queued for reading.
    void set_responder(std::function<QList<QByteArray>(const QByteArray& written)> responder);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarvex::test
