#pragma once
// The one-time login ticket for the voice server, fetched from the web API.

#include "session/web_api.h"

#include <QString>

namespace tarvex {

inline const QString SESSION_EXPIRED_TEXT = QStringLiteral("Session expired; sign in again");

struct TicketResult {
    bool ok = false;
    QString ticket;  // secret: never logged
    QString error;   // text for the user when !ok
};

// Blocking, with its own network access manager and event loop on the calling thread
// (the connection worker). An error reply is read like any other, so the server's own
// "error" text reaches the user. `control` lets another thread cut the wait short.
TicketResult request_login_ticket(const QString& api_base_url, const QString& session_token,
                                  const QString& station_callsign, int timeout_ms = WEB_API_TICKET_TIMEOUT_MS,
                                  const std::shared_ptr<WebApiCallControl>& control = nullptr);

}  // namespace tarvex
