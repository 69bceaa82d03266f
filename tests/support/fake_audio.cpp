/*
 * Stands in for sound devices so that tests can script them. The backend hands out captures and
 * outputs to their owners and keeps guarded pointers through which a test can reach them. Each
 * successful start() makes a new stream: a capture's feed() scales PCM and pushes it there for the
 * reader, while an output's stream collects what is written. Failures set the error before the
 * state, and state signals fire only on a change. The helpers at the end build test signals and
 * compare them.
 */
#include "fake_audio.h"

#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tarvex::test {

FakeAudioStream::FakeAudioStream(QObject* parent) : QIODevice(parent) {}

void FakeAudioStream::push(const QByteArray& bytes)
{
    // The bytes must be in place before the signal, since a directly connected reader reads during
    // the emit.
    pending_.append(bytes);
    emit readyRead();
}

qint64 FakeAudioStream::readData(char* data, qint64 max_size)
{
    // Takes at most what is pending and keeps the rest: with 1920 bytes held and 960 asked for,
    // 960 remain. An empty buffer gives 0, meaning nothing yet, and not the -1 of an error.
    const qint64 count = std::min<qint64>(max_size, pending_.size());
    std::memcpy(data, pending_.constData(), static_cast<size_t>(count));
    pending_.remove(0, count);
    return count;
}

qint64 FakeAudioStream::writeData(const char* data, qint64 size)
{
    // Failed writes are counted too, so a test can see that a broken output was tried.
    ++write_calls_;
    if (write_fails_) {
        return -1;
    }
    written_.append(data, size);
    return size;
}

// ---- capture

FakeAudioCapture::FakeAudioCapture(const AudioDevice& device, const QAudioFormat& format, bool start_fails,
                                   PacedCaptureFeed paced)
    : device_(device), format_(format), start_fails_(start_fails), paced_(std::move(paced))
{
}

QIODevice* FakeAudioCapture::start()
{
    ++start_calls_;
    // Deleting the old stream also clears the QPointer, so after a failed start stream() is null.
    // Raw pointers from an earlier start() are invalid from here on.
    delete stream_.data();
    if (start_fails_ || device_.is_null()) {
        error_ = QAudio::OpenError;
        error_text_ = START_FAILURE_TEXT;
        set_state(QAudio::StoppedState);
        return nullptr;
    }
    error_ = QAudio::NoError;
    error_text_.clear();
    stream_ = new FakeAudioStream(this);
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so unread bytes stay
    // in pending_.
    stream_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    set_state(QAudio::ActiveState);
    if (paced_.chunk && !pace_timer_) {
        pace_timer_ = new QTimer(this);
        pace_timer_->setTimerType(Qt::PreciseTimer);
        // The tick only checks the clock; period_ms decides when a chunk is due.
        pace_timer_->setInterval(1);
        connect(pace_timer_, &QTimer::timeout, this, &FakeAudioCapture::feed_due_chunks);
        paced_since_.start();
        paced_fed_ = 0;
        pace_timer_->start();
    }
    return stream_;
}

void FakeAudioCapture::feed_due_chunks()
{
    if (!stream_ || state_ != QAudio::ActiveState) {
        return;
    }
    // Counting from the start time keeps a late tick from shifting the pace. With a 20 ms period,
    // 45 ms gives 2, so chunks 0 and 1 have gone out; a next tick at 105 ms gives 5 and delivers
    // 2, 3 and 4 together. The period must not be zero.
    const qint64 due = paced_since_.elapsed() / paced_.period_ms;
    while (paced_fed_ < due) {
        feed(paced_.chunk(paced_fed_++));
    }
}

void FakeAudioCapture::stop()
{
    if (pace_timer_) {
        pace_timer_->stop();
    }
    // The stream is closed but not deleted; it lives until the next start() or the end of the
    // capture.
    if (stream_) {
        stream_->close();
    }
    set_state(QAudio::StoppedState);
}

void FakeAudioCapture::feed(const QByteArray& pcm)
{
    // A blocking queued call to the current thread would deadlock, so only other threads take this
    // path. The capture's thread must be running an event loop, or the caller waits.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, pcm]() { feed(pcm); }, Qt::BlockingQueuedConnection);
        return;
    }
    Q_ASSERT_X(stream_ && state_ == QAudio::ActiveState, "FakeAudioCapture::feed", "capture not started");
    QByteArray scaled = pcm;
    if (volume_ != 1.0) {
        // Qt scales captured samples in software, truncating toward zero.
        for (qsizetype i = 0; i + 1 < scaled.size(); i += 2) {
            // At volume 0.5 a sample of -3 becomes -1.5 and is stored as -1. The loop condition
            // leaves an odd last byte unscaled.
            const qint16 sample = qFromLittleEndian<qint16>(scaled.constData() + i);
            qToLittleEndian<qint16>(static_cast<qint16>(sample * volume_), scaled.data() + i);
        }
    }
    stream_->push(scaled);
}

void FakeAudioCapture::fail(QAudio::Error error)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, error]() { fail(error); }, Qt::BlockingQueuedConnection);
        return;
    }
    // The error is set before the state so that a slot on state_changed already reads the new one.
    // A capture that is already stopped emits nothing.
    error_ = error;
    error_text_ = QStringLiteral("The microphone was disconnected.");
    set_state(QAudio::StoppedState);
}

void FakeAudioCapture::set_state(QAudio::State state)
{
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit state_changed(state);
}

// ---- output

FakeAudioOutput::FakeAudioOutput(const AudioDevice& device, const QAudioFormat& format, bool start_fails)
    : device_(device), format_(format), start_fails_(start_fails)
{
}

QIODevice* FakeAudioOutput::start()
{
    // Bytes of the previous run are saved before its stream goes, so written() spans restarts.
    if (stream_) {
        earlier_.append(stream_->written());
        delete stream_.data();
    }
    if (start_fails_ || device_.is_null()) {
        error_ = QAudio::OpenError;
        error_text_ = START_FAILURE_TEXT;
        set_state(QAudio::StoppedState);
        return nullptr;
    }
    error_ = QAudio::NoError;
    error_text_.clear();
    stream_ = new FakeAudioStream(this);
    stream_->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // The failure switch lives in the output as well, because each start() makes a stream that
    // would otherwise accept writes.
    stream_->set_write_fails(write_fails_);
    // A started output reports idle, and writing to it does not make it active.
    set_state(QAudio::IdleState);
    return stream_;
}

void FakeAudioOutput::stop()
{
    if (stream_) {
        stream_->close();
    }
    set_state(QAudio::StoppedState);
}

void FakeAudioOutput::set_write_fails(bool fails)
{
    write_fails_ = fails;
    if (stream_) {
        stream_->set_write_fails(fails);
    }
}

void FakeAudioOutput::fail(QAudio::Error error)
{
    error_ = error;
    error_text_ = QStringLiteral("The speaker was disconnected.");
    set_state(QAudio::StoppedState);
}

QByteArray FakeAudioOutput::written() const
{
    // A stopped output still has its closed stream and so its bytes; after a failed restart only
    // the saved part is left.
    return stream_ ? earlier_ + stream_->written() : earlier_;
}

void FakeAudioOutput::set_state(QAudio::State state)
{
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit state_changed(state);
}

// ---- backend

FakeAudioBackend::FakeAudioBackend(QObject* parent) : AudioBackend(parent) {}

AudioDevice FakeAudioBackend::input(const QByteArray& id, const QString& description)
{
    return AudioDevice{id, description, QAudioDevice::Input, false};
}

AudioDevice FakeAudioBackend::output(const QByteArray& id, const QString& description)
{
    return AudioDevice{id, description, QAudioDevice::Output, false};
}

namespace {
QList<AudioDevice> mark_default(QList<AudioDevice> devices, const AudioDevice& default_device)
{
    for (AudioDevice& device : devices) {
        // With a null default no device is marked, and flags set by the caller are overwritten.
        device.is_default = !default_device.is_null() && device == default_device;
    }
    return devices;
}
}  // namespace

void FakeAudioBackend::set_inputs(const QList<AudioDevice>& devices, const AudioDevice& default_device)
{
    inputs_ = mark_default(devices, default_device);
    default_input_ = default_device;
    // The default is stored apart from the list and is flagged even if the list does not contain
    // it.
    default_input_.is_default = !default_device.is_null();
}

void FakeAudioBackend::set_outputs(const QList<AudioDevice>& devices, const AudioDevice& default_device)
{
    outputs_ = mark_default(devices, default_device);
    default_output_ = default_device;
    default_output_.is_default = !default_device.is_null();
}

void FakeAudioBackend::set_unsupported(const QByteArray& id, bool unsupported)
{
    if (unsupported) {
        unsupported_.insert(id);
    } else {
        unsupported_.remove(id);
    }
}

bool FakeAudioBackend::supports_format(const AudioDevice& device, const QAudioFormat& format) const
{
    return !device.is_null() && format.isValid() && !unsupported_.contains(device.id);
}

std::unique_ptr<AudioCapture> FakeAudioBackend::create_capture(const AudioDevice& device, const QAudioFormat& format)
{
    // A device of the wrong direction is swapped for an empty one, which the null check in start()
    // then refuses.
    const bool usable = device.mode == QAudioDevice::Input;
    auto capture =
        std::make_unique<FakeAudioCapture>(usable ? device : AudioDevice{}, format, capture_start_fails_, paced_feed_);
    // Voice threads create objects while a test reads the lists, hence the lock. The list does not
    // own the capture; the caller does.
    std::lock_guard guard(made_lock_);
    captures_.append(capture.get());
    return capture;
}

std::unique_ptr<AudioOutput> FakeAudioBackend::create_output(const AudioDevice& device, const QAudioFormat& format)
{
    const bool usable = device.mode == QAudioDevice::Output;
    auto output = std::make_unique<FakeAudioOutput>(usable ? device : AudioDevice{}, format, output_start_fails_);
    std::lock_guard guard(made_lock_);
    outputs_made_.append(output.get());
    return output;
}

// ---- PCM helpers

QByteArray pcm_from_samples(const QList<qint16>& samples)
{
    // The conversion below fills every byte, so the buffer need not be cleared first.
    QByteArray pcm(samples.size() * 2, Qt::Uninitialized);
    qToLittleEndian<qint16>(samples.constData(), samples.size(), pcm.data());
    return pcm;
}

QList<qint16> samples_from_pcm(const QByteArray& pcm)
{
    // An odd last byte is dropped: 5 bytes give 2 samples.
    QList<qint16> samples(pcm.size() / 2);
    qFromLittleEndian<qint16>(pcm.constData(), samples.size(), samples.data());
    return samples;
}

QByteArray sine_pcm(int samples, double frequency_hz, double peak, int offset)
{
    QList<qint16> values(samples);
    for (int i = 0; i < samples; ++i) {
        // The offset lets blocks join without a jump: after 960 samples from offset 0, the next
        // block passes 960. The rate is fixed at 48000 Hz, and the peak must fit in 16 bits.
        const double t = static_cast<double>(i + offset) / 48000.0;
        values[i] = static_cast<qint16>(std::lround(peak * std::sin(2.0 * std::numbers::pi * frequency_hz * t)));
    }
    return pcm_from_samples(values);
}

QByteArray tone_steps_pcm(int samples, double peak)
{
    constexpr int step_samples = 4800;
    QList<qint16> values(samples);
    double phase = 0.0;
    for (int i = 0; i < samples; ++i) {
        const double frequency = 300.0 + 150.0 * ((i / step_samples) % 8);
        // Adding up the phase keeps the wave continuous where the frequency changes; computing it
        // from i alone would make it jump there. Sample 9600 is in step 2 and so adds a 600 Hz
        // increment.
        phase += 2.0 * std::numbers::pi * frequency / 48000.0;
        values[i] = static_cast<qint16>(std::lround(peak * std::sin(phase)));
    }
    return pcm_from_samples(values);
}

double best_correlation(const QList<qint16>& a, const QList<qint16>& b, int skip, int max_lag)
{
    double best = -1.0;
    // The window is the same for each lag and keeps b[i + lag] in range: with 1000 samples each,
    // max_lag 100 and skip 50 it is 850 long, and the last index into b is 899 + 100 = 999.
    const qsizetype length = std::min(a.size(), b.size() - max_lag) - skip;
    for (int lag = 0; lag <= max_lag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (qsizetype i = skip; i < skip + length; ++i) {
            const double x = a[i];
            const double y = b[i + lag];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // Silence on either side would divide by zero, so that lag is passed over. If no lag
        // counts, or the inputs are too short, the result stays -1. Dividing by both energies
        // makes loudness irrelevant: a copy at half volume still scores about 1.
        if (aa > 0 && bb > 0) {
            best = std::max(best, ab / std::sqrt(aa * bb));
        }
    }
    return best;
}

}  // namespace tarvex::test
