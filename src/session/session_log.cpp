/*
 * Defines the category under which settings.cpp warns of unreadable settings.
 */
#include "session/session_log.h"

namespace tarvex {

Q_LOGGING_CATEGORY(session_log, "Tarvex.session")

}  // namespace tarvex
