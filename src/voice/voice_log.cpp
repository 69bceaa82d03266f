/*
 * Defines the category object behind the voice code's qCWarning(voice_log) calls.
 */
#include "voice/voice_log.h"

namespace tarvex {

Q_LOGGING_CATEGORY(voice_log, "Tarvex.voice")

}  // namespace tarvex
