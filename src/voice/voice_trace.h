#pragma once
// Stage marks of the voice path, for a benchmark that follows frames from one program's
// microphone through the server to another program's speaker: each mark is the stage
// and a number (bytes or a sequence number); the sink adds the time. Off unless a sink
// is installed, where a mark costs one relaxed load.

#include <QtGlobal>
#include <atomic>

namespace tarvex {

enum class VoiceStage : int {
    CaptureReady,   // libpulse has captured audio (its event thread): readable bytes
    CaptureRead,    // the transmit thread read the capture: bytes
    Sent,           // a voice line was written to the socket: sequence
    Arrived,        // the wire thread took a voice line: sequence
    Queued,         // the receive thread took that packet: sequence
    Played,         // a pacing tick played this sequence (negative: concealed a missing one)
    SpeakerWrite,   // the receive thread wrote a frame to the speaker: bytes it held after
};

using VoiceTraceSink = void (*)(VoiceStage stage, qint64 value);

namespace detail {
extern std::atomic<VoiceTraceSink> voice_trace_sink;
}

// Installed once before the voice paths start; nullptr turns the marks off.
void set_voice_trace_sink(VoiceTraceSink sink);

inline bool voice_trace_on()
{
    return detail::voice_trace_sink.load(std::memory_order_relaxed) != nullptr;
}

inline void voice_trace(VoiceStage stage, qint64 value)
{
    if (const VoiceTraceSink sink = detail::voice_trace_sink.load(std::memory_order_relaxed)) {
        sink(stage, value);
    }
}

}  // namespace tarvex
