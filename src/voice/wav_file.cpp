/*
 * Writes recordings as PCM WAV files and reads them back in chunks. Writing totals the frames
 * first, since the header ahead of them carries their length, then sends header and frames through
 * the part file. Both readers open the file and let read_layout walk the RIFF chunks to the
 * samples; the chunk reader then seeks there and reads up to the last whole frame the header
 * claims. Short reads come back as short arrays, so a malformed file is told by size and a failed
 * one by the device error.
 */
#include "voice/wav_file.h"

#include "session/constants.h"
#include "voice/part_file_writer.h"
#include "voice/recording_errors.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace tarvex {
namespace {

void put_le16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put_le32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

constexpr quint64 kRiffFixedBytes = 36;  // the RIFF chunk size counts everything after its own field

}  // namespace

void _write_pcm_wav(const QString& path, const QList<QByteArray>& frames)
{
    quint64 data_size = 0;
    for (const QByteArray& f : frames)
        data_size += static_cast<quint64>(f.size());
    // A larger file would carry wrapped sizes that every reader misreads.
    if (kRiffFixedBytes + data_size > 0xFFFFFFFFull)
        throw RecordingFileError("PCM recording of " + std::to_string(data_size) +
                                 " bytes is too large for a WAV file");

    constexpr int bits = 16;
    constexpr int block_align = OPUS_CHANNELS * bits / 8;
    QByteArray header;
    header.reserve(WAV_HEADER_BYTES);
    header.append("RIFF", 4);
    // One second of mono 48 kHz audio is 96000 bytes, so 96036 goes here and the file is 96044
    // bytes long.
    put_le32(header, static_cast<quint32>(kRiffFixedBytes + data_size));
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    put_le32(header, 16);
    put_le16(header, 1);  // PCM
    put_le16(header, OPUS_CHANNELS);
    put_le32(header, OPUS_SAMPLE_RATE);
    put_le32(header, OPUS_SAMPLE_RATE * block_align);
    put_le16(header, block_align);
    put_le16(header, bits);
    header.append("data", 4);
    put_le32(header, static_cast<quint32>(data_size));

    write_through_part_file(path, [&](QFile& file) {
        write_all(file, header);
        for (const QByteArray& f : frames)
            write_all(file, f);
    });
}

}  // namespace tarvex

namespace tarvex {
namespace {

constexpr qint64 kChunkHeaderBytes = 8;

[[noreturn]] void invalid_wav()
{
    throw InvalidRecordingError("Invalid WAV recording");
}

void open_for_reading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw RecordingFileError(("Unable to read " + file.fileName() + ": " + file.errorString()).toStdString());
}

// Returns fewer bytes than asked for at the end of the file; a device error throws, a short read
// does not, so callers must check the size.
QByteArray read_exactly(QFile& file, qint64 size)
{
    const QByteArray bytes = file.read(size);
    if (file.error() != QFileDevice::NoError)
        throw RecordingFileError(("Unable to read " + file.fileName() + ": " + file.errorString()).toStdString());
    return bytes;
}

WavLayout read_layout(QFile& file)
{
    const QByteArray riff = read_exactly(file, 12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        invalid_wav();
    // Zero stands for no "fmt " chunk seen yet.
    int frame_bytes = 0;
    qint64 offset = 12;
    for (;;) {
        if (!file.seek(offset))
            invalid_wav();
        const QByteArray header = read_exactly(file, kChunkHeaderBytes);
        if (header.size() < kChunkHeaderBytes)
            invalid_wav();  // no data chunk
        // Widened to 64 bits so that a size above 2 GiB stays positive and the offset moves
        // forward.
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        if (id == "fmt ") {
            const QByteArray fmt = read_exactly(file, 16);
            if (size < 16 || fmt.size() < 16)
                invalid_wav();
            const int channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            const int bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
            // Bits are rounded up to whole bytes: 2 channels of 12 bits give 2 * ((12 + 7) / 8) =
            // 4.
            frame_bytes = channels * ((bits + 7) / 8);
            if (frame_bytes <= 0)
                invalid_wav();
        } else if (id == "data") {
            if (frame_bytes == 0)
                invalid_wav();  // the frame size must be known before the samples
            return {offset + kChunkHeaderBytes, size, frame_bytes};
        }
        // A 5-byte chunk advances by 8 + 5 + 1 = 14. The offset grows by at least 8 a round, so a
        // file without a data chunk ends in a short header above.
        offset += kChunkHeaderBytes + size + (size & 1);  // chunks are padded to even sizes
    }
}

}  // namespace

WavLayout _read_wav_layout(const QString& path)
{
    QFile file(path);
    open_for_reading(file);
    return read_layout(file);
}

QList<QByteArray> _read_pcm_wav_chunks(const QString& path, qsizetype max_chunks, int chunk_frames)
{
    QFile file(path);
    open_for_reading(file);
    const WavLayout layout = read_layout(file);
    if (!file.seek(layout.data_offset))
        invalid_wav();
    const qint64 chunk_bytes = qint64(chunk_frames) * layout.frame_bytes;
    // Drops a partial frame at the end: 2001 bytes of 2-byte frames leave 2000, read as 1920 and
    // 80 with the default chunk size.
    qint64 remaining = layout.frames() * layout.frame_bytes;
    QList<QByteArray> chunks;
    while (remaining > 0 && (max_chunks < 0 || chunks.size() < max_chunks)) {
        const QByteArray chunk = read_exactly(file, std::min(chunk_bytes, remaining));
        if (chunk.isEmpty())
            break;  // the file ends before the length its header claims
        // Counts what was really read, so a short read is followed by another try for the rest.
        remaining -= chunk.size();
        chunks.append(chunk);
    }
    return chunks;
}

}  // namespace tarvex
