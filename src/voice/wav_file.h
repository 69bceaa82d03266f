#pragma once
// WAV recording files: raw PCM frames (48 kHz, mono, signed 16-bit little-endian)
// behind the canonical 44-byte RIFF header, written unchanged.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvex {

inline constexpr int WAV_HEADER_BYTES = 44;

// Writes `frames` joined in order as a WAV file at `path` through a ".part"
// temporary. Throws RecordingFileError, also when the data would not fit the
// 32-bit sizes of the header (nothing is written then).
void _write_pcm_wav(const QString& path, const QList<QByteArray>& frames);

}  // namespace tarvex
