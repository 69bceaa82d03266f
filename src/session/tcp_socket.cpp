/*
 * Opens a TCP connection in timed stages and then moves bytes over it with blocking calls.
 * connect_to resolves the name on a separate thread, tries the addresses in turn on non-blocking
 * descriptors, and switches the one that connects back to blocking mode with socket time-outs.
 * read_some and write_all rely on those time-outs to return at all when the peer is silent.
 * Failures come back as a status or an empty result, with text in the caller's error string, which
 * must not be null.
 */
#include "session/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvex {

namespace {

QString errno_text(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Splits seconds into whole seconds and microseconds: 2.5 becomes 2 and 500000. The floor of one
// millisecond matters because a zero timeval would switch the socket time-out off and let calls
// block forever.
timeval to_timeval(double seconds)
{
    seconds = std::max(seconds, 0.001);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

// Connects one address within the time-out; returns the descriptor or -1 with errno-style code.
int connect_address(const addrinfo* ai, double timeout, int* error_code)
{
    // Non-blocking from the start, so connect returns at once and the wait can be bounded by poll.
    // Close-on-exec keeps the descriptor out of programs this process starts.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        *error_code = errno;
        return -1;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        return fd;
    }
    if (errno != EINPROGRESS) {
        *error_code = errno;
        ::close(fd);
        return -1;
    }
    using clock = std::chrono::steady_clock;
    // A fixed end point on the steady clock: a poll interrupted by a signal resumes with the time
    // left instead of the full time-out, and changes to the system clock have no effect.
    const auto deadline = clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            *error_code = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            *error_code = errno;
            ::close(fd);
            return -1;
        }
        if (ready == 0) {
            continue;  // the deadline check above ends the wait
        }
        // Writable only means the attempt has ended, not that it succeeded. The outcome has to be
        // fetched from SO_ERROR, where 0 means connected.
        int so_error = 0;
        socklen_t len = sizeof(so_error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) < 0) {
            so_error = errno;
        }
        if (so_error != 0) {
            *error_code = so_error;
            ::close(fd);
            return -1;
        }
        return fd;
    }
}

// One resolution, co-owned by the waiting caller and the resolving thread, so a
// resolver left behind after a time-out frees its own answer.
struct Resolution {
    std::mutex lock;
    std::condition_variable done_changed;
    bool done = false;
    // Set under the lock by a caller that gives up. It decides who frees the address list: the
    // resolving thread when true, the caller when the answer was handed over first.
    bool abandoned = false;
    int code = 0;
    addrinfo* found = nullptr;
};

// Nothing signals the condition variable when a stop is requested, so this is about the longest a
// stop goes unnoticed while a name is being resolved.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

enum class ResolveStatus { Resolved, Failed, TimedOut, Stopped };

ResolveStatus resolve(const NameResolver& resolver, const std::string& host, const std::string& service,
                      double timeout, const std::function<bool()>& stopped, addrinfo** found, int* code)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    auto resolution = std::make_shared<Resolution>();
    // Everything is captured by copy because the detached thread can outlive this call and its
    // arguments; getaddrinfo cannot be cancelled. The resolver runs without the lock, so the
    // waiting caller can still time out.
    std::thread([resolution, resolver, host, service, hints] {
        addrinfo* result = nullptr;
        const int rc = resolver(host, service, hints, &result);
        std::lock_guard guard(resolution->lock);
        if (resolution->abandoned) {
            if (rc == 0 && result)
                ::freeaddrinfo(result);
            return;
        }
        resolution->code = rc;
        resolution->found = result;
        resolution->done = true;
        resolution->done_changed.notify_all();
    }).detach();

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout));
    std::unique_lock guard(resolution->lock);
    // An answer that has arrived wins over a stop or a passed deadline, since done is tested
    // first. The stopped callback runs with the lock held, so it should be quick.
    while (!resolution->done) {
        if (stopped && stopped()) {
            resolution->abandoned = true;
            return ResolveStatus::Stopped;
        }
        const auto now = clock::now();
        if (now >= deadline) {
            resolution->abandoned = true;
            return ResolveStatus::TimedOut;
        }
        resolution->done_changed.wait_for(guard, std::min<clock::duration>(deadline - now, kStopCheckInterval));
    }
    *code = resolution->code;
    *found = resolution->found;
    // A resolver that reports success but gives no list counts as Failed, so Resolved guarantees
    // at least one address to try.
    return resolution->code == 0 && resolution->found ? ResolveStatus::Resolved : ResolveStatus::Failed;
}

}  // namespace

NameResolver system_name_resolver()
{
    return [](const std::string& host, const std::string& service, const addrinfo& hints, addrinfo** result) {
        return ::getaddrinfo(host.c_str(), service.c_str(), &hints, result);
    };
}

TcpSocket::~TcpSocket()
{
    ::close(fd_);
}

// The time-out applies to each stage separately: with 5 seconds and three addresses that do not
// answer, the call can take about 20 seconds. The stopped callback is consulted only during name
// resolution, not while connecting.
std::shared_ptr<TcpSocket> TcpSocket::connect_to(const QString& host, int port, double connect_timeout,
                                                 double read_timeout, double send_timeout, QString* error,
                                                 const std::function<bool()>& stopped, const NameResolver& resolver)
{
    const QString where = host + QLatin1Char(':') + QString::number(port);
    if (port < 1 || port > 65535) {
        *error = QStringLiteral("Invalid server port %1").arg(port);
        return nullptr;
    }
    addrinfo* found = nullptr;
    int gai = 0;
    switch (resolve(resolver ? resolver : system_name_resolver(), host.toStdString(), std::to_string(port),
                    connect_timeout, stopped, &found, &gai)) {
    case ResolveStatus::Resolved:
        break;
    case ResolveStatus::Failed:
        *error = QStringLiteral("Could not resolve %1: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(gai)));
        return nullptr;
    case ResolveStatus::TimedOut:
        *error = QStringLiteral("Connection to %1 timed out").arg(where);
        return nullptr;
    case ResolveStatus::Stopped:
        *error = QStringLiteral("Connection to %1 was stopped").arg(where);
        return nullptr;
    }

    int fd = -1;
    int last_error = ECONNREFUSED;
    // Stops at the first address that connects. Each failure overwrites last_error, so the message
    // below describes the last address tried.
    for (const addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
        fd = connect_address(ai, connect_timeout, &last_error);
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        *error = last_error == ETIMEDOUT ? QStringLiteral("Connection to %1 timed out").arg(where)
                                         : QStringLiteral("Could not connect to %1: %2").arg(where, errno_text(last_error));
        return nullptr;
    }

    // Back to blocking calls bounded by the socket time-outs.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // When one of these runs out, the blocked call fails with EAGAIN or EWOULDBLOCK, which
    // read_some reports as TimedOut and write_all as an error.
    const timeval rcv = to_timeval(read_timeout);
    const timeval snd = to_timeval(send_timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof(rcv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd));
    // Voice frames must not wait for Nagle.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The constructor is private, so make_shared cannot be used. From here the object owns the
    // descriptor and its destructor closes it.
    return std::shared_ptr<TcpSocket>(new TcpSocket(fd));
}

bool TcpSocket::write_all(const char* data, qsizetype size, QString* error)
{
    // send may take only part of the data: of 1000 bytes it may accept 600, and the loop goes on
    // with the other 400. After a failure some bytes may already be on their way, so repeating the
    // whole buffer would send them twice. A size of zero succeeds without a call.
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which by default ends the process.
        const ssize_t sent = ::send(fd_, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = (errno == EAGAIN || errno == EWOULDBLOCK)
                ? QStringLiteral("Timed out writing to the server")
                : QStringLiteral("Write to the server failed: %1").arg(errno_text(errno));
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

TcpSocket::ReadStatus TcpSocket::read_some(char* buffer, qsizetype capacity, qsizetype* received, QString* error)
{
    *received = 0;
    // One call, which may return fewer bytes than asked for, so the caller has to assemble whole
    // messages. Capacity must be above zero: a zero-length receive returns 0, which would read as
    // Closed.
    const ssize_t got = ::recv(fd_, buffer, static_cast<size_t>(capacity), 0);
    if (got > 0) {
        *received = got;
        return ReadStatus::Data;
    }
    if (got == 0) {
        return ReadStatus::Closed;
    }
    // An interrupting signal is reported like a time-out: nothing was received, the connection
    // still stands, and the caller can simply read again. The error text is left untouched.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return ReadStatus::TimedOut;
    }
    *error = QStringLiteral("Read from the server failed: %1").arg(errno_text(errno));
    return ReadStatus::Failed;
}

// A reader blocked in recv wakes with 0 and reports Closed. The descriptor itself stays open until
// the destructor runs.
void TcpSocket::shutdown_both()
{
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tarvex
