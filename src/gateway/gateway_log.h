#pragma once
// The gateway subsystem's log category, "Tarvex.gateway" (the log line does not show it).

#include <QLoggingCategory>

namespace tarvex {

Q_DECLARE_LOGGING_CATEGORY(gateway_log)

}  // namespace tarvex
