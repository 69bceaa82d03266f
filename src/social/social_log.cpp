/*
 * Defines the log category declared in the header, once per program.
 */
#include "social/social_log.h"

namespace tarvex {

Q_LOGGING_CATEGORY(social_log, "Tarvex.social")

}  // namespace tarvex
