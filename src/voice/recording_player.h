#pragma once
// The player of recording files: one file at a time on a chosen output device. The
// window talks only to this seam; production plays through Qt Multimedia with an
// output of its own at full volume (not tied to the receive volume), tests use a fake.
// UI thread only.

#include "voice/audio_backend.h"

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

class QAudioOutput;

namespace tarvex {

class RecordingPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RecordingPlayer() override = default;

    // An empty URL lets go of the current file.
    virtual void set_source(const QUrl& source) = 0;
    virtual QUrl source() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // Milliseconds.
    virtual qint64 position() const = 0;
    virtual void set_position(qint64 position_ms) = 0;
    virtual qint64 duration() const = 0;
    virtual double playback_rate() const = 0;
    virtual void set_playback_rate(double rate) = 0;
    // The device the sound goes to; the null device keeps the current one.
    virtual void set_output_device(const AudioDevice& device) = 0;

signals:
    void media_status_changed(QMediaPlayer::MediaStatus status);
    void error_occurred(QMediaPlayer::Error error, const QString& error_text);
    void position_changed(qint64 position_ms);
    void duration_changed(qint64 duration_ms);
};

class QtRecordingPlayer final : public RecordingPlayer {
    Q_OBJECT
public:
    explicit QtRecordingPlayer(QObject* parent = nullptr);

    void set_source(const QUrl& source) override;
    QUrl source() const override;
    void play() override;
    void stop() override;
    qint64 position() const override;
    void set_position(qint64 position_ms) override;
    qint64 duration() const override;
    double playback_rate() const override;
    void set_playback_rate(double rate) override;
    void set_output_device(const AudioDevice& device) override;

private:
    QMediaPlayer* player_;
    QAudioOutput* output_;
};

}  // namespace tarvex
