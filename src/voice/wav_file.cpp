#include "voice/wav_file.h"

#include "session/constants.h"
#include "voice/part_file_writer.h"
#include "voice/recording_errors.h"

#include <QtEndian>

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
