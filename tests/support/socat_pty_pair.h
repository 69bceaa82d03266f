#pragma once
// Two connected pseudo-terminals from socat: bytes written to one arrive at the other.
// They carry bytes only; modem-control lines (RTS, DTR) are refused with ENOTTY.

#include <QProcess>
#include <QString>

namespace tarvex::test {

class SocatPtyPair {
public:
    SocatPtyPair() = default;
    ~SocatPtyPair();
    SocatPtyPair(const SocatPtyPair&) = delete;
    SocatPtyPair& operator=(const SocatPtyPair&) = delete;

    // Starts socat and waits until both ends exist; false with error() otherwise. With a
    // link path the first end is also reachable under that fixed name (first() gives it),
    // so stopping and starting again pulls and replugs a cable under one name.
    bool start(int timeout_ms = 5000, const QString& first_link = QString());
    void stop();
    QString first() const { return first_; }
    QString second() const { return second_; }
    QString error() const { return error_; }

private:
    QProcess process_;
    QString first_;
    QString second_;
    QString error_;
    QString link_;
};

}  // namespace tarvex::test
