#pragma once
// Ogg Opus recording files: already encoded Opus packets wrapped in Ogg pages
// without decoding them. Free functions, callable from any thread; they share no state.
//
// Layout written: page 0 holds OpusHead alone (flags 2), page 1 OpusTags alone, then
// audio pages of at most 50 packets and 255 lacing values; a packet never spans two
// pages; each packet counts as 960 samples, after a pre-skip of 312; the page with
// the last packet carries the end-of-stream flag.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvex {

inline constexpr int OGG_OPUS_PRE_SKIP = 312;
inline constexpr int OGG_MAX_PACKETS_PER_PAGE = 50;
inline constexpr int OGG_MAX_LACING_VALUES = 255;
inline const QByteArray OGG_OPUS_VENDOR = QByteArrayLiteral("Tarvex Desktop");

// Ogg CRC-32: polynomial 0x04C11DB7, initial value 0, no reflection, no final xor.
quint32 _ogg_crc(const QByteArray& data);

// Writes `packets` as an Ogg Opus file at `path` through a ".part" temporary.
// Throws RecordingFileError (also for a packet of more than 255 lacing values).
void _write_ogg_opus(const QString& path, const QList<QByteArray>& packets);

// The audio packets of an Ogg file in stream order, without the OpusHead/OpusTags
// packets. Checks only the capture patterns and the page lengths: throws
// InvalidRecordingError("Invalid Ogg recording" / "Incomplete Ogg recording"),
// or RecordingFileError when the file cannot be read.
QList<QByteArray> _read_ogg_opus_packets(const QString& path);

}  // namespace tarvex
