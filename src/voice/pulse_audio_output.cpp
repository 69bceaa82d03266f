#include "voice/pulse_audio_output.h"

#include "voice/pulse_stream_loop.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <algorithm>
#include <vector>

namespace tarvex {

namespace {

// The buffer when none was set: what the voice path asks for.
constexpr qint64 DEFAULT_BUFFER_US = 160000;
// How far ahead of the play position the stream is kept: what a late writer (a late
// tick, the sound server's own thread waiting for a processor) may be late before the
// stream runs dry. One frame: with late writes kept whole and a catch-up given back
// (below) it holds on a busy machine, where 40 ms only added 20 ms to every over.
constexpr qint64 LEAD_US = 20000;
// What the device is asked to hold beyond the stream's buffer.
constexpr qint64 DEVICE_US = 10000;
// A stream more than this beyond its lead (a late writer's catch-up queued whole, a
// device slower than the writer's clock) gives the excess back: each frame written
// while it lasts loses an eighth of the excess at its quietest point, at least
// COMPACT_US and at most twice that (a tenth to a fifth of the frame), so no frame is
// lost and 60 ms come back in under half a second.
constexpr qint64 COMPACT_ABOVE_US = 10000;
constexpr qint64 COMPACT_US = 2000;
constexpr qint64 COMPACT_FADE_US = 1000;
// How late a write may be and still be played whole (see write_pcm).
constexpr qint64 KEEP_LATE_US = 40000;
// A device that stalled without catching up leaves more queued for good than the
// compaction gives back in time: once the stream has stayed this far beyond its lead
// for SUSTAINED_MS, what it holds is dropped and it starts a lead ahead again.
constexpr qint64 HIGH_ABOVE_LEAD_US = 100000;
constexpr qint64 SUSTAINED_MS = 500;
// A catch-up is one burst of writes: a write wholly past its time that comes this long
// after one that also was is behind for good (the older frames of the catch-up were
// skipped), and is put a lead ahead instead of landing where the server drops it.
constexpr qint64 BURST_GAP_NS = 5000000;
// Writes in a row under half the lead ahead before the lead is put back.
constexpr int SHORT_WRITES = 3;

}  // namespace

qsizetype cut_quietest(qint16* samples, qsizetype count, qsizetype cut, qsizetype fade)
{
    fade = std::max<qsizetype>(fade, 0);
    const qsizetype span = cut + fade;
    if (cut <= 0 || count < span + 1) {
        return count;
    }
    // The stretch [at, at + span) is what the seam touches: the quietest one is taken.
    std::vector<qint64> prefix(static_cast<std::size_t>(count) + 1, 0);
    for (qsizetype i = 0; i < count; ++i) {
        prefix[i + 1] = prefix[i] + std::abs(static_cast<qint64>(samples[i]));
    }
    qsizetype at = 0;
    qint64 quietest = prefix[span];
    for (qsizetype i = 1; i + span <= count; ++i) {
        const qint64 energy = prefix[i + span] - prefix[i];
        if (energy < quietest) {
            quietest = energy;
            at = i;
        }
    }
    // The samples before the cut fade into those after it.
    for (qsizetype i = 0; i < fade; ++i) {
        const double w = static_cast<double>(i + 1) / static_cast<double>(fade + 1);
        samples[at + i] = static_cast<qint16>(std::lround(samples[at + i] * (1.0 - w) + samples[at + cut + i] * w));
    }
    std::copy(samples + at + span, samples + count, samples + at + fade);
    return count - cut;
}

// Named outside this file: the stream below holds one.
class PulseStreamDevice final : public QIODevice {
public:
    explicit PulseStreamDevice(PulseAudioOutput* owner) : QIODevice(owner), owner_(owner) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override { return owner_->write_pcm(data, size); }

private:
    PulseAudioOutput* owner_;
};

// One started output: its event loop (and thread), connection and stream.
struct PulseAudioOutput::Stream : PulseStreamLoop {
    PulseAudioOutput* owner = nullptr;
    PulseStreamDevice* device = nullptr;  // the owner's, which outlives every stream
    quint64 generation = 0;
    bool running = false;  // set once started: an end after it is reported
    bool ended = false;
    std::vector<qint16> scaled;
    qint64 lead_bytes = 0;
    qint64 frame_us = 0;
    // Started corked: the play position stands still until the first write, which
    // starts it a lead behind that write.
    bool corked = true;
    qint64 keep_late_bytes = 0;
    qint64 high_bytes = 0;
    qint64 compact_above_bytes = 0;
    qint64 compact_bytes = 0;
    qint64 fade_bytes = 0;
    QElapsedTimer high_since;  // valid while the stream stays high_bytes ahead
    QElapsedTimer last_write;
    bool last_write_past = false;  // it landed wholly past its time and was dropped
    int short_writes = 0;          // writes in a row made under half the lead ahead

    ~Stream()
    {
        if (loop) {
            pa_threaded_mainloop_lock(loop);
            running = false;
            pa_threaded_mainloop_unlock(loop);
        }
    }

    // Under the lock, on the loop's thread: a stream or connection that ends while
    // playing (the speaker went, the server stopped) is reported once, on the owner's
    // thread.
    void check_ended()
    {
        if (!running || ended || !stream) {
            return;
        }
        const bool context_good = PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        if (context_good && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            return;
        }
        ended = true;
        const QString cause = context_good ? QStringLiteral("The speaker was disconnected.")
                                           : QStringLiteral("The sound server stopped.");
        QMetaObject::invokeMethod(
            device, [target = owner, g = generation, cause] { target->stream_ended(g, cause); }, Qt::QueuedConnection);
    }
};

PulseAudioOutput::PulseAudioOutput(QByteArray sink, const QAudioFormat& format)
    : sink_(std::move(sink)), format_(format)
{
}

PulseAudioOutput::~PulseAudioOutput()
{
    stop();
}

QIODevice* PulseAudioOutput::start()
{
    stop();
    error_ = QAudio::NoError;
    error_text_.clear();
    const int frame_bytes = format_.bytesPerFrame();
    if (sink_.isEmpty()) {
        return fail_open(QStringLiteral("The selected speaker is not connected."));
    }
    if (!format_.isValid() || format_.sampleFormat() != QAudioFormat::Int16 || frame_bytes <= 0) {
        return fail_open(QStringLiteral("The speaker cannot play this audio format."));
    }
    if (!device_) {
        device_ = new PulseStreamDevice(this);
    }
    auto s = std::make_unique<Stream>();
    s->owner = this;
    s->device = device_;
    s->generation = ++generation_;
    const auto on_state = [](pa_context*, void* data) {
        auto* stream = static_cast<Stream*>(data);
        PulseStreamLoop::wake(stream->loop);
        stream->check_ended();
    };
    if (!s->connect("TarvexSpeaker", format_, on_state, s.get())) {
        return fail_open(QStringLiteral("The sound server is not running."));
    }
    s->stream = pa_stream_new(s->context, "Voice", &s->spec, nullptr);
    bool ready = s->stream != nullptr;
    if (ready) {
        pa_stream_set_state_callback(
            s->stream,
            [](pa_stream*, void* data) {
                auto* stream = static_cast<Stream*>(data);
                PulseStreamLoop::wake(stream->loop);
                stream->check_ended();
            },
            s.get());
        const qsizetype asked = requested_bytes_ > 0 ? requested_bytes_ : format_.bytesForDuration(DEFAULT_BUFFER_US);
        const auto capacity = static_cast<uint32_t>(asked - asked % frame_bytes);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = capacity;
        // No prebuffer: the stream plays on through an underrun (silence), so its
        // read position keeps real time; write_pcm decides what a late write keeps.
        attr.prebuf = 0;
        // Without latency adjustment the server gives the device what the buffer
        // leaves after two requests: (capacity - device) / 2 each leaves it 10 ms. The
        // requests themselves do not pace this stream: the writer writes a frame a tick.
        const auto device = static_cast<uint32_t>(format_.bytesForDuration(DEVICE_US));
        uint32_t request = capacity > device ? (capacity - device) / 2 : static_cast<uint32_t>(-1);
        if (request != static_cast<uint32_t>(-1)) {
            request -= request % static_cast<uint32_t>(frame_bytes);
        }
        attr.minreq = request;
        attr.fragsize = static_cast<uint32_t>(-1);
        // Never moved to another sink: a speaker that goes ends the stream, reported above.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
                                                          | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
        ready = pa_stream_connect_playback(s->stream, sink_.constData(), &attr, flags, nullptr, nullptr) == 0
                && s->wait_for_stream();
    }
    QString failure;
    if (ready) {
        s->lead_bytes = format_.bytesForDuration(LEAD_US);
        s->keep_late_bytes = format_.bytesForDuration(KEEP_LATE_US);
        s->high_bytes = s->lead_bytes + format_.bytesForDuration(HIGH_ABOVE_LEAD_US);
        s->compact_above_bytes = format_.bytesForDuration(COMPACT_ABOVE_US);
        s->compact_bytes = format_.bytesForDuration(COMPACT_US);
        s->fade_bytes = format_.bytesForDuration(COMPACT_FADE_US);
        s->frame_us = PULSE_FRAME_US;
        s->running = true;
    } else {
        const int code = pa_context_errno(s->context);
        failure = code == PA_ERR_NOENTITY ? QStringLiteral("The selected speaker is not connected.")
                                          : QStringLiteral("The sound server refused the speaker: %1")
                                                .arg(QString::fromUtf8(pa_strerror(code)));
    }
    pa_threaded_mainloop_unlock(s->loop);
    if (!ready) {
        s.reset();
        return fail_open(failure);
    }
    device_->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    stream_ = std::move(s);
    set_state(QAudio::ActiveState);
    return device_;
}

QIODevice* PulseAudioOutput::fail_open(const QString& text)
{
    error_ = QAudio::OpenError;
    error_text_ = text;
    return nullptr;
}

void PulseAudioOutput::stop()
{
    if (!stream_) {
        return;
    }
    stream_.reset();
    device_->close();
    set_state(QAudio::StoppedState);
}

void PulseAudioOutput::stream_ended(quint64 generation, const QString& cause)
{
    if (!stream_ || stream_->generation != generation) {
        return;
    }
    error_ = QAudio::IOError;
    error_text_ = cause;
    stop();
}

void PulseAudioOutput::set_volume(double volume)
{
    volume_ = std::clamp(volume, 0.0, 1.0);
}

void PulseAudioOutput::set_buffer_size(qsizetype bytes)
{
    requested_bytes_ = std::max<qsizetype>(0, bytes);
}

qsizetype PulseAudioOutput::buffer_size() const
{
    if (!stream_) {
        return requested_bytes_;
    }
    const auto granted = stream_->granted_buffer();
    return granted ? static_cast<qsizetype>(granted->tlength) : requested_bytes_;
}

PulseAudioOutput::Granted PulseAudioOutput::granted() const
{
    Granted g;
    if (!stream_) {
        return g;
    }
    if (const auto granted = stream_->granted_buffer()) {
        g.target = granted->tlength;
        g.prebuffer = granted->prebuf;
        g.request = granted->minreq;
    }
    return g;
}

qsizetype PulseAudioOutput::bytes_free() const
{
    if (!stream_) {
        return 0;
    }
    pa_threaded_mainloop_lock(stream_->loop);
    const qsizetype free = free_locked();
    pa_threaded_mainloop_unlock(stream_->loop);
    return free;
}

// Room left: the buffer less what is still to be played, the device's share included.
// The server's write requests come in large steps, so the queue is read from the
// stream's timing, and from the requests only before the first timing report.
qsizetype PulseAudioOutput::free_locked() const
{
    pa_stream* stream = stream_->stream;
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
    if (!attr || pa_stream_get_state(stream) != PA_STREAM_READY) {
        return 0;
    }
    const auto capacity = static_cast<qsizetype>(attr->tlength);
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        const auto queued = negative ? qsizetype(0) : static_cast<qsizetype>(pa_usec_to_bytes(latency, &stream_->spec));
        return std::clamp<qsizetype>(capacity - queued, 0, capacity);
    }
    const size_t writable = pa_stream_writable_size(stream);
    if (writable == static_cast<size_t>(-1)) {
        return 0;
    }
    return std::min<qsizetype>(static_cast<qsizetype>(writable), capacity);
}

// How far the write position is behind the server's read position: how late the next
// write is. libpulse's latency of a playback stream stops at 0 and its stream time
// stands still while it was corked, so the last timing report is carried forward.
qint64 PulseAudioOutput::behind_locked() const
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_->stream);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt) {
        return 0;
    }
    const pa_usec_t age_us = timing->playing ? pa_timeval_age(&timing->timestamp) : 0;
    const qint64 read = timing->read_index + static_cast<qint64>(pa_usec_to_bytes(age_us, &stream_->spec));
    return std::max<qint64>(0, read - timing->write_index);
}

// How far the write position is ahead of the server's read position (0 when behind,
// -1 when unknown): the stream's own share of what is still to be heard, without the
// device's.
qint64 PulseAudioOutput::ahead_locked() const
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_->stream);
    // Before the first report after the uncork (or a seek from the read position) the
    // read position is not known.
    if (!timing || !timing->playing || timing->write_index_corrupt || timing->read_index_corrupt) {
        return -1;
    }
    const qint64 read =
        timing->read_index + static_cast<qint64>(pa_usec_to_bytes(pa_timeval_age(&timing->timestamp), &stream_->spec));
    return std::max<qint64>(0, timing->write_index - read);
}

qint64 PulseAudioOutput::write_pcm(const char* data, qint64 size)
{
    if (!stream_ || size < 0) {
        return -1;
    }
    Stream& s = *stream_;
    pa_threaded_mainloop_lock(s.loop);
    if (pa_stream_get_state(s.stream) != PA_STREAM_READY) {
        pa_threaded_mainloop_unlock(s.loop);
        error_ = QAudio::IOError;
        return -1;
    }
    const int frame_bytes = format_.bytesPerFrame();
    qint64 n = std::min<qint64>(size, free_locked());
    n -= n % frame_bytes;
    if (n <= 0) {
        pa_threaded_mainloop_unlock(s.loop);
        return 0;
    }
    const auto samples = static_cast<std::size_t>(n / 2);
    s.scaled.resize(samples);
    const auto* in = reinterpret_cast<const qint16*>(data);
    if (volume_ < 1.0) {
        scale_samples(in, s.scaled.data(), samples, volume_);
    } else {
        std::copy(in, in + samples, s.scaled.begin());
    }
    qint64 out_bytes = n;
    // A write past its time by up to KEEP_LATE_US (a late tick: the writer was late by
    // more than the lead) is not dropped where it overlaps what has been played: it is
    // put a lead ahead of the play position, whole, and the rest of a catch-up queues
    // behind it; the compaction below gives back what that adds. One later still was
    // due during a stall of the writer: it lands where it was due and the server drops
    // it, so a stall costs only the audio due while it lasted; a writer left behind for
    // good by a catch-up that skipped frames is put a lead ahead again (BURST_GAP_NS).
    const qint64 behind = s.corked ? 0 : behind_locked();
    const qint64 ahead = s.corked ? -1 : ahead_locked();
    const bool keep_late = behind > 0 && behind - n <= s.keep_late_bytes;
    const bool past = behind >= n && !keep_late;
    const bool resync = past && s.last_write_past && s.last_write.nsecsElapsed() >= BURST_GAP_NS;
    s.last_write_past = past && !resync;
    s.last_write.start();
    // A stream left short of its lead yet never behind (the play position moved closer,
    // or the writer's schedule did) underruns at every small jitter, and none of the
    // rules above sees it: once it has stayed under half its lead for SHORT_WRITES
    // writes in a row (not one late tick), the next write goes a lead ahead.
    const bool short_of_lead = behind == 0 && ahead >= 0 && ahead < s.lead_bytes / 2;
    s.short_writes = short_of_lead ? s.short_writes + 1 : 0;
    const bool restore_lead = s.short_writes > SHORT_WRITES;
    bool drop_queue = false;
    if (!s.corked && ahead > s.high_bytes) {
        if (!s.high_since.isValid()) {
            s.high_since.start();
        } else if (s.high_since.elapsed() > SUSTAINED_MS) {
            drop_queue = true;
        }
    } else {
        s.high_since.invalidate();
    }
    // Samples are cut one at a time: only a mono stream (the voice format) is compacted.
    if (!drop_queue && format_.channelCount() == 1 && ahead > s.lead_bytes + s.compact_above_bytes) {
        const qint64 excess = ahead - s.lead_bytes;
        const auto cut = static_cast<qsizetype>(std::clamp(excess / 8, s.compact_bytes, 2 * s.compact_bytes) / 2);
        out_bytes = 2 * cut_quietest(s.scaled.data(), static_cast<qsizetype>(samples), cut, s.fade_bytes / 2);
    }
    int64_t offset = 0;
    pa_seek_mode_t seek = PA_SEEK_RELATIVE;
    if (drop_queue) {
        if (pa_operation* op = pa_stream_flush(s.stream, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
        offset = s.lead_bytes;
        seek = PA_SEEK_RELATIVE_ON_READ;
        s.high_since.invalidate();
        s.last_write_past = false;
        s.short_writes = 0;
    } else if (s.corked) {
        offset = s.lead_bytes;
    } else if (restore_lead) {
        offset = s.lead_bytes - ahead;
        offset -= offset % frame_bytes;
        s.short_writes = 0;
    } else if (keep_late || resync) {
        // What the device holds has been read from the stream already.
        const pa_timing_info* timing = pa_stream_get_timing_info(s.stream);
        const pa_usec_t device_us = timing ? std::min<pa_usec_t>(timing->sink_usec, pa_usec_t(s.frame_us)) : 0;
        offset = behind + s.lead_bytes + static_cast<int64_t>(pa_usec_to_bytes(device_us, &s.spec));
        offset -= offset % frame_bytes;
    }
    // The seek leaves a hole, which plays as silence.
    int rc = pa_stream_write(s.stream, s.scaled.data(), static_cast<size_t>(out_bytes), nullptr, offset, seek);
    if (rc == 0 && s.corked) {
        s.corked = false;
        if (pa_operation* op = pa_stream_cork(s.stream, 0, nullptr, nullptr)) {
            pa_operation_unref(op);
        } else {
            rc = -1;
        }
    }
    pa_threaded_mainloop_unlock(s.loop);
    if (rc < 0) {
        error_ = QAudio::IOError;
        return -1;
    }
    return n;
}

void PulseAudioOutput::set_state(QAudio::State state)
{
    if (state_ != state) {
        state_ = state;
        emit state_changed(state);
    }
}

}  // namespace tarvex
