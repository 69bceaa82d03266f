#pragma once
// The audio seam without hardware: scripted device lists, a capture that is fed PCM by
// the test, and an output that records what is written to it.

#include "voice/audio_backend.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>
#include <QSet>
#include <functional>
#include <mutex>

class QTimer;

namespace tarvex::test {

// A sequential stream holding bytes until they are read (capture side), or keeping
// everything written to it (output side).
class FakeAudioStream final : public QIODevice {
    Q_OBJECT
public:
    explicit FakeAudioStream(QObject* parent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending_.size() + QIODevice::bytesAvailable(); }

    // Capture side: makes bytes readable and emits readyRead.
    void push(const QByteArray& bytes);
    // Output side.
    const QByteArray& written() const { return written_; }
    void clear_written() { written_.clear(); }
    // The next writes return -1 (a broken output).
    void set_write_fails(bool fails) { write_fails_ = fails; }
    int write_calls() const { return write_calls_; }

protected:
    qint64 readData(char* data, qint64 max_size) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QByteArray pending_;
    QByteArray written_;
    bool write_fails_ = false;
    int write_calls_ = 0;
};

// What a capture delivers on its own from its start: chunk n (from 0) every period,
// timed on its own thread from the start, late chunks delivered together when it wakes
// (as a sound server hands over what it held).
struct PacedCaptureFeed {
    std::function<QByteArray(int n)> chunk;
    int period_ms = 20;
};

class FakeAudioCapture final : public AudioCapture {
    Q_OBJECT
public:
    FakeAudioCapture(const AudioDevice& device, const QAudioFormat& format, bool start_fails,
                     PacedCaptureFeed paced = {});

    QIODevice* start() override;
    void stop() override;
    void set_volume(double volume) override { volume_ = volume; }
    double volume() const override { return volume_; }
    void set_buffer_size(qsizetype bytes) override { buffer_size_ = bytes; }
    qsizetype buffer_size() const override { return buffer_size_; }
    QAudio::State state() const override { return state_; }
    QAudio::Error error() const override { return error_; }
    QString error_text() const override { return error_text_; }
    // What a failed start says.
    static inline const QString START_FAILURE_TEXT = QStringLiteral("The test microphone refused to start.");

    // Delivers captured PCM, scaled by the volume as Qt's capture does; needs start().
    // From another thread it runs on the capture's own and returns once that has taken it.
    void feed(const QByteArray& pcm);
    // The device fails: stopped with an error, and the state signal fires (on the
    // capture's thread, as feed).
    void fail(QAudio::Error error = QAudio::IOError);

    const AudioDevice& device() const { return device_; }
    const QAudioFormat& format() const { return format_; }
    FakeAudioStream* stream() const { return stream_; }
    int start_calls() const { return start_calls_; }

private:
    void set_state(QAudio::State state);
    void feed_due_chunks();

    AudioDevice device_;
    QAudioFormat format_;
    bool start_fails_;
    double volume_ = 1.0;
    qsizetype buffer_size_ = 0;
    QAudio::State state_ = QAudio::StoppedState;
    QAudio::Error error_ = QAudio::NoError;
    QString error_text_;
    QPointer<FakeAudioStream> stream_;
    int start_calls_ = 0;
    PacedCaptureFeed paced_;
    QTimer* pace_timer_ = nullptr;
    QElapsedTimer paced_since_;
    int paced_fed_ = 0;
};

class FakeAudioOutput final : public AudioOutput {
    Q_OBJECT
public:
    FakeAudioOutput(const AudioDevice& device, const QAudioFormat& format, bool start_fails);

    QIODevice* start() override;
    void stop() override;
    void set_volume(double volume) override { volume_ = volume; }
    double volume() const override { return volume_; }
    void set_buffer_size(qsizetype bytes) override { buffer_size_ = bytes; }
    qsizetype buffer_size() const override { return buffer_size_; }
    // The whole buffer unless the test says otherwise (nothing is ever queued).
    qsizetype bytes_free() const override { return bytes_free_ < 0 ? buffer_size_ : bytes_free_; }
    QAudio::State state() const override { return state_; }
    QAudio::Error error() const override { return error_; }
    QString error_text() const override { return error_ == QAudio::NoError ? QString() : error_text_; }
    static inline const QString START_FAILURE_TEXT = QStringLiteral("The test speaker refused to start.");

    void set_bytes_free(qsizetype bytes) { bytes_free_ = bytes; }
    // Writes return -1 from now on (also on a later start) until cleared.
    void set_write_fails(bool fails);
    void fail(QAudio::Error error = QAudio::IOError);
    // Everything written since start(), across restarts of the same output.
    QByteArray written() const;

    const AudioDevice& device() const { return device_; }
    const QAudioFormat& format() const { return format_; }
    FakeAudioStream* stream() const { return stream_; }

private:
    void set_state(QAudio::State state);

    AudioDevice device_;
    QAudioFormat format_;
    bool start_fails_;
    double volume_ = 1.0;
    qsizetype buffer_size_ = 0;
    qsizetype bytes_free_ = -1;
    QAudio::State state_ = QAudio::StoppedState;
    QAudio::Error error_ = QAudio::NoError;
    QString error_text_;
    QPointer<FakeAudioStream> stream_;
    QByteArray earlier_;
    bool write_fails_ = false;
};

class FakeAudioBackend final : public AudioBackend {
    Q_OBJECT
public:
    explicit FakeAudioBackend(QObject* parent = nullptr);

    // A listed device; description "" is allowed.
    static AudioDevice input(const QByteArray& id, const QString& description);
    static AudioDevice output(const QByteArray& id, const QString& description);

    QList<AudioDevice> inputs() const override { return inputs_; }
    QList<AudioDevice> outputs() const override { return outputs_; }
    AudioDevice default_input() const override { return default_input_; }
    AudioDevice default_output() const override { return default_output_; }
    bool supports_format(const AudioDevice& device, const QAudioFormat& format) const override;
    std::unique_ptr<AudioCapture> create_capture(const AudioDevice& device, const QAudioFormat& format) override;
    std::unique_ptr<AudioOutput> create_output(const AudioDevice& device, const QAudioFormat& format) override;

    // Scripting. Setting lists does not announce a change; call announce_change().
    void set_inputs(const QList<AudioDevice>& devices, const AudioDevice& default_device = {});
    void set_outputs(const QList<AudioDevice>& devices, const AudioDevice& default_device = {});
    void announce_change() { emit devices_changed(); }
    // Devices (by id) that refuse every format.
    void set_unsupported(const QByteArray& id, bool unsupported = true);
    void set_capture_start_fails(bool fails) { capture_start_fails_ = fails; }
    // Captures made from now on feed themselves (see PacedCaptureFeed).
    void set_paced_capture_feed(PacedCaptureFeed paced) { paced_feed_ = std::move(paced); }
    void set_output_start_fails(bool fails) { output_start_fails_ = fails; }

    // The objects made so far (null once their owner dropped them), oldest first. The
    // voice paths make them on their own threads.
    QList<QPointer<FakeAudioCapture>> captures() const
    {
        std::lock_guard guard(made_lock_);
        return captures_;
    }
    QList<QPointer<FakeAudioOutput>> outputs_made() const
    {
        std::lock_guard guard(made_lock_);
        return outputs_made_;
    }
    FakeAudioCapture* last_capture() const
    {
        std::lock_guard guard(made_lock_);
        return captures_.isEmpty() ? nullptr : captures_.last().data();
    }
    FakeAudioOutput* last_output() const
    {
        std::lock_guard guard(made_lock_);
        return outputs_made_.isEmpty() ? nullptr : outputs_made_.last().data();
    }

private:
    QList<AudioDevice> inputs_;
    QList<AudioDevice> outputs_;
    AudioDevice default_input_;
    AudioDevice default_output_;
    QSet<QByteArray> unsupported_;
    bool capture_start_fails_ = false;
    bool output_start_fails_ = false;
    PacedCaptureFeed paced_feed_;
    mutable std::mutex made_lock_;
    QList<QPointer<FakeAudioCapture>> captures_;
    QList<QPointer<FakeAudioOutput>> outputs_made_;
};

// Little-endian 16-bit PCM helpers for tests.
QByteArray pcm_from_samples(const QList<qint16>& samples);
QList<qint16> samples_from_pcm(const QByteArray& pcm);
// A sine of the given frequency and peak, starting at phase 0 of sample `offset`.
QByteArray sine_pcm(int samples, double frequency_hz, double peak, int offset = 0);
// Tones that change every 100 ms (300 Hz, then 450, 600, ... up to 1350, and round
// again), so that a copy matches it at one lag only.
QByteArray tone_steps_pcm(int samples, double peak);
// Best normalised cross-correlation of b against a over the lags 0..max_lag (a codec
// delays its output by its look-ahead), leaving out the first `skip` samples.
double best_correlation(const QList<qint16>& a, const QList<qint16>& b, int skip, int max_lag);

}  // namespace tarvex::test
