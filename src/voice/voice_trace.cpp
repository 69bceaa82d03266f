/*
 * Holds the process-wide sink pointer, null at start, and the function replacing it.
 */
#include "voice/voice_trace.h"

namespace tarvex {

namespace detail {
std::atomic<VoiceTraceSink> voice_trace_sink{nullptr};
}

void set_voice_trace_sink(VoiceTraceSink sink)
{
    detail::voice_trace_sink.store(sink, std::memory_order_relaxed);
}

}  // namespace tarvex
