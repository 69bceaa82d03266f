/*
 * Builds the voice PCM format from the session's Opus constants and turns raw device ids into
 * text.
 */
#include "voice/audio_backend.h"

#include "session/constants.h"

namespace tarvex {

QAudioFormat voice_audio_format()
{
    QAudioFormat format;
    format.setSampleRate(OPUS_SAMPLE_RATE);
    format.setChannelCount(OPUS_CHANNELS);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QString AudioDevice::id_text() const
{
    if (is_null()) {
        return QString();
    }
    // Hex keeps arbitrary id bytes intact as ASCII.
    return QString::fromLatin1(id.toHex());
}

}  // namespace tarvex
