#include "voice/qt_audio_backend.h"

#include "voice/pulse_audio_capture.h"
#include "voice/pulse_audio_output.h"
#include "voice/pulse_device_watch.h"

#include <QTimer>
#include <pulse/sample.h>

namespace tarvex {

namespace {

const QList<AudioDevice>& of_mode(const PulseDeviceList& devices, QAudioDevice::Mode mode)
{
    return mode == QAudioDevice::Input ? devices.inputs : devices.outputs;
}

AudioDevice default_of(const QList<AudioDevice>& devices)
{
    for (const AudioDevice& device : devices) {
        if (device.is_default) {
            return device;
        }
    }
    return {};
}

// The PulseAudio name of a listed device of `mode`; empty when it is gone. A gone device
// must open nothing: PulseAudio, given no name, would silently use the default.
QByteArray present_name(const PulseDeviceWatch& watch, const AudioDevice& device, QAudioDevice::Mode mode)
{
    if (device.is_null() || device.mode != mode) {
        return {};
    }
    const PulseDeviceList devices = watch.devices();
    for (const AudioDevice& listed : of_mode(devices, mode)) {
        if (listed.id == device.id) {
            return listed.id;
        }
    }
    return {};
}

// What the streams can carry: 16-bit samples, at any rate and channel count the server takes.
bool stream_format(const QAudioFormat& format)
{
    if (!format.isValid() || format.sampleFormat() != QAudioFormat::Int16 || format.sampleRate() <= 0
        || format.channelCount() <= 0 || format.channelCount() > static_cast<int>(PA_CHANNELS_MAX)) {
        return false;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(format.sampleRate());
    spec.channels = static_cast<uint8_t>(format.channelCount());
    return pa_sample_spec_valid(&spec) != 0;
}

}  // namespace

QtAudioBackend::QtAudioBackend(QObject* parent) : AudioBackend(parent), collapse_(new QTimer(this))
{
    collapse_->setSingleShot(true);
    collapse_->setInterval(CHANGE_COLLAPSE_MS);
    connect(collapse_, &QTimer::timeout, this, &QtAudioBackend::tell_change);
    // Posted from the watch's thread; a post still queued when the backend goes goes with it.
    watch_ = std::make_unique<PulseDeviceWatch>([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!collapse_->isActive()) {
                    collapse_->start();
                }
            },
            Qt::QueuedConnection);
    });
    watch_->wait_for_first_answer(FIRST_ANSWER_MS);
    // The lists read from here on are the first answer's: that is no change to tell.
    told_generation_ = watch_->generation();
}

QtAudioBackend::~QtAudioBackend()
{
    // Its thread is joined before the timer and the queued posts go.
    watch_.reset();
}

void QtAudioBackend::tell_change()
{
    const quint64 generation = watch_->generation();
    if (generation != told_generation_) {
        told_generation_ = generation;
        emit devices_changed();
    }
}

QList<AudioDevice> QtAudioBackend::inputs() const
{
    return watch_->devices().inputs;
}

QList<AudioDevice> QtAudioBackend::outputs() const
{
    return watch_->devices().outputs;
}

AudioDevice QtAudioBackend::default_input() const
{
    return default_of(watch_->devices().inputs);
}

AudioDevice QtAudioBackend::default_output() const
{
    return default_of(watch_->devices().outputs);
}

bool QtAudioBackend::supports_format(const AudioDevice& device, const QAudioFormat& format) const
{
    return stream_format(format) && !present_name(*watch_, device, device.mode).isEmpty();
}

std::unique_ptr<AudioCapture> QtAudioBackend::create_capture(const AudioDevice& device, const QAudioFormat& format)
{
    return std::make_unique<PulseAudioCapture>(present_name(*watch_, device, QAudioDevice::Input), format);
}

std::unique_ptr<AudioOutput> QtAudioBackend::create_output(const AudioDevice& device, const QAudioFormat& format)
{
    return std::make_unique<PulseAudioOutput>(present_name(*watch_, device, QAudioDevice::Output), format);
}

}  // namespace tarvex
