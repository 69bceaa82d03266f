#pragma once
// The voice subsystem's log category, "Tarvex.voice" (the log line does not show it).

#include <QLoggingCategory>

namespace tarvex {

Q_DECLARE_LOGGING_CATEGORY(voice_log)

}  // namespace tarvex
