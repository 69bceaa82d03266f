#pragma once
// What the speaker's and the microphone's libpulse streams share: a threaded main loop
// (libpulse's own event thread), one connection to the running server and one stream
// of 16-bit samples. The owner makes the stream and drives it under the loop's lock.

#include <QAudioFormat>
#include <atomic>
#include <cstddef>
#include <optional>
#include <pulse/pulseaudio.h>
#include <sys/types.h>

namespace tarvex {

// One voice frame: what the streams ask the server to hand on at a time.
inline constexpr qint64 PULSE_FRAME_US = 20000;

struct PulseStreamLoop {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_sample_spec spec{};

    PulseStreamLoop() = default;
    PulseStreamLoop(const PulseStreamLoop&) = delete;
    PulseStreamLoop& operator=(const PulseStreamLoop&) = delete;
    // The stream and the connection go first, then the loop's thread is stopped (joined).
    ~PulseStreamLoop();

    // Starts the loop's thread as `thread_name` and connects for `format`'s samples;
    // `on_state` (given `data`) hears of every change of the connection and must wake
    // the loop. The loop's thread is made real-time where this user may
    // (voice/realtime_thread.h). True: connected, with the loop's lock held. False: the
    // lock is not held.
    bool connect(const char* thread_name, const QAudioFormat& format, pa_context_notify_cb_t on_state, void* data);
    // Under the lock: until the stream is ready (true) or has failed.
    bool wait_for_stream();
    // From a state callback given the loop: what a wait above waits for.
    static void wake(void* loop);
    // The stream's buffer as the server granted it, read under the lock.
    std::optional<pa_buffer_attr> granted_buffer() const;

private:
    bool wait_for_context();
    static void context_changed(pa_context* context, void* self);

    pa_context_notify_cb_t on_state_ = nullptr;
    void* on_state_data_ = nullptr;
    std::atomic<pid_t> thread_id_{0};  // the loop's thread, once it has told a change
};

// Linear gain, as Qt's sources and sinks apply their volume: `count` samples from `in`
// to `out` (the same samples allowed).
void scale_samples(const qint16* in, qint16* out, std::size_t count, double volume);

}  // namespace tarvex
