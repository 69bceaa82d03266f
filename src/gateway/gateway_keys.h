#pragma once
// Settings keys of the radio gateway.

#include <QString>

namespace tarvex {

// The per-identity gateway settings record (JSON text): "gateway/<CALLSIGN>/settings_json".
inline QString gateway_settings_key(const QString& callsign)
{
    return QStringLiteral("gateway/") + callsign.toUpper() + QStringLiteral("/settings_json");
}

}  // namespace tarvex
