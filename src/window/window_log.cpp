/*
 * Defines the logging category that the window code's messages go through.
 */
#include "window/window_log.h"

namespace tarvex {

Q_LOGGING_CATEGORY(window_log, "Tarvex.window")

}  // namespace tarvex
