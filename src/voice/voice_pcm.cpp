/*
 * Cuts buffered PCM into Opus-sized frames, converts percentages to volumes, measures levels and
 * fills in for lost frames. Samples are signed 16-bit little-endian throughout, and an odd last
 * byte is ignored. The level is built on the peak, and volumes on the clamped percentage.
 */
#include "voice/voice_pcm.h"

#include "session/constants.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvex {

bool PcmFrameBuffer::has_frame() const
{
    return bytes_.size() >= OPUS_PCM_FRAME_BYTES;
}

// The view points into the buffer, so use it before the buffer changes; it is short when less than
// a frame is held.
QByteArrayView PcmFrameBuffer::front() const
{
    return QByteArrayView(bytes_.constData(), std::min<qsizetype>(OPUS_PCM_FRAME_BYTES, bytes_.size()));
}

void PcmFrameBuffer::pop_front()
{
    bytes_.remove(0, std::min<qsizetype>(OPUS_PCM_FRAME_BYTES, bytes_.size()));
}

QByteArray PcmFrameBuffer::take_front()
{
    QByteArray frame = bytes_.left(OPUS_PCM_FRAME_BYTES);
    pop_front();
    return frame;
}

int clamp_percent(int value)
{
    return std::clamp(value, 0, 100);
}

double percent_to_volume(int percent)
{
    return clamp_percent(percent) / 100.0;
}

int pcm_peak(QByteArrayView pcm)
{
    const qsizetype samples = pcm.size() / 2;
    const char* data = pcm.data();
    int peak = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        // Widened to int first, since 32768, the magnitude of -32768, does not fit in 16 bits.
        const int value = std::abs(static_cast<int>(qFromLittleEndian<qint16>(data + 2 * i)));
        peak = std::max(peak, value);
    }
    return peak;
}

int pcm_level(QByteArrayView pcm)
{
    const double level = std::nearbyint(pcm_peak(pcm) / 32768.0 * 100.0);
    return std::clamp(static_cast<int>(level), 0, 100);
}

// The first missing frame repeats the last one at 0.72 gain, the second at 0.32, and later ones
// are silence.
QByteArray concealed_pcm(QByteArrayView last_frame, int missing_count)
{
    if (last_frame.isEmpty() || missing_count > 2) {
        return QByteArray(OPUS_PCM_FRAME_BYTES, '\0');
    }
    const double gain = missing_count <= 1 ? 0.72 : 0.32;
    const qsizetype count = last_frame.size() / 2;
    const double span = static_cast<double>(std::max<qsizetype>(count, 1));
    QByteArray out(count * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        const double sample = qFromLittleEndian<qint16>(last_frame.data() + 2 * i);
        // Fades linearly towards zero: a sample of 10000 halfway through the first missing frame
        // becomes 3600.
        const double faded = std::nearbyint(sample * gain * (1.0 - static_cast<double>(i) / span));
        qToLittleEndian<qint16>(static_cast<qint16>(std::clamp(faded, -32768.0, 32767.0)), out.data() + 2 * i);
    }
    return out;
}

}  // namespace tarvex
