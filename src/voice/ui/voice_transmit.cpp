// The voice transmit path: microphone capture from the press until the release, 20 ms
// framing, Opus (or raw "pcm") packets numbered per transmission, sent and recorded
// while the floor is granted.
//
// A capture takes a while to deliver its first audio (the device starts, its first
// block fills). Opened at the grant, that time was cut from the start of every over, the
// user already seeing "TRANSMITTING": so it opens with the request, drops what it takes
// until the grant, and goes on while the request waits in the queue.

#include "session/constants.h"
#include "voice/voice_log.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QIODevice>
#include <QStatusBar>
#include <QTimer>

namespace tarvex {

namespace {
// Qt's PulseAudio capture delivers its audio in blocks of the buffer's length, read on
// a timer of the same period: with 100 ms a grant waited up to two blocks for its first
// packet and each over started about 100 ms late. One frame keeps that wait near 20 ms.
constexpr int CAPTURE_BUFFER_US = 20000;
const QString CODEC_OPUS = QStringLiteral("opus");
const QString CODEC_PCM = QStringLiteral("pcm");
}  // namespace

QAudioFormat TarvexWindow::_selected_network_audio_format() const
{
    return voice_audio_format();
}

void TarvexWindow::_start_network_transmit_audio()
{
    TransmitState& t = tx;
    if (t.network_transmit_active) {
        return;
    }
    // A box opened while the floor is held would swallow the button's release and keep
    // the channel blocked for everyone, so the floor is given back first.
    const auto fail = [this](const QString& text, bool critical) {
        _stop_network_transmit_audio();
        if (ptt.is_transmitting || ptt.ptt_request_active) {
            _ptt_released();
        }
        if (critical) {
            _play_runtime_notification(QStringLiteral("error"));
            prompts->critical(this, APP_NAME, QStringLiteral("Unable to start network microphone audio:\n\n") + text);
        } else {
            prompts->warning(this, APP_NAME, text);
        }
    };
    const std::optional<AudioDevice> device = _selected_input_device();
    if (!device) {
        fail(QStringLiteral("Select a valid microphone on the Audio page."), false);
        return;
    }
    const QAudioFormat format = _selected_network_audio_format();
    if (!audio_backend->supports_format(*device, format)) {
        fail(QStringLiteral("The selected microphone does not support 48,000 Hz mono signed 16-bit PCM."), false);
        return;
    }

    _open_network_voice_encoder();
    t.network_pcm_buffer.clear();
    t.network_voice_sequence = 0;

    if (_vox_stream()) {
        // The VOX capture supplies the frames; a second source would fight over the device.
        t.network_transmit_active = true;
        return;
    }

    t.network_audio_source = audio_backend->create_capture(*device, format);
    AudioCapture* source = t.network_audio_source.get();
    connect(source, &AudioCapture::state_changed, this, &TarvexWindow::_network_audio_source_state_changed);
    source->set_volume(percent_to_volume(_microphone_input_strength()));
    source->set_buffer_size(format.bytesForDuration(CAPTURE_BUFFER_US));
    QIODevice* stream = source->start();
    if (!stream) {
        fail(QStringLiteral("Qt could not open the selected microphone."), true);
        return;
    }
    t.network_audio_input_io = stream;
    connect(stream, &QIODevice::readyRead, this, &TarvexWindow::_process_network_transmit_audio);
    t.network_transmit_active = true;
}

void TarvexWindow::_open_network_voice_encoder()
{
    TransmitState& t = tx;
    t.network_opus_encoder.reset();
    t.network_voice_codec = CODEC_PCM;
    if (opus_available()) {
        QString error;
        t.network_opus_encoder = OpusFrameEncoder::create(&error);
        if (t.network_opus_encoder) {
            t.network_voice_codec = CODEC_OPUS;
        } else {
            qCWarning(voice_log).noquote() << "Network Opus unavailable, using PCM fallback:" << error;
        }
    }
}

void TarvexWindow::_begin_network_transmission()
{
    TransmitState& t = tx;
    if (!t.network_transmit_active) {
        _start_network_transmit_audio();
        return;
    }
    // Captured before the grant: part of no transmission.
    if (t.network_audio_input_io) {
        t.network_audio_input_io->readAll();
    }
    t.network_pcm_buffer.clear();
    t.network_voice_sequence = 0;
    // Each transmission starts with a fresh encoder, Opus again after a fallback.
    if (!t.network_opus_encoder && t.network_voice_codec == CODEC_OPUS) {
        _open_network_voice_encoder();
    }
}

void TarvexWindow::_end_network_transmission()
{
    TransmitState& t = tx;
    _set_channel_activity_state(QStringLiteral("IDLE"));
    t.network_opus_encoder.reset();
    t.network_voice_codec = CODEC_OPUS;
    t.network_pcm_buffer.clear();
    t.network_voice_sequence = 0;
    if (audio_ui.audio_mic_meter && !audio_test.audio_test_running) {
        _set_live_mic_level(0);
    }
}

void TarvexWindow::_reopen_network_transmit_audio()
{
    // Listeners drop packets numbered below what they expect, so a restart at 1 in the
    // middle of a transmission would silence the rest of it.
    const qint64 sequence = tx.network_voice_sequence;
    _stop_network_transmit_audio();
    if (!ptt.is_transmitting && !ptt.ptt_request_active) {
        return;
    }
    _start_network_transmit_audio();
    if (tx.network_transmit_active) {
        tx.network_voice_sequence = sequence;
    }
}

void TarvexWindow::_stop_network_transmit_audio()
{
    TransmitState& t = tx;
    t.network_transmit_active = false;
    _end_network_transmission();
    if (t.network_audio_input_io) {
        disconnect(t.network_audio_input_io, nullptr, this, nullptr);
    }
    if (t.network_audio_source) {
        disconnect(t.network_audio_source.get(), nullptr, this, nullptr);
        t.network_audio_source->stop();
    }
    t.network_audio_input_io = nullptr;
    t.network_audio_source.reset();
}

void TarvexWindow::_process_network_transmit_audio()
{
    const bool may_transmit = _can_transmit_current_channel();
    if (!may_transmit && ptt.is_transmitting) {
        _ptt_released();
        return;
    }
    QIODevice* stream = tx.network_audio_input_io;
    if (!tx.network_transmit_active || !stream) {
        return;
    }
    // Read in any case: before the grant (and while waiting again after an override)
    // the audio is dropped, so that the grant's first packet is fresh.
    QByteArray bytes = stream->readAll();
    if (bytes.isEmpty() && stream->bytesAvailable() > 0) {
        bytes = stream->read(stream->bytesAvailable());
    }
    if (bytes.isEmpty() || !may_transmit || !ptt.is_transmitting) {
        return;
    }
    _send_network_pcm_data(bytes);
}

void TarvexWindow::_send_network_pcm_data(const QByteArray& pcm)
{
    TransmitState& t = tx;
    if (!t.network_transmit_active || !ptt.is_transmitting || pcm.isEmpty()) {
        return;
    }
    _set_live_mic_level(pcm_level(pcm));
    t.network_pcm_buffer.append(pcm);
    while (t.network_pcm_buffer.has_frame()) {
        const QByteArrayView frame = t.network_pcm_buffer.front();
        QByteArray packet;
        if (t.network_opus_encoder && t.network_voice_codec == CODEC_OPUS) {
            QString error;
            packet = t.network_opus_encoder->encode(frame, &error);
            if (packet.isEmpty()) {
                qCWarning(voice_log).noquote() << "Network Opus encode failed, switching to PCM:" << error;
                t.network_opus_encoder.reset();
                t.network_voice_codec = CODEC_PCM;
            }
        }
        if (packet.isEmpty()) {
            packet = frame.toByteArray();
        }
        ++t.network_voice_sequence;
        if (!client->send_voice_packet(packet, t.network_voice_sequence, t.network_voice_codec)) {
            // The frame stays for the next chunk; its number is not used again.
            break;
        }
        t.network_pcm_buffer.pop_front();
        if (_recording_enabled()) {
            recording_store->packet(packet, t.network_voice_codec);
        }
    }
}

void TarvexWindow::_network_audio_source_state_changed(QAudio::State state)
{
    AudioCapture* source = tx.network_audio_source.get();
    if (state != QAudio::StoppedState || !source || source->error() == QAudio::NoError
        || !tx.network_transmit_active) {
        return;
    }
    QTimer::singleShot(0, this, &TarvexWindow::_recover_invalidated_network_input);
}

void TarvexWindow::_recover_invalidated_network_input()
{
    if (!tx.network_transmit_active) {
        return;
    }
    qCWarning(voice_log) << "Network microphone was invalidated; releasing PTT";
    _play_runtime_notification(QStringLiteral("error"));
    _ptt_released();
    _refresh_audio_devices();
    statusBar()->showMessage(QStringLiteral("Microphone was disconnected or changed. PTT was released safely."), 10000);
}

}  // namespace tarvex
