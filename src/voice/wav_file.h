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

inline constexpr int WAV_CHUNK_FRAMES = 960;

// Where the samples of a WAV file are: from the RIFF/WAVE header, its "fmt " chunk
// (only the frame size is taken from it) and the length that its "data" chunk claims.
struct WavLayout {
    qint64 data_offset = 0;
    qint64 data_bytes = 0;  // as the header says; the file may hold less
    int frame_bytes = 0;    // channels x bytes per sample

    qint64 frames() const { return frame_bytes > 0 ? data_bytes / frame_bytes : 0; }
};

// Reads only the headers. Throws InvalidRecordingError("Invalid WAV recording") for
// a file that is not RIFF/WAVE or has no usable "fmt " chunk before its "data"
// chunk, RecordingFileError when it cannot be read.
WavLayout _read_wav_layout(const QString& path);

// The data chunk's frames in chunks of `chunk_frames` frames (the last one may be
// shorter), at most `max_chunks` of them (negative: all), up to the end of the data
// or of the file. Throws as _read_wav_layout.
QList<QByteArray> _read_pcm_wav_chunks(const QString& path, qsizetype max_chunks = -1,
                                       int chunk_frames = WAV_CHUNK_FRAMES);

}  // namespace tarvex
