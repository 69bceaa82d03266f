/*
 * Drives a serial port through raw POSIX calls on Unix-like systems and offers a null facility
 * elsewhere. The facility checks the name and baud rate, opens the device non-blocking, switches
 * it to raw 8N1 and hands the descriptor to a port object, which then owns it. Reads and writes
 * try the system call and use poll against a fixed deadline, so a silent device cannot hold the
 * calling thread. Errors that mean the device is gone set a shared lost flag, which makes the port
 * report itself closed although its descriptor stays held until close().
 */
#include "gateway/serial_port.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#endif

namespace tarvex {

QList<SerialPortEntry> qt_serial_port_list()
{
    // The system location is a full path on Unix, so an entry's device can go straight to open(),
    // which leaves names starting with a slash unchanged.
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.append({info.systemLocation(), info.description()});
    }
    return ports;
}

#ifdef Q_OS_UNIX

namespace {

using Steady = std::chrono::steady_clock;

QString last_error()
{
    return qt_error_string(errno);
}

// Milliseconds left until a deadline, rounded up so a poll never ends early.
int remaining_ms(Steady::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Steady::now()).count();
    if (left <= 0) {
        return 0;
    }
    // Adding 999 before dividing rounds up: 250 µs left gives 1249 / 1000 = 1 ms, and 1001 µs
    // gives 2 ms.
    return static_cast<int>((left + 999) / 1000);
}

Steady::time_point after_seconds(double seconds)
{
    return Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

// Only exact matches count: 9600 yields B9600, while 250000 returns false and leaves `speed`
// untouched. The guarded rates are compiled in only where the platform's termios defines them.
bool baud_constant(int baud, speed_t& speed)
{
    struct Rate {
        int baud;
        speed_t speed;
    };
    static const Rate rates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},         {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},       {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B500000
        {500000, B500000},
#endif
#ifdef B576000
        {576000, B576000},
#endif
#ifdef B921600
        {921600, B921600},
#endif
#ifdef B1000000
        {1000000, B1000000},
#endif
#ifdef B1152000
        {1152000, B1152000},
#endif
#ifdef B1500000
        {1500000, B1500000},
#endif
#ifdef B2000000
        {2000000, B2000000},
#endif
#ifdef B3000000
        {3000000, B3000000},
#endif
#ifdef B4000000
        {4000000, B4000000},
#endif
    };
    for (const Rate& rate : rates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

// Takes ownership of `fd`. A baud of zero or less becomes 9600 because flush() divides by it.
PosixSerialPort::PosixSerialPort(int fd, int baud) : fd_(fd), baud_(baud > 0 ? baud : 9600) {}

PosixSerialPort::~PosixSerialPort()
{
    close();
}

bool PosixSerialPort::is_open() const
{
    return fd_.load() >= 0 && !lost_.load();
}

void PosixSerialPort::note_error(int error)
{
    // A hung-up tty (a USB adapter pulled, the far end of a pty gone) answers EIO; the
    // others come from a device node whose driver went away.
    if (error == EIO || error == ENXIO || error == ENODEV) {
        // Nothing clears this flag again, so a port once lost stays unusable and a new object has
        // to be opened.
        lost_ = true;
    }
}

void PosixSerialPort::close()
{
    // The atomic exchange lets just one caller obtain the descriptor, so a repeated close, or the
    // destructor after close(), finds -1 and does nothing.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

int PosixSerialPort::checked_fd() const
{
    // Looks at the descriptor alone, not at the lost flag, so calls on a lost port still reach the
    // system and fail there.
    const int fd = fd_.load();
    if (fd < 0) {
        throw GatewayError(QStringLiteral("The serial port is not open."));
    }
    return fd;
}

void PosixSerialPort::set_line(int bit, bool on, const char* name)
{
    const int fd = checked_fd();
    int bits = bit;
    // These requests set or clear just the given bit, so changing RTS leaves DTR as it was and the
    // other way round.
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) < 0) {
        // Saved at once, since building the message text may overwrite errno.
        const int error = errno;
        const QString text = QStringLiteral("Could not set %1 %2: %3")
                                 .arg(QLatin1String(name), on ? QStringLiteral("on") : QStringLiteral("off"),
                                      qt_error_string(error));
        // A pty has no modem-control lines: ENOTTY, or EINVAL from some drivers.
        if (error == ENOTTY || error == EINVAL) {
            // Thrown without marking the port lost: a port lacking these lines can still carry
            // bytes.
            throw SerialLineUnsupported(text);
        }
        note_error(error);
        throw GatewayError(text);
    }
}

void PosixSerialPort::set_rts(bool on)
{
    set_line(TIOCM_RTS, on, "RTS");
}

void PosixSerialPort::set_dtr(bool on)
{
    set_line(TIOCM_DTR, on, "DTR");
}

void PosixSerialPort::write(const QByteArray& bytes)
{
    const int fd = checked_fd();
    // One deadline covers the whole buffer, not each chunk. On a time-out, bytes already accepted
    // by the system are not taken back, so part of a command may still go out.
    const auto deadline = after_seconds(SERIAL_WRITE_TIMEOUT_SECONDS);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            // The system may take only part: if 6 of 10 bytes are accepted, the next pass writes
            // the remaining 4 from offset 6.
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            note_error(error);
            throw GatewayError(QStringLiteral("Serial write failed: %1").arg(qt_error_string(error)));
        }
        const int wait_ms = remaining_ms(deadline);
        if (wait_ms <= 0) {
            throw GatewayError(QStringLiteral("Serial write timed out."));
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, wait_ms);
        if (ready < 0 && errno != EINTR) {
            throw GatewayError(QStringLiteral("Serial write failed: %1").arg(last_error()));
        }
        // When POLLOUT is set as well, the loop goes back to write(), whose own error then decides
        // what happened.
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(pfd.revents & POLLOUT)) {
            lost_ = true;
            throw GatewayError(QStringLiteral("Serial write failed: the device stopped answering."));
        }
    }
}

void PosixSerialPort::flush()
{
    // tcdrain() can wait for ever on a stuck port; poll the output queue instead, allowing
    // the write time-out plus the time the queued bytes need at this baud rate.
    const int fd = checked_fd();
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) < 0) {
        return;  // the device keeps no countable queue: nothing to wait for
    }
    // With 8N1 a byte takes 10 bits on the wire (start, 8 data, stop): 96 bytes at 9600 baud need
    // 0.1 s, making the limit 0.6 s.
    const double line_seconds = static_cast<double>(queued) * 10.0 / baud_;
    const auto deadline = after_seconds(SERIAL_WRITE_TIMEOUT_SECONDS + line_seconds);
    while (queued > 0) {
        if (Steady::now() >= deadline) {
            throw GatewayError(QStringLiteral("Serial flush timed out."));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::ioctl(fd, TIOCOUTQ, &queued) < 0) {
            return;
        }
    }
}

void PosixSerialPort::discard_input()
{
    if (::tcflush(checked_fd(), TCIFLUSH) < 0) {
        const int error = errno;
        note_error(error);
        throw GatewayError(QStringLiteral("Could not discard serial input: %1").arg(qt_error_string(error)));
    }
}

// Returns after the first successful read, possibly with fewer bytes than asked for, so a caller
// expecting a whole reply has to keep reading and join the pieces.
QByteArray PosixSerialPort::read(int max_bytes)
{
    const int fd = checked_fd();
    if (max_bytes <= 0) {
        return {};
    }
    // The port is raw with VMIN = VTIME = 0, so read() itself never waits: poll does.
    const auto deadline = after_seconds(SERIAL_READ_TIMEOUT_SECONDS);
    QByteArray buffer(max_bytes, Qt::Uninitialized);
    for (;;) {
        const int wait_ms = remaining_ms(deadline);
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            note_error(error);
            throw GatewayError(QStringLiteral("Serial read failed: %1").arg(qt_error_string(error)));
        }
        if (ready == 0) {
            return {};
        }
        const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(max_bytes));
        if (n > 0) {
            buffer.truncate(n);
            return buffer;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            note_error(error);
            throw GatewayError(QStringLiteral("Serial read failed: %1").arg(qt_error_string(error)));
        }
        // With VMIN and VTIME at zero, a read of 0 bytes can simply mean no data, so it counts as
        // a disconnect only when poll also reported a hang-up or error.
        if (n == 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            lost_ = true;
            throw GatewayError(QStringLiteral("Serial read failed: the device was disconnected."));
        }
        // Ends the loop once time is up, even if poll keeps reporting a readable port that
        // delivers nothing.
        if (wait_ms == 0) {
            return {};
        }
    }
}

PosixSerialFacility::PosixSerialFacility(SerialPortLister lister) : lister_(std::move(lister)) {}

std::unique_ptr<SerialPort> PosixSerialFacility::open(const QString& port, int baud)
{
    const QString name = port.trimmed();
    if (name.isEmpty()) {
        throw GatewayError(QStringLiteral("No serial port was given."));
    }
    speed_t speed{};
    // Checked before opening, so an unsupported rate never touches the device.
    if (!baud_constant(baud, speed)) {
        throw GatewayError(QStringLiteral("Unsupported baud rate: %1").arg(baud));
    }
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    // O_NONBLOCK keeps open() from waiting for a carrier and later calls from blocking; O_NOCTTY
    // stops the port becoming the controlling terminal; O_CLOEXEC keeps it out of programs started
    // later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw GatewayError(QStringLiteral("Could not open serial port %1: %2").arg(name, last_error()));
    }
    // Until the port object exists nothing else owns `fd`, so each setup failure must leave
    // through here. The reason is read before closing, which could change errno.
    auto fail = [&](const QString& what) {
        const QString reason = last_error();
        ::close(fd);
        throw GatewayError(QStringLiteral("Could not set up serial port %1 (%2): %3").arg(name, what, reason));
    };
    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) {
        fail(QStringLiteral("not a serial device"));
    }
    ::cfmakeraw(&tio);
    // Hardware flow control has to be off so that RTS follows set_rts() and not the driver. CLOCAL
    // ignores the modem status lines, and CREAD enables the receiver.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // Without software flow control the bytes 0x11 and 0x13 pass as ordinary data, which binary
    // commands need.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0) {
        fail(QStringLiteral("baud rate"));
    }
    if (::tcsetattr(fd, TCSANOW, &tio) < 0) {
        fail(QStringLiteral("line settings"));
    }
    return std::make_unique<PosixSerialPort>(fd, baud);
}

QList<SerialPortEntry> PosixSerialFacility::list_ports() const
{
    // An empty lister gives an empty list, since calling an empty std::function would throw.
    return lister_ ? lister_() : QList<SerialPortEntry>{};
}

std::shared_ptr<SerialFacility> make_system_serial_facility()
{
    return std::make_shared<PosixSerialFacility>();
}

#else

std::shared_ptr<SerialFacility> make_system_serial_facility()
{
    return nullptr;
}

#endif

}  // namespace tarvex
