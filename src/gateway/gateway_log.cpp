/*
 * Defines the logging category that the header declares for gateway messages.
 */
#include "gateway/gateway_log.h"

namespace tarvex {

Q_LOGGING_CATEGORY(gateway_log, "Tarvex.gateway")

}  // namespace tarvex
