#include "voice/voice_receiver.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/wire_senders.h"
#include "voice/voice_log.h"
#include "voice/voice_pcm.h"
#include "voice/voice_trace.h"

#include <QIODevice>
#include <QJsonValue>
#include <QPointer>

namespace tarvex {

namespace {
constexpr int OUTPUT_BUFFER_US = 160000;
// How long a failed speaker open waits before a frame may try again.
constexpr double REOPEN_WAIT_SECONDS = 0.25;

// The callsign without a final "-L" or "-R".
QString base_callsign(const QString& station)
{
    if (station.endsWith(QLatin1String("-L")) || station.endsWith(QLatin1String("-R"))) {
        return station.left(station.size() - 2);
    }
    return station;
}
}  // namespace

std::optional<AcceptedVoice> accept_voice(const QVariantMap& record, const QString& current_channel_id,
                                          const QSet<QString>& locally_muted_stations,
                                          const std::function<bool(const QString&)>& joined)
{
    // Every later stage compares the codec as given here.
    AcceptedVoice voice;
    voice.codec = text_field(record, QStringLiteral("codec"), QStringLiteral("opus")).trimmed().toCaseFolded();
    voice.channel_id = text_field(record, QStringLiteral("channel_id"), current_channel_id);
    voice.station = text_field(record, QStringLiteral("station")).trimmed().toUpper();
    if (locally_muted_stations.contains(base_callsign(voice.station))) {
        return std::nullopt;
    }
    const QVariant packet = record.value(QStringLiteral("packet"));
    if (packet.typeId() != QMetaType::QByteArray || !joined(voice.channel_id)) {
        return std::nullopt;
    }
    voice.packet = packet.toByteArray();
    if (voice.codec == VOICE_CODEC_PCM && voice.packet.size() % 2 != 0) {
        // Samples are two bytes: a stray last byte would shift every later sample.
        voice.packet.chop(1);
    }
    voice.sequence = record.value(QStringLiteral("sequence"));
    return voice;
}

VoiceReceiver::VoiceReceiver(AudioBackend& backend, const Clock& clock, std::shared_ptr<ReceivePlayback> playback,
                             SettingsSource settings)
    : backend_(backend), clock_(clock), playback_(std::move(playback)), settings_(std::move(settings))
{
    jitter_ = new NetworkVoiceJitterBuffer(
        this, [this](const std::optional<VoiceFrame>& frame, int missing_count) { play(frame, missing_count); },
        clock_);
}

VoiceReceiver::~VoiceReceiver()
{
    ReceivePlayback& r = *playback_;
    if (r.network_audio_sink) {
        r.network_audio_sink->stop();
    }
    r.network_audio_output_io = nullptr;
    r.network_audio_sink.reset();
}

bool VoiceReceiver::claim(const QString& channel_id)
{
    ReceivePlayback& r = *playback_;
    const double now = clock_.monotonic();
    // The nanosecond allowance keeps "exactly 0.35 s" from tipping over on rounding.
    const bool holder_fresh = now - r._receive_priority_last_packet <= RECEIVE_CHANNEL_RELEASE_SECONDS + 1e-9;
    if (!r._receive_priority_channel_id.isEmpty() && r._receive_priority_channel_id != channel_id && holder_fresh) {
        return false;
    }
    // A new holder, or the same channel back after a silence, is a new stream: its
    // numbering may start anywhere.
    if (r._receive_priority_channel_id != channel_id || !holder_fresh) {
        stop();
        r._receive_priority_channel_id = channel_id;
        r.network_receive_open_failed = false;
    }
    r._receive_priority_last_packet = now;
    return true;
}

void VoiceReceiver::release_claim(const QString& channel_id)
{
    ReceivePlayback& r = *playback_;
    if (channel_id.isEmpty() || r._receive_priority_channel_id == channel_id) {
        r._receive_priority_channel_id.clear();
        r._receive_priority_last_packet = 0.0;
    }
}

void VoiceReceiver::add(const QVariant& sequence, const QByteArray& packet, const QString& codec,
                        const QString& channel_id)
{
    if (packet.isEmpty()) {
        return;
    }
    jitter_->add(QJsonValue::fromVariant(sequence), packet, codec, channel_id);
}

void VoiceReceiver::take_voice(const QVariantMap& record)
{
    if (voice_trace_on()) {
        voice_trace(VoiceStage::Queued, record.value(QStringLiteral("sequence")).toLongLong());
    }
    const ReceiveSettings settings = settings_();
    const std::optional<AcceptedVoice> voice =
        accept_voice(record, settings.current_channel_id, settings.locally_muted_stations,
                     [&settings](const QString& id) { return !id.isEmpty() && settings.joined_channel_ids.contains(id); });
    if (!voice || !claim(voice->channel_id)) {
        return;
    }
    emit packet_accepted(voice->packet, voice->codec, voice->station, voice->channel_id, voice->sequence);
    add(voice->sequence, voice->packet, voice->codec, voice->channel_id);
}

void VoiceReceiver::play(const std::optional<VoiceFrame>& frame, int missing_count)
{
    ReceivePlayback& r = *playback_;
    if (!frame) {
        if (!r.network_receive_active || !r.network_audio_output_io) {
            return;
        }
        // Only the two faded copies carry received audio; later gaps are silence.
        const bool faded = !r.network_last_pcm_frame.isEmpty() && missing_count <= 2;
        write_pcm(concealed_pcm(missing_count), settings_().current_channel_id, faded);
        return;
    }
    // A failed open resets the jitter buffer (it stops playback), so nothing of the
    // buffer's frame is used after this call.
    if (frame->packet.isEmpty() || !ensure_output(frame->codec)) {
        return;
    }
    QByteArray pcm;
    if (frame->codec == VOICE_CODEC_PCM) {
        // A sample is two bytes: an odd trailing byte would shift every later sample.
        pcm = frame->packet.left(frame->packet.size() & ~qsizetype(1));
    } else {
        QString error;
        pcm = r.network_opus_decoder->decode(frame->packet, &error);
        if (pcm.isEmpty()) {
            qCWarning(voice_log).noquote() << "Network Opus decode failed:" << error;
            return;
        }
    }
    if (pcm.isEmpty()) {
        return;
    }
    r.network_last_pcm_frame = pcm;
    write_pcm(pcm, frame->channel_id);
}

bool VoiceReceiver::ensure_output(const QString& codec)
{
    ReceivePlayback& r = *playback_;
    const bool is_pcm = codec == VOICE_CODEC_PCM;
    if (r.network_receive_active && r.network_audio_output_io && r.network_receive_codec == codec
        && (is_pcm || r.network_opus_decoder)) {
        return true;
    }
    if (!is_pcm && !opus_available()) {
        return false;
    }
    if (clock_.monotonic() < r.reopen_not_before) {
        // As a failed open, without trying: the device failed a moment ago.
        stop();
        return false;
    }
    const ReceiveSettings settings = settings_();
    if (!settings.output || !backend_.supports_format(*settings.output, settings.format)) {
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
        r.network_audio_sink = backend_.create_output(*settings.output, settings.format);
        r.network_audio_sink->set_buffer_size(settings.format.bytesForDuration(OUTPUT_BUFFER_US));
        r.network_audio_sink->set_volume(settings.volume);
        AudioOutput* sink = r.network_audio_sink.get();
        // A speaker or sound server that goes ends the stream: the next frame opens it
        // again. Queued, since the sink reports it from inside its own stop.
        connect(sink, &AudioOutput::state_changed, this,
                [this, sink = QPointer<AudioOutput>(sink)](QAudio::State state) {
                    if (sink && state == QAudio::StoppedState && sink->error() != QAudio::NoError) {
                        output_ended(sink);
                    }
                },
                Qt::QueuedConnection);
        r.network_audio_output_io = sink->start();
        if (!r.network_audio_output_io) {
            error = sink->error_text().isEmpty() ? QStringLiteral("The selected speaker could not be opened.")
                                                 : sink->error_text();
        }
    }
    if (!r.network_audio_output_io) {
        // Once per stream: every later frame of it would fail the same way.
        const bool already_logged = r.network_receive_open_failed;
        stop();
        if (!already_logged) {
            qCWarning(voice_log).noquote() << "Unable to start network receive audio:" << error;
        }
        r.network_receive_open_failed = true;
        r.reopen_not_before = clock_.monotonic() + REOPEN_WAIT_SECONDS;
        return false;
    }
    r.network_receive_open_failed = false;
    r.network_receive_active = true;
    return true;
}

void VoiceReceiver::output_ended(const AudioOutput* sink)
{
    ReceivePlayback& r = *playback_;
    if (sink != r.network_audio_sink.get()) {
        return;
    }
    qCWarning(voice_log).noquote() << "The speaker stream ended:" << sink->error_text()
                                   << "It is opened again with the next frame.";
    // The stream goes on in the jitter buffer; only the sink and its decoder go, so the
    // next frame opens them again (or, while the device is away, drops the frame).
    r.network_audio_output_io = nullptr;
    r.network_audio_sink.reset();
    r.network_opus_decoder.reset();
    r.network_receive_codec.clear();
    r.network_receive_active = false;
    r.queued_bytes.store(0);
}

QByteArray VoiceReceiver::concealed_pcm(int missing_count) const
{
    return tarvex::concealed_pcm(playback_->network_last_pcm_frame, missing_count);
}

void VoiceReceiver::write_pcm(const QByteArray& pcm, const QString& channel_id, bool received_audio)
{
    ReceivePlayback& r = *playback_;
    QIODevice* stream = r.network_audio_output_io;
    if (!stream) {
        return;
    }
    emit speaker_level(pcm_level(pcm));
    // A closed stream (its device went) fails every frame: said once until one goes through.
    if (!stream->isOpen() || stream->write(pcm) < 0) {
        if (!r.write_failure_logged) {
            qCWarning(voice_log) << "Unable to write received voice to audio output.";
            r.write_failure_logged = true;
        }
        return;
    }
    r.write_failure_logged = false;
    if (const AudioOutput* sink = r.network_audio_sink.get()) {
        r.queued_bytes.store(sink->buffer_size() - sink->bytes_free());
    }
    voice_trace(VoiceStage::SpeakerWrite, r.queued_bytes.load());
    emit played(channel_id, pcm.size(), received_audio);
}

void VoiceReceiver::stop()
{
    ReceivePlayback& r = *playback_;
    jitter_->reset();
    r.network_receive_active = false;
    emit speaker_level(0);
    if (r.network_audio_sink) {
        r.network_audio_sink->stop();
    }
    r.network_audio_output_io = nullptr;
    r.network_audio_sink.reset();
    r.network_opus_decoder.reset();
    r.network_receive_codec.clear();
    r.network_last_pcm_frame.clear();
    r.queued_bytes.store(0);
}

void VoiceReceiver::stop_if_active()
{
    if (playback_->network_receive_active) {
        stop();
    }
}

void VoiceReceiver::set_volume(double volume)
{
    if (playback_->network_audio_sink) {
        playback_->network_audio_sink->set_volume(volume);
    }
}

}  // namespace tarvex
