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
// bounded first. Round-robin at a low priority, below the sound server's, and never
// inherited by a child process. When neither grants it the thread stays as it was: the
// voice paths work the same, only less steadily under load.
//
// The scheduler's answer is a system call; RealtimeKit's is a bus round trip, so it is
// asked on a helper thread and the caller never waits for it (a microphone opens while
// the UI thread waits at a press). Its limits, and whether it answers at all, are read
// once per run.
//
// A real-time thread that runs past its soft RLIMIT_RTTIME without a pause is sent
// SIGXCPU, whose default action ends the program, and at the hard limit SIGKILL. Where
// a hard limit holds, the soft one is kept at half of it (at most 100 ms: a voice thread
// sleeps every 20 ms frame), and SIGXCPU demotes the thread that overran to normal
// scheduling, logged, long before the hard limit.

#include <QString>
#include <chrono>
#include <future>
#include <memory>
#include <sys/types.h>

namespace tarvex {

// One step below PulseAudio's own default (5), which feeds and drains these threads.
constexpr int VOICE_THREAD_PRIORITY = 4;

// Run time without a pause past which a real-time voice thread counts as spinning.
constexpr long long VOICE_RTTIME_SOFT_US = 100000;

enum class RealtimeGrant {
    Scheduler,    // granted directly
    RealtimeKit,  // granted by RealtimeKit
    Refused,      // neither: the thread keeps its normal scheduling
};

// What one run has learnt of RealtimeKit, and the requests it makes of it. The program
// uses one (process()); a test makes its own to start from a run that has asked nothing.
class RealtimeScheduler {
public:
    // A bus that takes longer is taken for one that does not answer. Nobody waits for it:
    // it only delays a grant.
    static constexpr std::chrono::milliseconds BUS_TIMEOUT{5000};

    explicit RealtimeScheduler(std::chrono::milliseconds bus_timeout = BUS_TIMEOUT);
    ~RealtimeScheduler();
    RealtimeScheduler(const RealtimeScheduler&) = delete;
    RealtimeScheduler& operator=(const RealtimeScheduler&) = delete;

    static RealtimeScheduler& process();

    // `thread_id` is a thread of this process (gettid()); 0 is the calling thread. Never
    // waits on the bus: granted by the scheduler, or refused when RealtimeKit is known
    // not to answer, the result is ready at once; else it comes from the helper thread.
    std::shared_future<RealtimeGrant> make_realtime(pid_t thread_id = 0, int priority = VOICE_THREAD_PRIORITY);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// RealtimeScheduler::process().make_realtime().
std::shared_future<RealtimeGrant> make_thread_realtime(pid_t thread_id = 0, int priority = VOICE_THREAD_PRIORITY);

// The calling thread's id.
pid_t current_thread_id();

// For a log line and the tests.
QString realtime_grant_text(RealtimeGrant grant);

}  // namespace tarvex
