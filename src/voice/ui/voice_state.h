#pragma once
// Voice state of the main window: push-to-talk, the transmit and receive paths, the
// local loopback test and the recordings, each in the struct of its owner.

#include "voice/audio_backend.h"
#include "voice/opus_codec.h"
#include "voice/ptt_floor.h"
#include "voice/recording_rx_sequences.h"
#include "voice/recording_view.h"
#include "voice/recordings_reader.h"
#include "voice/voice_pcm.h"
#include "voice/voice_receiver.h"
#include "voice/voice_transmitter.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>

class QAudioSink;
class QAudioSource;
class QIODevice;
class QTimer;
struct OpusDecoder;
struct OpusEncoder;

namespace tarvex {

class RecordingPlayer;

// Push-to-talk state machine: the floor's flags (is_transmitting, ptt_request_active,
// ptt_waiting, ptt_waiting_text, network_tot_latched, _ptt_queue_tone_played,
// remote_transmitter, _remote_transmitter_channel_id) and what only the window has.
struct PttState : PttFloor {
    std::optional<int> _manual_ptt_shortcut_key;   // the key holding PTT (shared with the gateway)
    double _talk_ripple_phase = 0.0;
    // The last ptt_queue_state of each joined channel with an active station or a
    // waiting list, with the time of its activity: what the speaker overlay shows.
    QHash<QString, QVariantMap> _ptt_overlay_states_by_channel;

    // A joined channel's ptt_queue_state at `now`: kept while it names an active station
    // or a waiting list, forgotten otherwise.
    void note_queue_state(const QString& channel_id, const QVariantMap& record, double now);
    // The kept state with the latest activity, of the channels in `among` when given.
    std::optional<QVariantMap> latest_queue_state(const QSet<QString>* among = nullptr) const;
    void forget_queue_state(const QString& channel_id) { _ptt_overlay_states_by_channel.remove(channel_id); }
    void forget_queue_states() { _ptt_overlay_states_by_channel.clear(); }
    // A lost connection: nobody is being received and no ptt_start will be answered.
    void connection_lost()
    {
        remote_transmitter.clear();
        forget_unanswered_start();
    }
    // VOX letting go ends a time-out's latch: the next activation may transmit again.
    void clear_timeout_latch() { network_tot_latched = false; }

    QTimer* network_tot_timer = nullptr;    // 600000 ms single shot, _network_tot_expired
    QTimer* manual_ptt_release_timer = nullptr;  // the held key's release grace, _manual_ptt_key_settled
    QTimer* talker_ripple_timer = nullptr;  // 80 ms, _tick_talker_ripple
};

// Voice transmit path. The path's part is the transmitter's (voice/voice_transmitter.h),
// on the transmit thread; the window keeps whether the path is open and publishes
// whether its packets are recorded.
struct TransmitState : TransmitPath {
    bool network_transmit_active = false;
    std::atomic<bool> record_packets{false};
};

// Voice receive path. Its state is the receiver's (voice/voice_receiver.h), co-owned
// by the receive thread. Off the tests' hand-ticked UI thread path only the receive
// thread touches it.
struct ReceiveState {
    ReceiveState() = default;
    ReceiveState(const ReceiveState&) = delete;
    ReceiveState& operator=(const ReceiveState&) = delete;

    std::shared_ptr<ReceivePlayback> playback = std::make_shared<ReceivePlayback>();
    // Published for the receive thread by the UI thread (null while it runs on the UI thread).
    std::shared_ptr<ReceiveSettingsBox> published_settings;
};

// Local loopback test of the audio page. Capture and output are children of the
// window, dropped with deleteLater: a stop can run inside their own signals.
struct AudioTestState {
    AudioCapture* audio_source = nullptr;
    AudioOutput* audio_sink = nullptr;
    QIODevice* audio_input_io = nullptr;
    QIODevice* audio_output_io = nullptr;
    std::unique_ptr<OpusFrameEncoder> opus_encoder;  // only while the test runs with Opus
    std::unique_ptr<OpusFrameDecoder> opus_decoder;
    bool audio_test_running = false;
    PcmFrameBuffer opus_pcm_buffer;
    int opus_packet_count = 0;

    QTimer* audio_poll_timer = nullptr;  // 15 ms, _process_local_audio
};

// Recording capture and playback.
struct RecordingState {
    QString recording_rx_station;
    QString recording_rx_channel;
    double recording_rx_last_packet = 0.0;
    RxRecordingSequences recording_rx_sequences;  // the numbers that recording holds
    double recording_last_cleanup = 0.0;
    QStringList recording_play_queue;
    QString recording_current_play_path;  // empty: nothing playing
    bool recording_playback_ptt_active = false;

    bool recording_cleanup_ran = false;  // the first housekeeping tick cleans up
    // What the Recordings table was last read from (or is being read from), so that an
    // unchanged tick does nothing.
    bool recordings_reload_needed = true;
    quint64 recordings_loaded_changes = 0;
    QString recordings_loaded_root;
    RecordingIndexStamp recordings_loaded_stamp;
    // Reads the index for the table on a thread of its own; destroyed before the store it reads.
    std::unique_ptr<RecordingsReader> recordings_reader;
    QString recordings_shown_play_path;
    QString recording_waveform_key;  // id, size and time of the file in the preview
    bool recordings_refilling = false;  // the selection handler waits for the refill's end

    QTimer* recording_refresh_timer = nullptr;  // 1000 ms, _recording_housekeeping
    RecordingPlayer* recording_player = nullptr;  // the window's own, or the services' one
};

}  // namespace tarvex
