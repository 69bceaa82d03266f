#pragma once
// A plain blocking TCP socket shared by the wire client's threads. Any thread may
// shut it down to wake a blocked reader or writer; the descriptor is closed only when
// the last owner lets go, so it can never be reused under a running call.

#include <QString>
#include <QtGlobal>
#include <memory>

namespace tarvex {

class TcpSocket {
public:
    enum class ReadStatus { Data, TimedOut, Closed, Failed };

    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Tries each address the host resolves to, each for at most connect_timeout seconds.
    // Reads then wait at most read_timeout; a write fails when no byte could be sent for
    // send_timeout. Returns none and sets error on failure.
    static std::shared_ptr<TcpSocket> connect_to(const QString& host, int port, double connect_timeout,
                                                 double read_timeout, double send_timeout, QString* error);

    // Writes every byte or fails; a time-out counts as a failure.
    bool write_all(const char* data, qsizetype size, QString* error);
    // Receives up to capacity bytes.
    ReadStatus read_some(char* buffer, qsizetype capacity, qsizetype* received, QString* error);
    // Ends both directions; safe from any thread, errors ignored.
    void shutdown_both();

    int descriptor() const { return fd_; }

private:
    explicit TcpSocket(int fd) : fd_(fd) {}
    const int fd_;
};

}  // namespace tarvex
