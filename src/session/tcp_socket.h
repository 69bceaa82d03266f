#pragma once
// A plain blocking TCP socket shared by the wire client's threads. Any thread may
// shut it down to wake a blocked reader or writer; the descriptor is closed only when
// the last owner lets go, so it can never be reused under a running call.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>

struct addrinfo;

namespace tarvex {

// Resolves a host and service as getaddrinfo does: 0 and a list the caller frees
// with freeaddrinfo, or an EAI_* code. Called on a thread of its own; tests swap in
// one that never answers.
using NameResolver =
    std::function<int(const std::string& host, const std::string& service, const addrinfo& hints, addrinfo** result)>;
NameResolver system_name_resolver();

class TcpSocket {
public:
    enum class ReadStatus { Data, TimedOut, Closed, Failed };

    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves the host within connect_timeout seconds (a resolver that does not answer
    // is left behind; `stopped` returning true also ends the wait), then tries each
    // address, each for at most connect_timeout. Reads then wait at most read_timeout;
    // a write fails when no byte could be sent for send_timeout. Returns none and sets
    // error on failure. An empty resolver is the system's.
    static std::shared_ptr<TcpSocket> connect_to(const QString& host, int port, double connect_timeout,
                                                 double read_timeout, double send_timeout, QString* error,
                                                 const std::function<bool()>& stopped = {},
                                                 const NameResolver& resolver = {});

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
