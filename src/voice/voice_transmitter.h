#pragma once
// The voice transmit path: the microphone capture, 20 ms framing, Opus (or raw "pcm")
// packets numbered per transmission, and their send. In the program it lives on a
// thread of its own ("TarvexTransmit"), so a busy window never stalls what goes on air:
// the window starts and ends it (press, grant, an over's end, release) with calls that
// wait for it, hands it the gateway's audio, and hears back the level of each chunk
// sent and a capture that was lost through queued signals. Tests that read its state
// between chunks keep it on the UI thread, where the same signals arrive directly.

#include "session/wire_client.h"
#include "voice/audio_backend.h"
#include "voice/opus_codec.h"
#include "voice/voice_pcm.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QIODevice;

namespace tarvex {

// What the transmit path holds; its thread's alone (the window reads it only where the
// path runs on the UI thread, or between the calls it waits for).
struct TransmitPath {
    std::unique_ptr<AudioCapture> network_audio_source;
    QIODevice* network_audio_input_io = nullptr;  // owned by the source
    std::unique_ptr<OpusFrameEncoder> network_opus_encoder;
    QString network_voice_codec = QStringLiteral("opus");
    PcmFrameBuffer network_pcm_buffer;
    qint64 network_voice_sequence = 0;
    // Whether the station may talk now (online, its current channel joined): set by the
    // UI thread the moment that changes, read by the transmit thread before each send,
    // so nothing goes on air for a channel left while the UI thread is busy.
    std::atomic<bool> may_send{false};
};

class VoiceTransmitter : public QObject {
    Q_OBJECT
public:
    // Asked before a captured chunk is read: whether it may go on air. On the UI thread
    // it is the window's own check, which may end the floor; on the thread there is none
    // (the window ends the over itself).
    using Gate = std::function<bool()>;
    // Where each packet goes on air through: the client's attempt as it is now (UI
    // thread), or the one taken at the press and the grant (own thread).
    using LinkSource = std::function<VoiceLink()>;
    // Each packet sent, for the recorder.
    using Recorder = std::function<void(const QByteArray& packet, const QString& codec)>;

    VoiceTransmitter(AudioBackend& backend, TransmitPath& path, Gate gate, LinkSource link, Recorder recorder);
    ~VoiceTransmitter() override;

    // All below on the transmitter's thread.
    // A press: a fresh encoder and stream, nothing on air until begin().
    void start_stream(const VoiceLink& link);
    // Opens the microphone; false when it could not start (the source stays for
    // close_capture), with the capture's reason in `error` when it gave one.
    bool open_capture(const AudioDevice& device, const QAudioFormat& format, double volume, int buffer_us,
                      QString* error = nullptr);
    // Stops the stream and closes the microphone.
    void close_capture();
    void set_volume(double volume);
    // The grant: what was captured before it is dropped, numbering starts at 1.
    void begin(const VoiceLink& link);
    // The over ends; the capture stays open for the next grant.
    void end();
    // PCM from the microphone or the gateway: cut into frames, encoded and sent while on air.
    void take_pcm(const QByteArray& pcm);
    qint64 sequence() const { return path_.network_voice_sequence; }
    void set_sequence(qint64 sequence) { path_.network_voice_sequence = sequence; }

    // The last number sent, readable from any thread.
    qint64 last_sent() const { return last_sent_.load(); }

signals:
    // A chunk went through the path while on air, at this level (0-100).
    void chunk_sent(int level);
    // The microphone stopped with an error while the stream was open.
    void capture_lost();
    // Audio came while on air after the right to talk had gone (once an over).
    void send_refused();

private:
    void open_encoder();
    void read_capture();
    void capture_state_changed(QAudio::State state);

    AudioBackend& backend_;
    TransmitPath& path_;
    Gate gate_;
    LinkSource link_source_;
    Recorder recorder_;
    VoiceLink link_;
    bool streaming_ = false;  // between start_stream and close_capture
    bool on_air_ = false;     // between begin and end
    bool refused_ = false;    // send_refused told for this over
    std::atomic<qint64> last_sent_{0};
};

}  // namespace tarvex
