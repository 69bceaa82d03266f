#pragma once
// Start-up restore of a stored session: the token kept for the remembered callsign is
// handed back to the web API, or the offline account is used when it cannot be reached.

#include <QSettings>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvex {

struct RestoredSession {
    QVariantMap account;
    QString session_token;
};

// Runs on the UI thread and blocks for at most the restore's time-outs.
std::optional<RestoredSession> _restore_secure_session();

// The account rebuilt from the settings store when the web API cannot be reached.
QVariantMap offline_account(const QSettings& settings, const QString& callsign);

}  // namespace tarvex
