#include "voice/pulse_audio_capture.h"

#include "voice/pulse_stream_loop.h"
#include "voice/voice_trace.h"

#include <QIODevice>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace tarvex {

namespace {
// The longest fragment asked of the server, whatever the buffer.
constexpr qint64 MAX_FRAGMENT_US = 10000;
}  // namespace

// Named outside this file: the stream below holds one.
class PulseCaptureDevice final : public QIODevice {
public:
    explicit PulseCaptureDevice(PulseAudioCapture* owner) : QIODevice(owner), owner_(owner) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return owner_->available() + QIODevice::bytesAvailable(); }

    // From libpulse's thread: one readyRead on the device's thread for whatever came
    // until it runs. One posted before a stop arrives on a closed device and is dropped.
    void post_ready()
    {
        if (queued_.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                if (isOpen()) {
                    emit readyRead();
                }
            },
            Qt::QueuedConnection);
    }

protected:
    qint64 readData(char* data, qint64 size) override { return owner_->read_pcm(data, size); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    PulseAudioCapture* owner_;
    std::atomic<bool> queued_{false};
};

// One started capture: its event loop (and thread), connection and stream.
struct PulseAudioCapture::Stream : PulseStreamLoop {
    PulseAudioCapture* owner = nullptr;
    PulseCaptureDevice* device = nullptr;  // the owner's, which outlives every stream
    quint64 generation = 0;  // which start of the owner this stream is
    // The rest of a fragment a read did not take.
    QByteArray carry;
    bool running = false;  // set once started: an end after it is reported
    bool ended = false;

    ~Stream()
    {
        if (loop) {
            pa_threaded_mainloop_lock(loop);
            running = false;
            pa_threaded_mainloop_unlock(loop);
        }
    }

    // Under the lock, on the loop's thread: a stream or connection that ends while
    // capturing (the device went, the server stopped) is reported once.
    void check_ended()
    {
        if (!running || ended) {
            return;
        }
        const bool context_good = PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        const bool stream_good = PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
        if (context_good && stream_good) {
            return;
        }
        ended = true;
        // The device lives as long as its owner, and its posted calls go with it.
        QMetaObject::invokeMethod(
            device, [target = owner, g = generation, cause = ended_cause()] { target->stream_ended(g, cause); },
            Qt::QueuedConnection);
    }

    QString ended_cause() const
    {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            return QStringLiteral("The sound server stopped.");
        }
        return QStringLiteral("The microphone was disconnected.");
    }
};

PulseAudioCapture::PulseAudioCapture(QByteArray source, const QAudioFormat& format)
    : source_(std::move(source)), format_(format)
{
}

PulseAudioCapture::~PulseAudioCapture()
{
    stop();
}

QIODevice* PulseAudioCapture::start()
{
    stop();
    error_ = QAudio::NoError;
    error_text_.clear();
    const int frame_bytes = format_.bytesPerFrame();
    if (source_.isEmpty()) {
        return fail_open(QStringLiteral("The selected microphone is not connected."));
    }
    if (!format_.isValid() || format_.sampleFormat() != QAudioFormat::Int16 || frame_bytes <= 0) {
        return fail_open(QStringLiteral("The microphone cannot record this audio format."));
    }
    // One device for the capture's whole life: its users hold it across a stop, as they
    // held Qt's, and may disconnect from it after the stream below has gone.
    if (!device_) {
        device_ = new PulseCaptureDevice(this);
    }
    auto s = std::make_unique<Stream>();
    s->owner = this;
    s->device = device_;
    s->generation = ++generation_;
    const auto on_state = [](pa_context*, void* data) {
        auto* stream = static_cast<Stream*>(data);
        PulseStreamLoop::wake(stream->loop);
        if (stream->stream) {
            stream->check_ended();
        }
    };
    Stream* raw = s.get();
    // Connected, the loop's lock is held until the stream is made and started.
    bool ready = s->connect("TarvexMic", format_, on_state, raw);
    QString failure;
    if (!ready) {
        failure = QStringLiteral("The sound server is not running.");
    } else {
        s->stream = pa_stream_new(s->context, "Microphone", &s->spec, nullptr);
        ready = s->stream != nullptr;
        if (ready) {
            pa_stream_set_state_callback(
                s->stream,
                [](pa_stream*, void* data) {
                    auto* stream = static_cast<Stream*>(data);
                    PulseStreamLoop::wake(stream->loop);
                    stream->check_ended();
                },
                raw);
            pa_stream_set_read_callback(
                s->stream,
                [](pa_stream*, size_t readable, void* data) {
                    voice_trace(VoiceStage::CaptureReady, static_cast<qint64>(readable));
                    static_cast<Stream*>(data)->device->post_ready();
                },
                raw);
            // One fragment, and with latency adjustment the source is asked for as little:
            // the server hands each fragment over as soon as the source has filled it.
            // A fragment of the whole buffer (a 20 ms frame) made the stream's latency
            // 40 ms (fragment plus source); at most 10 ms halves that, and the reader
            // frames what it is given.
            const qsizetype asked = std::min<qsizetype>(
                requested_bytes_ > 0 ? requested_bytes_ : format_.bytesForDuration(PULSE_FRAME_US),
                format_.bytesForDuration(MAX_FRAGMENT_US));
            pa_buffer_attr attr;
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(-1);
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(std::max<qsizetype>(frame_bytes, asked - asked % frame_bytes));
            // Never moved: when the chosen microphone goes, the server would carry the
            // stream over to its default source and another microphone would go on air.
            // Unmoved, the stream fails and the loss is reported.
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                                              | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
            ready = pa_stream_connect_record(s->stream, source_.constData(), &attr, flags) == 0 && s->wait_for_stream();
        }
        if (!ready) {
            const int code = pa_context_errno(s->context);
            failure = code == PA_ERR_NOENTITY ? QStringLiteral("The selected microphone is not connected.")
                                              : QStringLiteral("The sound server refused the microphone: %1")
                                                    .arg(QString::fromUtf8(pa_strerror(code)));
        }
        s->running = ready;
        pa_threaded_mainloop_unlock(s->loop);
    }
    if (!ready) {
        // The loop's thread may post to the device: it ends first.
        s.reset();
        return fail_open(failure);
    }
    device_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    stream_ = std::move(s);
    set_state(QAudio::ActiveState);
    return device_;
}

QIODevice* PulseAudioCapture::fail_open(const QString& text)
{
    error_ = QAudio::OpenError;
    error_text_ = text;
    return nullptr;
}

void PulseAudioCapture::stop()
{
    if (!stream_) {
        return;
    }
    // The loop's thread ends with the stream: nothing reads the device after this.
    stream_.reset();
    device_->close();
    set_state(QAudio::StoppedState);
}

void PulseAudioCapture::stream_ended(quint64 generation, const QString& cause)
{
    // An end posted by an earlier start's stream is old news.
    if (!stream_ || stream_->generation != generation) {
        return;
    }
    error_ = QAudio::IOError;
    error_text_ = cause;
    stop();
}

void PulseAudioCapture::set_volume(double volume)
{
    volume_ = std::clamp(volume, 0.0, 1.0);
}

void PulseAudioCapture::set_buffer_size(qsizetype bytes)
{
    requested_bytes_ = std::max<qsizetype>(0, bytes);
}

// The buffer as set: the server delivers it in fragments of at most 10 ms (granted()).
qsizetype PulseAudioCapture::buffer_size() const
{
    return requested_bytes_;
}

PulseAudioCapture::Granted PulseAudioCapture::granted() const
{
    Granted g;
    if (!stream_) {
        return g;
    }
    if (const auto granted = stream_->granted_buffer()) {
        g.fragment = granted->fragsize;
    }
    return g;
}

qint64 PulseAudioCapture::available() const
{
    if (!stream_) {
        return 0;
    }
    pa_threaded_mainloop_lock(stream_->loop);
    const size_t readable = pa_stream_readable_size(stream_->stream);
    const qint64 held = stream_->carry.size() + (readable == static_cast<size_t>(-1) ? 0 : qint64(readable));
    pa_threaded_mainloop_unlock(stream_->loop);
    return held;
}

qint64 PulseAudioCapture::read_pcm(char* data, qint64 size)
{
    if (!stream_) {
        return -1;
    }
    // Whole samples only, so that the gain below never splits one.
    size -= size % 2;
    if (size <= 0) {
        return 0;
    }
    Stream& s = *stream_;
    qint64 taken = 0;
    pa_threaded_mainloop_lock(s.loop);
    if (!s.carry.isEmpty()) {
        taken = std::min<qint64>(size, s.carry.size());
        std::memcpy(data, s.carry.constData(), static_cast<size_t>(taken));
        s.carry.remove(0, taken);
    }
    while (taken < size && pa_stream_get_state(s.stream) == PA_STREAM_READY) {
        const void* fragment = nullptr;
        size_t length = 0;
        if (pa_stream_peek(s.stream, &fragment, &length) < 0 || length == 0) {
            break;
        }
        const qint64 use = std::min<qint64>(size - taken, qint64(length));
        // A hole (nothing was recorded there) reads as silence, so the timing holds.
        if (fragment) {
            std::memcpy(data + taken, fragment, static_cast<size_t>(use));
            if (use < qint64(length)) {
                s.carry.append(static_cast<const char*>(fragment) + use, qsizetype(length) - qsizetype(use));
            }
        } else {
            std::memset(data + taken, 0, static_cast<size_t>(use));
            if (use < qint64(length)) {
                s.carry.append(QByteArray(qsizetype(length) - qsizetype(use), '\0'));
            }
        }
        taken += use;
        pa_stream_drop(s.stream);
    }
    pa_threaded_mainloop_unlock(s.loop);
    if (volume_ < 1.0) {
        auto* samples = reinterpret_cast<qint16*>(data);
        scale_samples(samples, samples, static_cast<std::size_t>(taken / 2), volume_);
    }
    return taken;
}

void PulseAudioCapture::set_state(QAudio::State state)
{
    if (state_ != state) {
        state_ = state;
        emit state_changed(state);
    }
}

}  // namespace tarvex
