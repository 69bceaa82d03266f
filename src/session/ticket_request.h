#pragma once
// The one-time login ticket for the voice server, fetched from the web API.

#include <QString>

namespace tarvex {

inline const QString TICKET_PATH = QStringLiteral("/auth/tcp-ticket");
inline const QString SESSION_EXPIRED_TEXT = QStringLiteral("Session expired; sign in again");
inline constexpr double TICKET_TIMEOUT_SECONDS = 10.0;

struct TicketResult {
    bool ok = false;
    QString ticket;  // secret: never logged
    QString error;   // text for the user when !ok
};

// Blocking: runs its own network access manager and event loop on the calling thread,
// which needs no event loop of its own. The time-out bounds the connection set-up and
// each wait for data.
TicketResult request_login_ticket(const QString& api_base_url, const QString& session_token,
                                  const QString& station_callsign, double timeout_seconds = TICKET_TIMEOUT_SECONDS);

}  // namespace tarvex
