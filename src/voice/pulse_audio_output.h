#pragma once
// A speaker output straight on PulseAudio, behind the audio seam. Qt Multimedia's sink
// leaves PulseAudio's buffer attributes at their defaults: a 160 ms sink then waits for
// 80 ms before it plays, and asks the device for a further 60 ms. This one holds up to
// the buffer size asked for (160 ms for voice) and keeps 10 ms for the device. It does
// not pre-buffer: the stream keeps real time through an underrun. The first write plays
// one frame (the lead, 20 ms) after it is made and later writes keep that schedule, so a writer may
// be up to the lead late without the stream running dry. A write later than that is put
// a lead ahead, whole, instead of losing what is past its time; a stream further ahead
// than its lead gives the excess back a little of each frame, at its quietest point;
// one that stays short of half its lead for a few writes is put a lead ahead again.
//
// The stream is never moved to another sink: when the chosen speaker or the sound server
// goes, the output stops itself with an error (state_changed tells it on the output's
// thread) and a later start() opens the device again once it is back.
//
// Used by one thread at a time (the writer's). libpulse runs an event thread of its own
// for each started output; it touches only the stream, under the loop's lock.

#include "voice/audio_backend.h"

#include <QAudioFormat>
#include <QByteArray>
#include <memory>

namespace tarvex {

class PulseStreamDevice;

// Takes `cut` samples out of `count` where they are quietest, the `fade` samples before
// the seam blended into those after it; returns the samples left (count when too few).
qsizetype cut_quietest(qint16* samples, qsizetype count, qsizetype cut, qsizetype fade);

class PulseAudioOutput final : public AudioOutput {
    Q_OBJECT
public:
    // `sink` is the PulseAudio sink's name (the device id Qt lists); empty: no device,
    // start() fails.
    PulseAudioOutput(QByteArray sink, const QAudioFormat& format);
    ~PulseAudioOutput() override;

    QIODevice* start() override;
    void stop() override;
    void set_volume(double volume) override;
    double volume() const override { return volume_; }
    void set_buffer_size(qsizetype bytes) override;
    qsizetype buffer_size() const override;
    qsizetype bytes_free() const override;
    QAudio::State state() const override { return state_; }
    QAudio::Error error() const override { return error_; }
    QString error_text() const override { return error_text_; }

    // The stream's buffer attributes as PulseAudio granted them (0 when not started).
    struct Granted {
        quint32 target = 0;   // tlength
        quint32 prebuffer = 0;
        quint32 request = 0;  // minreq
    };
    Granted granted() const;

    // For the stream device: writes what fits, with the volume applied.
    qint64 write_pcm(const char* data, qint64 size);

private:
    struct Stream;
    void set_state(QAudio::State state);
    QIODevice* fail_open(const QString& text);
    void stream_ended(quint64 generation, const QString& cause);
    qsizetype free_locked() const;
    qint64 behind_locked() const;
    qint64 ahead_locked() const;

    QByteArray sink_;
    QAudioFormat format_;
    double volume_ = 1.0;
    qsizetype requested_bytes_ = 0;
    QAudio::State state_ = QAudio::StoppedState;
    QAudio::Error error_ = QAudio::NoError;
    QString error_text_;
    // Made at the first start and kept until the output goes (a child of it).
    PulseStreamDevice* device_ = nullptr;
    quint64 generation_ = 0;
    std::unique_ptr<Stream> stream_;
};

}  // namespace tarvex
