#pragma once
// Real-time scheduling for the voice threads (the microphone's and the speaker's libpulse
// loops, the transmit and the receive thread), as far as this user may have it. On a
// loaded machine a normal thread waited up to about 100 ms for a processor, while the
// sound server's own threads, real-time, did not; each such wait upstream of the
// listener's jitter buffer stayed in its depth for the rest of the over.
//
// The way a desktop grants it to a normal user, in order: the scheduler directly (a
// real-time limit, RLIMIT_RTPRIO, as the audio group commonly has, or the capability);
// else RealtimeKit on the system bus, which asks that the process's RLIMIT_RTTIME be
// bounded first (a real-time thread that never sleeps is then stopped). Round-robin at a
// low priority, below the sound server's, and never inherited by a child process. When
// neither grants it the thread stays as it was: the voice paths work the same, only
// less steadily under load.

#include <QString>
#include <sys/types.h>

namespace tarvex {

// One step below PulseAudio's own default (5), which feeds and drains these threads.
constexpr int VOICE_THREAD_PRIORITY = 4;

enum class RealtimeGrant {
    Scheduler,    // granted directly
    RealtimeKit,  // granted by RealtimeKit
    Refused,      // neither: the thread keeps its normal scheduling
};

// `thread_id` is a thread of this process (gettid()); 0 is the calling thread.
RealtimeGrant make_thread_realtime(pid_t thread_id = 0, int priority = VOICE_THREAD_PRIORITY);

// The calling thread's id.
pid_t current_thread_id();

// For a log line and the tests.
QString realtime_grant_text(RealtimeGrant grant);

}  // namespace tarvex
