#include "voice/qt_audio_backend.h"

#include "voice/pulse_audio_capture.h"
#include "voice/pulse_audio_output.h"

#include <QMediaDevices>

namespace tarvex {

namespace {

// Qt reports isDefault() false for the default input, so defaults are found by id.
AudioDevice to_device(const QAudioDevice& device, const QAudioDevice& system_default)
{
    AudioDevice out;
    if (device.isNull()) {
        return out;
    }
    out.id = device.id();
    out.description = device.description();
    out.mode = device.mode();
    out.is_default = !system_default.isNull() && system_default.id() == device.id();
    return out;
}

QList<AudioDevice> to_devices(const QList<QAudioDevice>& devices, const QAudioDevice& system_default)
{
    QList<AudioDevice> out;
    out.reserve(devices.size());
    for (const QAudioDevice& device : devices) {
        out.append(to_device(device, system_default));
    }
    return out;
}

// The live Qt device behind a listed one; null when it is gone. A gone device must open
// nothing: PulseAudio, given no name, would silently use the default.
QAudioDevice find_device(const AudioDevice& device)
{
    if (device.is_null()) {
        return {};
    }
    const QList<QAudioDevice> devices = device.mode == QAudioDevice::Input ? QMediaDevices::audioInputs()
                                                                           : QMediaDevices::audioOutputs();
    for (const QAudioDevice& candidate : devices) {
        if (candidate.id() == device.id) {
            return candidate;
        }
    }
    const QAudioDevice fallback = device.mode == QAudioDevice::Input ? QMediaDevices::defaultAudioInput()
                                                                     : QMediaDevices::defaultAudioOutput();
    if (!fallback.isNull() && fallback.id() == device.id) {
        return fallback;
    }
    return {};
}

}  // namespace

QtAudioBackend::QtAudioBackend(QObject* parent)
    : AudioBackend(parent), media_devices_(new QMediaDevices(this))
{
    connect(media_devices_, &QMediaDevices::audioInputsChanged, this, &AudioBackend::devices_changed);
    connect(media_devices_, &QMediaDevices::audioOutputsChanged, this, &AudioBackend::devices_changed);
}

QList<AudioDevice> QtAudioBackend::inputs() const
{
    return to_devices(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

QList<AudioDevice> QtAudioBackend::outputs() const
{
    return to_devices(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput());
}

AudioDevice QtAudioBackend::default_input() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    return to_device(device, device);
}

AudioDevice QtAudioBackend::default_output() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    return to_device(device, device);
}

bool QtAudioBackend::supports_format(const AudioDevice& device, const QAudioFormat& format) const
{
    const QAudioDevice live = find_device(device);
    return !live.isNull() && live.isFormatSupported(format);
}

std::unique_ptr<AudioCapture> QtAudioBackend::create_capture(const AudioDevice& device, const QAudioFormat& format)
{
    // Qt lists PulseAudio's sources by name.
    const QAudioDevice live = device.mode == QAudioDevice::Input ? find_device(device) : QAudioDevice();
    return std::make_unique<PulseAudioCapture>(live.isNull() ? QByteArray() : live.id(), format);
}

std::unique_ptr<AudioOutput> QtAudioBackend::create_output(const AudioDevice& device, const QAudioFormat& format)
{
    // Qt lists PulseAudio's sinks by name.
    const QAudioDevice live = device.mode == QAudioDevice::Output ? find_device(device) : QAudioDevice();
    return std::make_unique<PulseAudioOutput>(live.isNull() ? QByteArray() : live.id(), format);
}

}  // namespace tarvex
