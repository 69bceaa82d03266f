#pragma once
// The audio seam in production, on PulseAudio. The device lists are PulseDeviceWatch's
// (pulse_device_watch.h): Qt Multimedia's lists neither tell of a change nor come back
// after the sound server restarted. Capture and output go straight to PulseAudio too
// (pulse_audio_capture.h, pulse_audio_output.h), whose latency and buffering Qt's source
// and sink do not let us set. The device ids are PulseAudio's source and sink names.
//
// Lives on the UI thread, where devices_changed is emitted; the lists, supports_format()
// and the create_*() calls may be used from any thread and never wait for the server.

#include "voice/audio_backend.h"

#include <memory>

class QTimer;

namespace tarvex {

class PulseDeviceWatch;

class QtAudioBackend final : public AudioBackend {
    Q_OBJECT
public:
    // Waits for the server's first answer, at most FIRST_ANSWER_MS; a later one signals.
    explicit QtAudioBackend(QObject* parent = nullptr);
    ~QtAudioBackend() override;

    // A burst of the server's news (a device and its monitor, a new default) is one
    // devices_changed, this long after the first.
    static constexpr int CHANGE_COLLAPSE_MS = 100;
    static constexpr int FIRST_ANSWER_MS = 2000;

    QList<AudioDevice> inputs() const override;
    QList<AudioDevice> outputs() const override;
    AudioDevice default_input() const override;
    AudioDevice default_output() const override;
    bool supports_format(const AudioDevice& device, const QAudioFormat& format) const override;
    std::unique_ptr<AudioCapture> create_capture(const AudioDevice& device, const QAudioFormat& format) override;
    std::unique_ptr<AudioOutput> create_output(const AudioDevice& device, const QAudioFormat& format) override;

private:
    void tell_change();

    QTimer* collapse_;
    quint64 told_generation_ = 0;
    std::unique_ptr<PulseDeviceWatch> watch_;
};

}  // namespace tarvex
