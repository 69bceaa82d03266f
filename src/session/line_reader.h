#pragma once
// Cuts newline-delimited JSON objects out of a byte stream from the voice server.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace tarvex {

inline const QString SERVER_MESSAGE_TOO_LARGE = QStringLiteral("Server message too large");
inline const QString INVALID_SERVER_MESSAGE = QStringLiteral("Invalid server message");

class LineReader {
public:
    enum class Status {
        Message,   // one object in message
        NeedMore,  // no complete line buffered
        Error,     // the stream is unusable; error holds why
    };
    struct Result {
        Status status = Status::NeedMore;
        QJsonObject message;
        QString error;
    };

    void append(const char* data, qsizetype size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }

    // The next complete line as an object. Empty lines are skipped. After an Error the
    // reader should be dropped: the rest of the stream cannot be trusted.
    Result next();

    // Bytes received but not yet returned.
    qsizetype buffered() const { return buffer_.size() - head_; }

private:
    void compact();

    // Emptied, never shrunk: the reader lives as long as its connection, and a big line
    // (a channel picture, say) should not cost a fresh allocation every time.

    QByteArray buffer_;
    qsizetype head_ = 0;     // start of the first unread line
    qsizetype scanned_ = 0;  // bytes before this hold no newline past head_
};

}  // namespace tarvex
