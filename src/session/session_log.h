#pragma once
// The session subsystem's log category, "Tarvex.session" (the log line does not show it).

#include <QLoggingCategory>

namespace tarvex {

Q_DECLARE_LOGGING_CATEGORY(session_log)

}  // namespace tarvex
