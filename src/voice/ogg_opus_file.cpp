/*
 * Wraps encoded Opus packets in Ogg pages and takes them out again, without touching the audio
 * itself. Writing first checks that every packet fits a page, then sends two header pages and the
 * audio pages through one PageWriter, which numbers the pages and fills in their checksums.
 * Reading walks the pages in file order, rebuilds packets from the lacing values and drops the two
 * header packets. The lacing rule ties both directions together: a value below 255 ends a packet.
 */
#include "voice/ogg_opus_file.h"

#include "session/constants.h"
#include "voice/part_file_writer.h"
#include "voice/recording_errors.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <array>

namespace tarvex {
namespace {

constexpr quint32 kCrcPolynomial = 0x04C11DB7u;
constexpr int kPageHeaderBytes = 27;
constexpr quint8 kFlagBeginOfStream = 2;
constexpr quint8 kFlagEndOfStream = 4;

// Holds the CRC of each possible byte, so _ogg_crc can handle a byte per step instead of a bit.
// The static local is computed once, and its initialization is thread-safe, which the callers on
// different threads rely on.
const std::array<quint32, 256>& crc_table()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ kCrcPolynomial : (r << 1);
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Number of lacing values a packet takes: one per full 255 bytes plus a closing value below 255. A
// packet of 254 bytes needs 1, one of 255 needs 2 (255 and 0), and an empty one still needs 1. The
// page limit of 255 values thus allows packets up to 65024 bytes.
int lacing_count(const QByteArray& packet)
{
    return static_cast<int>(packet.size() / 255) + 1;
}

void append_le16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void append_le32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void append_le64(QByteArray& out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// Builds the 19-byte identification packet. The order and width of the fields are fixed by the
// format, with multi-byte numbers in little-endian order.
QByteArray opus_head()
{
    QByteArray head("OpusHead");
    head.append(char(1));                              // version
    head.append(char(OPUS_CHANNELS));                  // output channel count
    append_le16(head, OGG_OPUS_PRE_SKIP);
    append_le32(head, static_cast<quint32>(OPUS_SAMPLE_RATE));
    append_le16(head, 0);                              // output gain
    head.append(char(0));                              // channel mapping family
    return head;
}

// The vendor text carries its length in front, and the comment count must follow even though it is
// zero.
QByteArray opus_tags()
{
    QByteArray tags("OpusTags");
    append_le32(tags, static_cast<quint32>(OGG_OPUS_VENDOR.size()));
    tags.append(OGG_OPUS_VENDOR);
    append_le32(tags, 0);                              // user comment count
    return tags;
}

// Writes the pages of one logical stream. All pages share the serial number drawn at construction,
// and the sequence number rises by one per page, so a file needs a single writer used in page
// order. The file is held by reference and must outlive the writer.
class PageWriter {
public:
    explicit PageWriter(QFile& file) : file_(file)
    {
        // The upper bound is exclusive, so the serial lies between 1 and 2147483647.
        serial_ = QRandomGenerator::global()->bounded(quint32(1), quint32(2147483648u));
    }

    // `packets[first, first + count)` as one page.
    void write(quint8 flags, quint64 granule, const QList<QByteArray>& packets, qsizetype first, qsizetype count)
    {
        QByteArray page;
        page.reserve(kPageHeaderBytes + OGG_MAX_LACING_VALUES);
        page.append("OggS", 4);
        page.append(char(0));                          // stream structure version
        page.append(char(flags));
        append_le64(page, granule);
        append_le32(page, serial_);
        append_le32(page, sequence_);
        append_le32(page, 0);                          // checksum, filled in below
        // A packet of 600 bytes becomes 255, 255, 90. The closing value is appended even when it
        // is 0, otherwise a reader would join the packet to the next one.
        QByteArray lacing;
        for (qsizetype i = first; i < first + count; ++i) {
            const QByteArray& p = packets[i];
            lacing.append(QByteArray(p.size() / 255, char(255)));
            lacing.append(char(p.size() % 255));
        }
        // The count has a single byte, so callers must keep a page within 255 lacing values;
        // _write_ogg_opus does this when it groups packets.
        page.append(char(lacing.size()));
        page.append(lacing);
        for (qsizetype i = first; i < first + count; ++i)
            page.append(packets[i]);
        char crc[4];
        // The checksum covers the whole page with its own field still zero, so it can be computed
        // only after the body is in place. The field starts at byte 22, after 4 + 1 + 1 + 8 + 4 +
        // 4 bytes.
        qToLittleEndian(_ogg_crc(page), crc);
        page.replace(22, 4, crc, 4);
        write_all(file_, page);
        ++sequence_;
    }

private:
    QFile& file_;
    quint32 serial_ = 1;
    quint32 sequence_ = 0;
};

}  // namespace

// The top byte of the running value, combined with the next input byte, picks the table entry. An
// empty input gives 0.
quint32 _ogg_crc(const QByteArray& data)
{
    const auto& table = crc_table();
    quint32 crc = 0;
    for (char c : data)
        crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<quint8>(c)) & 0xFFu];
    return crc;
}

void _write_ogg_opus(const QString& path, const QList<QByteArray>& packets)
{
    // Packets never span pages, so one that needs more lacing values than a page holds
    // cannot be written; refuse before anything touches the disk.
    for (const QByteArray& p : packets) {
        if (lacing_count(p) > OGG_MAX_LACING_VALUES)
            throw RecordingFileError("Opus packet of " + std::to_string(p.size()) +
                                     " bytes does not fit one Ogg page");
    }
    const QList<QByteArray> headers{opus_head(), opus_tags()};

    write_through_part_file(path, [&](QFile& file) {
        PageWriter pages(file);
        // Each header gets its own page with granule 0, since neither holds audio. Only the first
        // one carries the beginning-of-stream flag.
        pages.write(kFlagBeginOfStream, 0, headers, 0, 1);
        pages.write(0, 0, headers, 1, 1);

        qsizetype written = 0;
        const qsizetype total = packets.size();
        while (written < total) {
            qsizetype count = 0;
            int lacing = 0;
            // Fills a page until either limit is reached. Packets of 1500 bytes need 6 lacing
            // values each, so 42 of them use 252 and the 43rd starts a new page. Because of the
            // check at the top, one packet fits an empty page, so count is at least 1 and the
            // outer loop advances.
            while (written + count < total && count < OGG_MAX_PACKETS_PER_PAGE) {
                const int needed = lacing_count(packets[written + count]);
                if (lacing + needed > OGG_MAX_LACING_VALUES)
                    break;
                lacing += needed;
                ++count;
            }
            const bool last = written + count == total;
            // The granule is the sample position at the end of this page, counted from the start
            // of the stream. For 120 small packets the pages hold 50, 50 and 20, with granules
            // 48312, 96312 and 115512.
            const quint64 granule =
                OGG_OPUS_PRE_SKIP + quint64(OPUS_FRAME_SAMPLES) * quint64(written + count);
            pages.write(last ? kFlagEndOfStream : 0, granule, packets, written, count);
            written += count;
        }
    });
}

QList<QByteArray> _read_ogg_opus_packets(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RecordingFileError(("Unable to read " + path + ": " + file.errorString()).toStdString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw RecordingFileError(("Unable to read " + path + ": " + file.errorString()).toStdString());

    QList<QByteArray> packets;
    // Lives outside the page loop so that a packet continued on the next page is joined, although
    // the writer here doesn't produce such packets. Data still pending at the end is not returned.
    QByteArray pending;
    qsizetype offset = 0;
    const qsizetype size = data.size();
    // Fewer than 27 remaining bytes cannot hold a page header and end the loop without an error;
    // an empty file therefore yields an empty list.
    while (size - offset >= kPageHeaderBytes) {
        if (data.mid(offset, 4) != "OggS")
            throw InvalidRecordingError("Invalid Ogg recording");
        const int segments = static_cast<quint8>(data[offset + 26]);
        const qsizetype table = offset + kPageHeaderBytes;
        // The lacing table must lie inside the data before it is summed, and the body before it is
        // copied. These two checks keep the reads below within the buffer.
        if (table + segments > size)
            throw InvalidRecordingError("Incomplete Ogg recording");
        qsizetype body_length = 0;
        for (int i = 0; i < segments; ++i)
            body_length += static_cast<quint8>(data[table + i]);
        qsizetype body = table + segments;
        if (body + body_length > size)
            throw InvalidRecordingError("Incomplete Ogg recording");
        for (int i = 0; i < segments; ++i) {
            const int value = static_cast<quint8>(data[table + i]);
            pending.append(data.constData() + body, value);
            body += value;
            if (value < 255) {
                packets.append(pending);
                pending.clear();
            }
        }
        offset = body;
    }

    QList<QByteArray> audio;
    audio.reserve(packets.size());
    for (const QByteArray& p : packets) {
        // Header packets are recognized by their opening bytes, not by their place in the file.
        if (!p.startsWith("OpusHead") && !p.startsWith("OpusTags"))
            audio.append(p);
    }
    return audio;
}

}  // namespace tarvex
