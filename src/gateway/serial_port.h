#pragma once
// The serial facility of the radio gateway: an open port and the facility that opens and
// lists ports. Ports are used from the UI thread and from the transmit time-out thread,
// so the production port is a plain file descriptor with bounded waits; its owner
// serialises writes and line changes. Every failure raises GatewayError.

#include "gateway/gateway_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace tarvex {

// Timing of every opened port (8N1, no flow control).
inline constexpr double SERIAL_READ_TIMEOUT_SECONDS = 0.25;
inline constexpr double SERIAL_WRITE_TIMEOUT_SECONDS = 0.5;

// Raised by set_rts/set_dtr when the port has no such modem-control line at all (a
// pseudo-terminal, as CAT-sharing programs offer), as opposed to a line change that failed.
class SerialLineUnsupported : public GatewayError {
public:
    using GatewayError::GatewayError;
};

struct SerialPortEntry {
    QString device;       // what open() takes, e.g. "/dev/ttyUSB0"
    QString description;  // as the system describes the device; may be empty
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // False once closed, and once an operation found the device gone (unplugged, hung up):
    // such a port stays unusable until it is opened again.
    virtual bool is_open() const = 0;
    // Idempotent; never raises.
    virtual void close() = 0;
    virtual void set_rts(bool on) = 0;
    virtual void set_dtr(bool on) = 0;
    // Fails when the bytes cannot all be handed over within the write time-out.
    virtual void write(const QByteArray& bytes) = 0;
    // Waits until written bytes have left the port, bounded: a stuck port raises.
    virtual void flush() = 0;
    // Drops received bytes not read yet.
    virtual void discard_input() = 0;
    // At most max_bytes of what has arrived; empty after the read time-out.
    virtual QByteArray read(int max_bytes) = 0;
};

class SerialFacility {
public:
    virtual ~SerialFacility() = default;
    virtual std::unique_ptr<SerialPort> open(const QString& port, int baud) = 0;
    virtual QList<SerialPortEntry> list_ports() const = 0;
};

using SerialPortLister = std::function<QList<SerialPortEntry>()>;

// The ports Qt's serial port information reports.
QList<SerialPortEntry> qt_serial_port_list();

// termios and modem-control ioctls on a file descriptor.
class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(int fd, int baud);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool is_open() const override;
    void close() override;
    void set_rts(bool on) override;
    void set_dtr(bool on) override;
    void write(const QByteArray& bytes) override;
    void flush() override;
    void discard_input() override;
    QByteArray read(int max_bytes) override;

private:
    int checked_fd() const;
    void set_line(int bit, bool on, const char* name);
    // Marks the port lost when `error` (an errno) says its device is gone.
    void note_error(int error);

    std::atomic<int> fd_;
    std::atomic<bool> lost_{false};
    int baud_;
};

class PosixSerialFacility final : public SerialFacility {
public:
    explicit PosixSerialFacility(SerialPortLister lister = qt_serial_port_list);
    // A bare name such as "ttyUSB0" is looked up under /dev.
    std::unique_ptr<SerialPort> open(const QString& port, int baud) override;
    QList<SerialPortEntry> list_ports() const override;

private:
    SerialPortLister lister_;
};

// The facility of this platform, or null where the program has none.
std::shared_ptr<SerialFacility> make_system_serial_facility();

}  // namespace tarvex
