#pragma once
// The audio seam on Qt Multimedia's device lists (QMediaDevices); capture and output go
// straight to PulseAudio (pulse_audio_capture.h, pulse_audio_output.h), whose latency
// and buffering Qt's source and sink do not let us set.

#include "voice/audio_backend.h"

class QMediaDevices;

namespace tarvex {

class QtAudioBackend final : public AudioBackend {
    Q_OBJECT
public:
    explicit QtAudioBackend(QObject* parent = nullptr);

    QList<AudioDevice> inputs() const override;
    QList<AudioDevice> outputs() const override;
    AudioDevice default_input() const override;
    AudioDevice default_output() const override;
    bool supports_format(const AudioDevice& device, const QAudioFormat& format) const override;
    std::unique_ptr<AudioCapture> create_capture(const AudioDevice& device, const QAudioFormat& format) override;
    std::unique_ptr<AudioOutput> create_output(const AudioDevice& device, const QAudioFormat& format) override;

private:
    QMediaDevices* media_devices_;
};

}  // namespace tarvex
