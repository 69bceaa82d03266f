#include "session/line_reader.h"

#include "session/constants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cstring>

namespace tarvex {

namespace {
// Lines up to this size (voice, floor, chat) grow the buffer as usual.
constexpr qsizetype SMALL_BUFFER_BYTES = 64 * 1024;
// The largest line and one read chunk beyond it.
constexpr qsizetype BIG_BUFFER_BYTES = MAX_MESSAGE_BYTES + 64 * 1024;
}  // namespace

void LineReader::append(const char* data, qsizetype size)
{
    if (size <= 0) {
        return;
    }
    // A line that outgrows the first buffer is likely a big one (a picture): the buffer
    // then takes the room of the largest line at once. Growing step by step copied the
    // line again and again into fresh pages, twenty times the parse's own cost.
    const qsizetype needed = buffer_.size() + size;
    if (needed > buffer_.capacity() && needed > SMALL_BUFFER_BYTES) {
        buffer_.reserve(std::max(needed, BIG_BUFFER_BYTES));
    }
    buffer_.append(data, size);
}

void LineReader::compact()
{
    if (head_ == 0) {
        return;
    }
    if (head_ >= buffer_.size()) {
        buffer_.resize(0);
    } else {
        buffer_.remove(0, head_);
    }
    scanned_ -= head_;
    head_ = 0;
}

LineReader::Result LineReader::next()
{
    for (;;) {
        // Only bytes not looked at before are searched, so a long line arriving in small
        // pieces costs linear time.
        const qsizetype from = std::max(head_, scanned_);
        const char* base = buffer_.constData();
        const void* found = from < buffer_.size()
            ? std::memchr(base + from, '\n', static_cast<size_t>(buffer_.size() - from))
            : nullptr;
        if (found == nullptr) {
            scanned_ = buffer_.size();
            if (buffer_.size() - head_ > MAX_MESSAGE_BYTES) {
                return {Status::Error, {}, SERVER_MESSAGE_TOO_LARGE};
            }
            compact();
            return {};
        }

        const qsizetype newline = static_cast<const char*>(found) - base;
        const qsizetype start = head_;
        const qsizetype length = newline - start;
        head_ = newline + 1;
        scanned_ = head_;
        if (length == 0) {
            continue;
        }
        if (length > MAX_MESSAGE_BYTES) {
            return {Status::Error, {}, SERVER_MESSAGE_TOO_LARGE};
        }

        // Parsed in place; the parser copies what it keeps.
        QJsonParseError parse_error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(base + start, length), &parse_error);
        if (parse_error.error == QJsonParseError::IllegalUTF8String) {
            return {Status::Error, {}, QStringLiteral("Server message is not valid UTF-8")};
        }
        if (parse_error.error != QJsonParseError::NoError) {
            // This parser takes only arrays and objects at the top; a lone text, number,
            // true/false or null is still JSON, just not a message.
            const QByteArray wrapped = '[' + QByteArray(base + start, length) + ']';
            const QJsonDocument scalar = QJsonDocument::fromJson(wrapped);
            if (scalar.isArray() && scalar.array().size() == 1) {
                return {Status::Error, {}, INVALID_SERVER_MESSAGE};
            }
            return {Status::Error, {},
                    QStringLiteral("Server message is not valid JSON: %1 at offset %2")
                        .arg(parse_error.errorString())
                        .arg(parse_error.offset)};
        }
        if (!document.isObject()) {
            return {Status::Error, {}, INVALID_SERVER_MESSAGE};
        }
        Result result{Status::Message, document.object(), {}};
        if (head_ >= buffer_.size()) {
            buffer_.resize(0);
            head_ = 0;
            scanned_ = 0;
        }
        return result;
    }
}

}  // namespace tarvex
