#pragma once
// Sample arithmetic shared by the transmit, receive and loopback paths. PCM is the
// voice format: signed 16-bit little-endian mono at 48000 Hz.

#include <QByteArray>
#include <QByteArrayView>

namespace tarvex {

// Captured bytes waiting to be cut into 20 ms frames of OPUS_PCM_FRAME_BYTES. Bytes
// short of a whole frame stay until more arrive.
class PcmFrameBuffer {
public:
    void append(QByteArrayView chunk) { bytes_.append(chunk.data(), chunk.size()); }
    bool has_frame() const;
    // The first whole frame, left in place (a frame that could not be sent stays).
    // Meant for while has_frame(); otherwise whatever is buffered.
    QByteArrayView front() const;
    void pop_front();
    // The first whole frame, removed. Meant for while has_frame().
    QByteArray take_front();
    qsizetype size() const { return bytes_.size(); }
    const QByteArray& bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }

private:
    QByteArray bytes_;
};

// 0..100 for a slider or strength value.
int clamp_percent(int value);
// The device volume for a strength or volume percentage: clamped, then / 100.
double percent_to_volume(int percent);

// The largest absolute sample of the even-length prefix (32768 for -32768); 0 when empty.
int pcm_peak(QByteArrayView pcm);
// Meter level 0..100: peak / 32768 x 100, halves to even.
int pcm_level(QByteArrayView pcm);

// Replacement audio for the missing_count-th frame in a row without a packet: a copy
// of the last decoded frame faded to zero across the frame, at 0.72 for the first and
// 0.32 for the second, both from last_frame itself; silence (one frame of zeros)
// after that or when there is no last frame.
QByteArray concealed_pcm(QByteArrayView last_frame, int missing_count);

}  // namespace tarvex
