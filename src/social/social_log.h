#pragma once
// The social subsystem's log category, "Tarvex.social" (the log line does not show it).

#include <QLoggingCategory>

namespace tarvex {

Q_DECLARE_LOGGING_CATEGORY(social_log)

}  // namespace tarvex
