#pragma once
// A microphone capture straight on PulseAudio, behind the audio seam. Qt Multimedia's
// source reads PulseAudio on a timer of its buffer's period and leaves the source's
// latency to the server: a frame waited for the source, then for the next timer wake.
// This one asks the source for a latency of one fragment (the buffer size set, at most
// 10 ms: half a voice frame) and hands the data on as soon as the stream has it:
// readyRead is posted to the capture's thread from libpulse's own event thread
// ("TarvexMic").
//
// Used by one thread at a time (the one it lives on). libpulse's event thread touches
// only the stream, under the loop's lock, and posts the readyRead.

#include "voice/audio_backend.h"

#include <QAudioFormat>
#include <QByteArray>
#include <memory>

namespace tarvex {

class PulseCaptureDevice;

class PulseAudioCapture final : public AudioCapture {
    Q_OBJECT
public:
    // `source` is the PulseAudio source's name (the device id Qt lists); empty: no
    // device, start() fails.
    PulseAudioCapture(QByteArray source, const QAudioFormat& format);
    ~PulseAudioCapture() override;

    QIODevice* start() override;
    void stop() override;
    void set_volume(double volume) override;
    double volume() const override { return volume_; }
    void set_buffer_size(qsizetype bytes) override;
    qsizetype buffer_size() const override;
    QAudio::State state() const override { return state_; }
    QAudio::Error error() const override { return error_; }
    QString error_text() const override { return error_text_; }

    // The stream's fragment as PulseAudio granted it (0 when not started).
    struct Granted {
        quint32 fragment = 0;  // fragsize
    };
    Granted granted() const;

    // For the stream device: what has been captured and not yet read.
    qint64 read_pcm(char* data, qint64 size);
    qint64 available() const;

private:
    struct Stream;
    void set_state(QAudio::State state);
    QIODevice* fail_open(const QString& text);
    void stream_ended(quint64 generation, const QString& cause);

    QByteArray source_;
    QAudioFormat format_;
    double volume_ = 1.0;
    qsizetype requested_bytes_ = 0;
    QAudio::State state_ = QAudio::StoppedState;
    QAudio::Error error_ = QAudio::NoError;
    QString error_text_;
    // Made at the first start and kept until the capture goes (a child of it).
    PulseCaptureDevice* device_ = nullptr;
    quint64 generation_ = 0;
    std::unique_ptr<Stream> stream_;
};

}  // namespace tarvex
