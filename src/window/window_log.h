#pragma once
// The window subsystem's log category, "Tarvex.window" (the log line does not show it).

#include <QLoggingCategory>

namespace tarvex {

Q_DECLARE_LOGGING_CATEGORY(window_log)

}  // namespace tarvex
