#pragma once
// Real pty ports whose modem-control lines are ignored, so the controller can be driven
// over a socat pty pair by every method (ptys refuse RTS and DTR).

#include "gateway/serial_port.h"

#include <functional>
#include <memory>

namespace tarvex::test {

class BytesOnlyPort final : public SerialPort {
public:
    explicit BytesOnlyPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}
    bool is_open() const override { return inner_->is_open(); }
    void close() override { inner_->close(); }
    void set_rts(bool) override {}
    void set_dtr(bool) override {}
    void write(const QByteArray& bytes) override { inner_->write(bytes); }
    void flush() override { inner_->flush(); }
    void discard_input() override { inner_->discard_input(); }
    QByteArray read(int max_bytes) override { return inner_->read(max_bytes); }

private:
    std::unique_ptr<SerialPort> inner_;
};

class BytesOnlyFacility final : public SerialFacility {
public:
    // `lister` gives the ports listed as present; none by default.
    explicit BytesOnlyFacility(std::function<QList<SerialPortEntry>()> lister = {}) : lister_(std::move(lister)) {}
    std::unique_ptr<SerialPort> open(const QString& port, int baud) override
    {
        return std::make_unique<BytesOnlyPort>(real_.open(port, baud));
    }
    QList<SerialPortEntry> list_ports() const override { return lister_ ? lister_() : QList<SerialPortEntry>{}; }

private:
    std::function<QList<SerialPortEntry>()> lister_;
    PosixSerialFacility real_{[] { return QList<SerialPortEntry>{}; }};
};

}  // namespace tarvex::test
