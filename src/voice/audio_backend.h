#pragma once
// The audio seam: device lists, a microphone capture and a speaker output, both in
// push mode. Production talks to PulseAudio through libpulse (qt_audio_backend.h, named
// for the Qt Multimedia back-end it replaced); tests use a fake that feeds and records
// PCM. The backend lives on the UI thread and its lists may be read from any thread; a
// capture or output is used by the thread that made it.

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QIODevice;

namespace tarvex {

// The voice format: linear PCM, 48000 Hz, mono, signed 16-bit little-endian samples.
QAudioFormat voice_audio_format();

// One audio device as the system lists it. A default-constructed value is the null
// device ("no device").
struct AudioDevice {
    QByteArray id;
    QString description;
    QAudioDevice::Mode mode = QAudioDevice::Null;
    bool is_default = false;

    bool is_null() const { return mode == QAudioDevice::Null; }
    // The device id as lower-case hexadecimal text; '' for the null device.
    QString id_text() const;
    bool operator==(const AudioDevice& other) const { return mode == other.mode && id == other.id; }
};

// A microphone capture in push mode.
class AudioCapture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioCapture() override = default;

    // Starts capture; the returned stream (owned by the capture) signals readyRead as
    // data arrives. nullptr when the device cannot be opened. The stream stays valid
    // until the capture is destroyed, across stop() and an end of the device: a user may
    // disconnect from it or read it (nothing) after either.
    virtual QIODevice* start() = 0;
    // Also reached by the capture itself when its device or the sound server goes: the
    // state becomes stopped with an error, and state_changed tells it.
    virtual void stop() = 0;
    // Linear gain 0.0..1.0 applied to the captured samples.
    virtual void set_volume(double volume) = 0;
    virtual double volume() const = 0;
    virtual void set_buffer_size(qsizetype bytes) = 0;
    virtual qsizetype buffer_size() const = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudio::Error error() const = 0;
    // Why the last start failed or the stream ended, for the user; empty when unknown.
    virtual QString error_text() const { return QString(); }

signals:
    void state_changed(QAudio::State state);
};

// A speaker output in push mode.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioOutput() override = default;

    // Starts playback; PCM written to the returned stream (owned by the output) is
    // played. nullptr when the device cannot be opened. As with a capture, the stream
    // stays valid until the output is destroyed; when the device or the sound server goes
    // the output stops itself with an error and says so with state_changed.
    virtual QIODevice* start() = 0;
    virtual void stop() = 0;
    virtual void set_volume(double volume) = 0;
    virtual double volume() const = 0;
    virtual void set_buffer_size(qsizetype bytes) = 0;
    virtual qsizetype buffer_size() const = 0;
    // Room left in the output buffer; buffer_size() - bytes_free() is still queued.
    virtual qsizetype bytes_free() const = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudio::Error error() const = 0;
    virtual QString error_text() const { return QString(); }

signals:
    void state_changed(QAudio::State state);
};

class AudioBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioBackend() override = default;

    // In the system's order.
    virtual QList<AudioDevice> inputs() const = 0;
    virtual QList<AudioDevice> outputs() const = 0;
    // The null device when the system has none.
    virtual AudioDevice default_input() const = 0;
    virtual AudioDevice default_output() const = 0;
    virtual bool supports_format(const AudioDevice& device, const QAudioFormat& format) const = 0;
    // Never null; a device that is null or no longer present gives an object whose
    // start() fails.
    virtual std::unique_ptr<AudioCapture> create_capture(const AudioDevice& device, const QAudioFormat& format) = 0;
    virtual std::unique_ptr<AudioOutput> create_output(const AudioDevice& device, const QAudioFormat& format) = 0;

signals:
    // The system's list of inputs or outputs (or a default) changed.
    void devices_changed();
};

}  // namespace tarvex

Q_DECLARE_METATYPE(tarvex::AudioDevice)
