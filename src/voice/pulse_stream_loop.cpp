/*
 * Opens a connection to the sound server as a blocking call on top of libpulse's event thread.
 * connect() starts the thread and sleeps until the state callback wakes it, then returns with the
 * lock held so that the owner can create its stream and call wait_for_stream(). A failed connect()
 * leaves what it made for the destructor, which copes with a missing stream or context. Sample
 * scaling stands apart from all this.
 */
#include "voice/pulse_stream_loop.h"

#include "voice/realtime_thread.h"

#include <cmath>

namespace tarvex {

PulseStreamLoop::~PulseStreamLoop()
{
    if (!loop) {
        return;
    }
    pa_threaded_mainloop_lock(loop);
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

bool PulseStreamLoop::connect(const char* thread_name, const QAudioFormat& format, pa_context_notify_cb_t on_state,
                              void* data)
{
    loop = pa_threaded_mainloop_new();
    if (!loop) {
        return false;
    }
    pa_threaded_mainloop_set_name(loop, thread_name);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tarvex");
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(format.sampleRate());
    spec.channels = static_cast<uint8_t>(format.channelCount());
    if (!context || !pa_sample_spec_valid(&spec)) {
        return false;
    }
    // Stored before connecting, which already calls context_changed() on this thread.
    on_state_ = on_state;
    on_state_data_ = data;
    pa_context_set_state_callback(context, &PulseStreamLoop::context_changed, this);
    // A listed device means a server runs: never start one.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    // Locked before the thread starts: it cannot handle events until wait_for_context() sleeps and
    // so lets go of the lock, and no wake-up falls between the state check and the sleep.
    pa_threaded_mainloop_lock(loop);
    if (pa_threaded_mainloop_start(loop) < 0 || !wait_for_context()) {
        pa_threaded_mainloop_unlock(loop);
        return false;
    }
    // The connection's news came on the loop's thread, which named itself there. Made
    // real-time without waiting: a RealtimeKit grant comes later, from its helper thread.
    if (const pid_t id = thread_id_.load()) {
        // Not reached with id 0, which make_realtime() would take to mean the calling thread.
        make_thread_realtime(id);
    }
    return true;
}

void PulseStreamLoop::context_changed(pa_context* context, void* self)
{
    auto* loop = static_cast<PulseStreamLoop*>(self);
    // The first change (connecting) is told on the caller's thread, inside the connect.
    if (loop->thread_id_.load() == 0 && pa_threaded_mainloop_in_thread(loop->loop)) {
        loop->thread_id_.store(current_thread_id());
    }
    loop->on_state_(context, loop->on_state_data_);
}

bool PulseStreamLoop::wait_for_context()
{
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            return true;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        // Sleeping releases the lock. Any signal ends the wait, so the state is read again each
        // time.
        pa_threaded_mainloop_wait(loop);
    }
}

bool PulseStreamLoop::wait_for_stream()
{
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            return true;
        }
        // An unconnected stream is not good either, so the owner must start connecting it before
        // waiting.
        if (!PA_STREAM_IS_GOOD(state)) {
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
}

void PulseStreamLoop::wake(void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

std::optional<pa_buffer_attr> PulseStreamLoop::granted_buffer() const
{
    pa_threaded_mainloop_lock(loop);
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
    // Copied under the lock, because the pointer leads into the stream. Taking the lock here rules
    // out calls from the loop's own callbacks.
    const std::optional<pa_buffer_attr> granted = attr ? std::optional<pa_buffer_attr>(*attr) : std::nullopt;
    pa_threaded_mainloop_unlock(loop);
    return granted;
}

void scale_samples(const qint16* in, qint16* out, std::size_t count, double volume)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Rounds to nearest, by default halves to even: 1001 at 0.5 is 500.5 and gives 500.
        // Nothing clamps the result, so volume must stay within 0 to 1; 30000 at 1.5 would be
        // 45000, beyond 32767.
        out[i] = static_cast<qint16>(std::lrint(static_cast<double>(in[i]) * volume));
    }
}

}  // namespace tarvex
