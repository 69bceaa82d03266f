#pragma once
// The development server's web API, served by a FakeWebApi: sign-in, restore, the
// voice-server ticket, logout, password recovery, announcements, the profile and
// profile photos, answered from DevAccounts as the client expects them.

#include "support/dev_accounts.h"
#include "support/dev_traffic.h"
#include "support/fake_web_api.h"

namespace tarvex::test {

inline const QString DEV_SIGN_IN_FAILED_TEXT = QStringLiteral("Incorrect callsign, email or password.");
inline const QString DEV_SESSION_EXPIRED_TEXT = QStringLiteral("Session expired; sign in again");
// A request body this long is refused (a 5 MiB photo in Base64 fits).
inline constexpr qint64 DEV_MAX_REQUEST_BYTES = 8 * 1024 * 1024;

// Installs every endpoint on `api`; accounts and traffic must outlive it. All three
// live on one thread.
void install_dev_web_api(FakeWebApi& api, DevAccounts& accounts, DevTraffic& traffic);

}  // namespace tarvex::test
