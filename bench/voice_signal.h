#pragma once
// The signal every voice benchmark encodes: one second of a voice-like sound (two tones
// and a little noise) as 50 frames of 20 ms, 48 kHz mono, signed 16-bit little endian.

#include "session/constants.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <numbers>

inline QList<QByteArray> voice_frames()
{
    QList<QByteArray> frames;
    std::uint32_t noise = 12345;
    for (int f = 0; f < 50; ++f) {
        QByteArray pcm(tarvex::OPUS_PCM_FRAME_BYTES, Qt::Uninitialized);
        for (int i = 0; i < tarvex::OPUS_FRAME_SAMPLES; ++i) {
            const double t = (f * tarvex::OPUS_FRAME_SAMPLES + i) / 48000.0;
            noise = noise * 1664525u + 1013904223u;
            const double value = 7000.0 * std::sin(2 * std::numbers::pi * 220.0 * t)
                + 3000.0 * std::sin(2 * std::numbers::pi * 1330.0 * t) + double(int(noise >> 20) - 2048);
            qToLittleEndian<qint16>(static_cast<qint16>(value), pcm.data() + 2 * i);
        }
        frames.append(pcm);
    }
    return frames;
}
