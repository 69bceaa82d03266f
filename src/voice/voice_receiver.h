#pragma once
// The voice receive path: the speaker claim, the jitter buffer's paced frames decoded
// or concealed and written to the speaker. In the program it lives on a thread of its
// own ("TarvexReceive"), fed voice packets straight from the wire client's thread, so a
// busy window never starves the speaker; the meter, the channel activity and the VOX
// hold reach the window through queued signals. Tests that tick the jitter buffer by
// hand keep it on the UI thread, where the same signals arrive directly.

#include "session/clock.h"
#include "voice/audio_backend.h"
#include "voice/jitter_buffer.h"
#include "voice/opus_codec.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QIODevice;

namespace tarvex {

// What the receive path plays through and the stream it plays; its thread's alone
// (the window reads it only where the path runs on the UI thread).
struct ReceivePlayback {
    std::unique_ptr<AudioOutput> network_audio_sink;
    QIODevice* network_audio_output_io = nullptr;  // owned by the sink
    std::unique_ptr<OpusFrameDecoder> network_opus_decoder;
    QString network_receive_codec;  // empty: no output open
    QByteArray network_last_pcm_frame;
    bool network_receive_active = false;
    bool network_receive_open_failed = false;  // the failure of this stream is logged already
    // A failed open is not tried again before this monotonic time: with the sound server
    // gone every frame would start (and fail) a connection of its own.
    double reopen_not_before = 0.0;
    bool write_failure_logged = false;  // since the last write that went through
    QString _receive_priority_channel_id;
    double _receive_priority_last_packet = 0.0;
    // Bytes the speaker still held after the last write (read by the VOX hold).
    std::atomic<qsizetype> queued_bytes{0};
};

// What the window chose, as the receive path needs it when it opens a speaker or takes a
// packet: published by the UI thread, read by the receive thread.
struct ReceiveSettings {
    std::optional<AudioDevice> output;  // nullopt: no usable speaker
    QAudioFormat format;
    double volume = 0.7;
    // The packet filter of the receive thread.
    QSet<QString> joined_channel_ids;
    QString current_channel_id;
    QSet<QString> locally_muted_stations;  // upper-case base callsigns
};

// One voice event's packet after the filter: what the jitter buffer and the recorder take.
struct AcceptedVoice {
    QByteArray packet;
    QString codec;  // trimmed, case-folded
    QString station;
    QString channel_id;
    QVariant sequence;
};

// The filter of a translated voice event: a muted station, a packet that is not bytes
// or a channel not joined give nothing. A PCM packet loses a stray last byte.
std::optional<AcceptedVoice> accept_voice(const QVariantMap& record, const QString& current_channel_id,
                                          const QSet<QString>& locally_muted_stations,
                                          const std::function<bool(const QString&)>& joined);

class VoiceReceiver : public QObject {
    Q_OBJECT
public:
    using SettingsSource = std::function<ReceiveSettings()>;

    VoiceReceiver(AudioBackend& backend, const Clock& clock, std::shared_ptr<ReceivePlayback> playback,
                  SettingsSource settings);
    ~VoiceReceiver() override;

    NetworkVoiceJitterBuffer* jitter() const { return jitter_; }
    const std::shared_ptr<ReceivePlayback>& playback() const { return playback_; }

    // On the receiver's thread. The claim: the channel that holds the speaker keeps it
    // until 0.35 s after its last packet; a new holder is a new stream.
    bool claim(const QString& channel_id);
    // Ends the claim of that channel (its stream ended); an empty id ends any.
    void release_claim(const QString& channel_id);
    void add(const QVariant& sequence, const QByteArray& packet, const QString& codec, const QString& channel_id);
    // A translated voice event, filtered with the published settings.
    void take_voice(const QVariantMap& record);
    void play(const std::optional<VoiceFrame>& frame, int missing_count);
    bool ensure_output(const QString& codec);
    void write_pcm(const QByteArray& pcm, const QString& channel_id, bool received_audio = true);
    QByteArray concealed_pcm(int missing_count) const;
    void stop();
    void stop_if_active();
    void set_volume(double volume);

signals:
    void speaker_level(int level);
    // A frame went to the speaker; `received_audio` is false for silence after a stream.
    void played(const QString& channel_id, qsizetype frame_bytes, bool received_audio);
    // A packet the receive thread took (for the recorder), with its sequence as received.
    void packet_accepted(const QByteArray& packet, const QString& codec, const QString& station,
                         const QString& channel_id, const QVariant& sequence);

private:
    void output_ended(const AudioOutput* sink);

    AudioBackend& backend_;
    const Clock& clock_;
    std::shared_ptr<ReceivePlayback> playback_;
    SettingsSource settings_;
    NetworkVoiceJitterBuffer* jitter_;
};

// The settings the UI thread publishes for the receive thread.
class ReceiveSettingsBox {
public:
    void publish(ReceiveSettings settings)
    {
        std::lock_guard guard(lock_);
        settings_ = std::move(settings);
    }
    ReceiveSettings read() const
    {
        std::lock_guard guard(lock_);
        return settings_;
    }

private:
    mutable std::mutex lock_;
    ReceiveSettings settings_;
};

}  // namespace tarvex
