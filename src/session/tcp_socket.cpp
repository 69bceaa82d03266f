#include "session/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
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

}  // namespace

TcpSocket::~TcpSocket()
{
    ::close(fd_);
}

std::shared_ptr<TcpSocket> TcpSocket::connect_to(const QString& host, int port, double connect_timeout,
                                                 double read_timeout, double send_timeout, QString* error)
{
    const QString where = host + QLatin1Char(':') + QString::number(port);
    if (port < 1 || port > 65535) {
        *error = QStringLiteral("Invalid server port %1").arg(port);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (gai != 0 || found == nullptr) {
        *error = QStringLiteral("Could not resolve %1: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(gai)));
        return nullptr;
    }

    int fd = -1;
    int last_error = ECONNREFUSED;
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
    const timeval rcv = to_timeval(read_timeout);
    const timeval snd = to_timeval(send_timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof(rcv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd));
    // Voice frames must not wait for Nagle.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return std::shared_ptr<TcpSocket>(new TcpSocket(fd));
}

bool TcpSocket::write_all(const char* data, qsizetype size, QString* error)
{
    while (size > 0) {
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
    const ssize_t got = ::recv(fd_, buffer, static_cast<size_t>(capacity), 0);
    if (got > 0) {
        *received = got;
        return ReadStatus::Data;
    }
    if (got == 0) {
        return ReadStatus::Closed;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return ReadStatus::TimedOut;
    }
    *error = QStringLiteral("Read from the server failed: %1").arg(errno_text(errno));
    return ReadStatus::Failed;
}

void TcpSocket::shutdown_both()
{
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tarvex
