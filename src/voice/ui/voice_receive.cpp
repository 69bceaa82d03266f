// The voice receive path: the speaker claim, the jitter buffer's paced frames decoded
// or concealed, written to the speaker and metered, and the VOX hold during playback.

#include "gateway/ui/gateway_page.h"
#include "session/constants.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QIODevice>
#include <QJsonValue>
#include <QSlider>
#include <algorithm>

namespace tarvex {

namespace {
constexpr int OUTPUT_BUFFER_US = 160000;
constexpr int DEFAULT_ANTI_TRIP_MS = 800;
constexpr double MIN_QUEUED_SECONDS = 0.02;
const QString CODEC_PCM = QStringLiteral("pcm");
}  // namespace

bool TarvexWindow::_claim_receive_channel(const QString& channel_id)
{
    ReceiveState& r = rx;
    const double now = clock->monotonic();
    // The nanosecond allowance keeps "exactly 0.35 s" from tipping over on rounding.
    const bool holder_fresh = now - r._receive_priority_last_packet <= RECEIVE_CHANNEL_RELEASE_SECONDS + 1e-9;
    if (!r._receive_priority_channel_id.isEmpty() && r._receive_priority_channel_id != channel_id && holder_fresh) {
        return false;
    }
    // A new holder, or the same channel back after a silence, is a new stream: its
    // numbering may start anywhere.
    if (r._receive_priority_channel_id != channel_id || !holder_fresh) {
        _stop_network_receive_audio();
        r._receive_priority_channel_id = channel_id;
        r.network_receive_open_failed = false;
    }
    r._receive_priority_last_packet = now;
    return true;
}

void TarvexWindow::_play_network_voice_packet(const QByteArray& packet, const QString& codec,
                                              const QString& channel_id, const QVariant& sequence)
{
    if (packet.isEmpty()) {
        return;
    }
    network_jitter->add(QJsonValue::fromVariant(sequence), packet, codec,
                        channel_id.isEmpty() ? server.current_channel_id : channel_id);
}

void TarvexWindow::_play_buffered_network_voice(const std::optional<VoiceFrame>& frame, int missing_count)
{
    if (!frame) {
        if (!rx.network_receive_active || !rx.network_audio_output_io) {
            return;
        }
        // Only the two faded copies carry received audio; later gaps are silence.
        const bool faded = !rx.network_last_pcm_frame.isEmpty() && missing_count <= 2;
        _write_network_pcm(_concealed_network_pcm(missing_count), server.current_channel_id, faded);
        return;
    }
    // A failed open resets the jitter buffer (it stops playback), so nothing of the
    // buffer's frame is used after this call.
    if (frame->packet.isEmpty() || !_ensure_network_receive_audio(frame->codec)) {
        return;
    }
    QByteArray pcm;
    if (frame->codec == CODEC_PCM) {
        // A sample is two bytes: an odd trailing byte would shift every later sample.
        pcm = frame->packet.left(frame->packet.size() & ~qsizetype(1));
    } else {
        QString error;
        pcm = rx.network_opus_decoder->decode(frame->packet, &error);
        if (pcm.isEmpty()) {
            qCWarning(logger).noquote() << "Network Opus decode failed:" << error;
            return;
        }
    }
    if (pcm.isEmpty()) {
        return;
    }
    rx.network_last_pcm_frame = pcm;
    _write_network_pcm(pcm, frame->channel_id);
}

bool TarvexWindow::_ensure_network_receive_audio(const QString& codec)
{
    ReceiveState& r = rx;
    const bool is_pcm = codec == CODEC_PCM;
    if (r.network_receive_active && r.network_audio_output_io && r.network_receive_codec == codec
        && (is_pcm || r.network_opus_decoder)) {
        return true;
    }
    if (!is_pcm && !opus_available()) {
        return false;
    }
    const std::optional<AudioDevice> device = _selected_output_device();
    const QAudioFormat format = _selected_network_audio_format();
    if (!device || !audio_backend->supports_format(*device, format)) {
        return false;
    }
    // A stream that changes codec reopens the output. Only the sink and decoder go:
    // the jitter buffer is in the middle of handing over a frame.
    if (r.network_audio_sink) {
        r.network_audio_sink->stop();
    }
    r.network_audio_output_io = nullptr;
    r.network_audio_sink.reset();
    r.network_opus_decoder.reset();
    r.network_receive_active = false;
    r.network_receive_codec = codec;

    QString error;
    if (!is_pcm) {
        r.network_opus_decoder = OpusFrameDecoder::create(&error);
    }
    if (is_pcm || r.network_opus_decoder) {
        r.network_audio_sink = audio_backend->create_output(*device, format);
        r.network_audio_sink->set_buffer_size(format.bytesForDuration(OUTPUT_BUFFER_US));
        const int volume = audio_ui.volume_slider ? audio_ui.volume_slider->value() : 70;
        r.network_audio_sink->set_volume(percent_to_volume(volume));
        r.network_audio_output_io = r.network_audio_sink->start();
        if (!r.network_audio_output_io) {
            error = QStringLiteral("Qt could not open the selected speaker.");
        }
    }
    if (!r.network_audio_output_io) {
        // Once per stream: every later frame of it would fail the same way.
        const bool already_logged = r.network_receive_open_failed;
        _stop_network_receive_audio();
        if (!already_logged) {
            qCWarning(logger).noquote() << "Unable to start network receive audio:" << error;
        }
        r.network_receive_open_failed = true;
        return false;
    }
    r.network_receive_open_failed = false;
    r.network_receive_active = true;
    return true;
}

QByteArray TarvexWindow::_concealed_network_pcm(int missing_count) const
{
    return concealed_pcm(rx.network_last_pcm_frame, missing_count);
}

void TarvexWindow::_write_network_pcm(const QByteArray& pcm, const QString& channel_id, bool received_audio)
{
    QIODevice* stream = rx.network_audio_output_io;
    if (!stream) {
        return;
    }
    _set_live_speaker_level(pcm_level(pcm));
    if (stream->write(pcm) < 0) {
        qCWarning(logger) << "Unable to write received voice to audio output.";
        return;
    }
    if (!received_audio) {
        return;
    }
    _suppress_vox_for_network_playback(pcm.size());
    channels._channel_activity_rx_last_packet = clock->monotonic();
    if (channels._channel_activity_state != QLatin1String("TX")) {
        _set_channel_activity_state(QStringLiteral("RX"), channel_id);
    }
}

void TarvexWindow::_suppress_vox_for_network_playback(qsizetype frame_bytes)
{
    qsizetype queued = std::max<qsizetype>(0, frame_bytes);
    if (const AudioOutput* sink = rx.network_audio_sink.get()) {
        queued = std::max(queued, sink->buffer_size() - sink->bytes_free());
    }
    const double queued_seconds =
        std::max(MIN_QUEUED_SECONDS, _selected_network_audio_format().durationForBytes(queued) / 1e6);
    int anti_trip_ms = DEFAULT_ANTI_TRIP_MS;
    if (const QComboBox* combo = gateway_ui.gateway_vox_anti_trip) {
        const QVariant data = combo->currentData();
        if (data.isValid() && !data.isNull()) {
            anti_trip_ms = data.toInt();
        }
    }
    const double until = clock->monotonic() + queued_seconds + anti_trip_ms / 1000.0;
    gateway_state._vox_rx_suppressed_until = std::max(gateway_state._vox_rx_suppressed_until, until);
    gateway_state.vox_attack_started.reset();
}

void TarvexWindow::_stop_network_receive_audio()
{
    ReceiveState& r = rx;
    network_jitter->reset();
    r.network_receive_active = false;
    _set_live_speaker_level(0);
    if (r.network_audio_sink) {
        r.network_audio_sink->stop();
    }
    r.network_audio_output_io = nullptr;
    r.network_audio_sink.reset();
    r.network_opus_decoder.reset();
    r.network_receive_codec.clear();
    r.network_last_pcm_frame.clear();
}

}  // namespace tarvex
