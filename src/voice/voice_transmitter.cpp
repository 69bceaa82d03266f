/*
 * Turns captured or handed-in PCM into numbered voice packets and sends them over a link.
 * start_stream() and open_capture() prepare the encoder and microphone, begin() puts the stream on
 * air, end() takes it off with the capture still open, and close_capture() finishes. Microphone
 * data arrives through read_capture(), which passes it to take_pcm(); there it is buffered, cut
 * into frames, encoded and sent. The stream and on-air flags decide whether audio is used or
 * dropped, and the buffers, codec and sequence live in the shared TransmitPath.
 */
#include "voice/voice_transmitter.h"

#include "session/wire_senders.h"
#include "voice/voice_log.h"
#include "voice/voice_trace.h"

#include <QIODevice>

namespace tarvex {

VoiceTransmitter::VoiceTransmitter(AudioBackend& backend, TransmitPath& path, Gate gate, LinkSource link,
                                   Recorder recorder)
    : backend_(backend),
      path_(path),
      gate_(std::move(gate)),
      link_source_(std::move(link)),
      recorder_(std::move(recorder))
{
}

VoiceTransmitter::~VoiceTransmitter()
{
    // The source belongs to path_, held by reference, so it would go on capturing if it were not
    // closed here.
    close_capture();
}

void VoiceTransmitter::open_encoder()
{
    TransmitPath& t = path_;
    t.network_opus_encoder.reset();
    // PCM is set first, so a missing library or a failed create leaves a codec that works without
    // an encoder.
    t.network_voice_codec = VOICE_CODEC_PCM;
    if (opus_available()) {
        QString error;
        t.network_opus_encoder = OpusFrameEncoder::create(&error);
        if (t.network_opus_encoder) {
            t.network_voice_codec = VOICE_CODEC_OPUS;
        } else {
            qCWarning(voice_log).noquote() << "Network Opus unavailable, using PCM fallback:" << error;
        }
    }
}

void VoiceTransmitter::start_stream(const VoiceLink& link)
{
    open_encoder();
    path_.network_pcm_buffer.clear();
    path_.network_voice_sequence = 0;
    link_ = link;
    on_air_ = false;
    streaming_ = true;
}

bool VoiceTransmitter::open_capture(const AudioDevice& device, const QAudioFormat& format, double volume,
                                    int buffer_us, QString* error)
{
    TransmitPath& t = path_;
    t.network_audio_source = backend_.create_capture(device, format);
    AudioCapture* source = t.network_audio_source.get();
    connect(source, &AudioCapture::state_changed, this, &VoiceTransmitter::capture_state_changed);
    source->set_volume(volume);
    source->set_buffer_size(format.bytesForDuration(buffer_us));
    QIODevice* stream = source->start();
    if (!stream) {
        if (error) {
            *error = source->error_text();
        }
        // network_audio_input_io is still null here, which is how capture_state_changed() tells a
        // failed start from a lost capture.
        return false;
    }
    t.network_audio_input_io = stream;
    connect(stream, &QIODevice::readyRead, this, &VoiceTransmitter::read_capture);
    return true;
}

void VoiceTransmitter::close_capture()
{
    TransmitPath& t = path_;
    streaming_ = false;
    on_air_ = false;
    if (t.network_audio_input_io) {
        disconnect(t.network_audio_input_io, nullptr, this, nullptr);
    }
    if (t.network_audio_source) {
        // Disconnected before stop(), so that closing on purpose cannot come back as a state
        // change.
        disconnect(t.network_audio_source.get(), nullptr, this, nullptr);
        t.network_audio_source->stop();
    }
    t.network_audio_input_io = nullptr;
    t.network_audio_source.reset();
}

void VoiceTransmitter::set_volume(double volume)
{
    if (path_.network_audio_source) {
        path_.network_audio_source->set_volume(volume);
    }
}

void VoiceTransmitter::begin(const VoiceLink& link)
{
    TransmitPath& t = path_;
    // Captured before the grant: part of no transmission.
    if (t.network_audio_input_io) {
        t.network_audio_input_io->readAll();
    }
    t.network_pcm_buffer.clear();
    t.network_voice_sequence = 0;
    // Each transmission starts with a fresh encoder, Opus again after a fallback.
    if (!t.network_opus_encoder && t.network_voice_codec == VOICE_CODEC_OPUS) {
        // end() leaves no encoder but names Opus, and that pair leads here. After start_stream()
        // either an encoder exists or the codec is PCM, so the first over keeps what was opened.
        open_encoder();
    }
    link_ = link;
    on_air_ = true;
    refused_ = false;
}

void VoiceTransmitter::end()
{
    TransmitPath& t = path_;
    on_air_ = false;
    t.network_opus_encoder.reset();
    // Undoes a PCM fallback, so the next begin() tries Opus again.
    t.network_voice_codec = VOICE_CODEC_OPUS;
    t.network_pcm_buffer.clear();
    t.network_voice_sequence = 0;
}

void VoiceTransmitter::read_capture()
{
    // Asked before the stream pointer is read, since the gate may end the floor and change that
    // state.
    const bool may_send = !gate_ || gate_();
    QIODevice* stream = path_.network_audio_input_io;
    if (!streaming_ || !stream) {
        return;
    }
    // Read in any case: before the grant (and while waiting again after an override)
    // the audio is dropped, so that the grant's first packet is fresh.
    QByteArray bytes = stream->readAll();
    if (bytes.isEmpty() && stream->bytesAvailable() > 0) {
        bytes = stream->read(stream->bytesAvailable());
    }
    voice_trace(VoiceStage::CaptureRead, bytes.size());
    if (bytes.isEmpty() || !may_send) {
        return;
    }
    take_pcm(bytes);
}

void VoiceTransmitter::take_pcm(const QByteArray& pcm)
{
    TransmitPath& t = path_;
    if (!streaming_ || !on_air_ || pcm.isEmpty()) {
        return;
    }
    if (!path_.may_send.load()) {
        if (!refused_) {
            refused_ = true;
            emit send_refused();
        }
        return;
    }
    emit chunk_sent(pcm_level(pcm));
    // The window's check may have ended the over meanwhile.
    if (!on_air_) {
        return;
    }
    const VoiceLink link = link_source_ ? link_source_() : link_;
    t.network_pcm_buffer.append(pcm);
    // A 20 ms frame is 48000 x 0.02 x 2 = 1920 bytes: 5000 buffered bytes give two frames and
    // leave 1160 for the next chunk.
    while (t.network_pcm_buffer.has_frame()) {
        // A view into the buffer, valid only until pop_front(); whatever outlives that must be
        // copied into packet.
        const QByteArrayView frame = t.network_pcm_buffer.front();
        QByteArray packet;
        if (t.network_opus_encoder && t.network_voice_codec == VOICE_CODEC_OPUS) {
            QString error;
            packet = t.network_opus_encoder->encode(frame, &error);
            if (packet.isEmpty()) {
                qCWarning(voice_log).noquote() << "Network Opus encode failed, switching to PCM:" << error;
                t.network_opus_encoder.reset();
                // The frame that failed goes out raw below, as do the later ones of this over.
                t.network_voice_codec = VOICE_CODEC_PCM;
            }
        }
        if (packet.isEmpty()) {
            packet = frame.toByteArray();
        }
        ++t.network_voice_sequence;
        if (!link.send_voice_packet(packet, t.network_voice_sequence, t.network_voice_codec)) {
            // The frame stays for the next chunk; its number is not used again.
            break;
        }
        // Neither begin() nor end() resets this, so it shows the previous over's last number until
        // a new packet is sent.
        last_sent_ = t.network_voice_sequence;
        voice_trace(VoiceStage::Sent, t.network_voice_sequence);
        t.network_pcm_buffer.pop_front();
        if (recorder_) {
            recorder_(packet, t.network_voice_codec);
        }
    }
}

void VoiceTransmitter::capture_state_changed(QAudio::State state)
{
    // Only a capture that had started counts: a start that fails is reported by open_capture.
    AudioCapture* source = path_.network_audio_source.get();
    if (state != QAudio::StoppedState || !source || source->error() == QAudio::NoError || !streaming_
        || !path_.network_audio_input_io) {
        return;
    }
    emit capture_lost();
}

}  // namespace tarvex
