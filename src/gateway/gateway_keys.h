#pragma once
// Settings keys of the radio gateway.

#include <QString>

namespace tarvex {

// The per-identity gateway settings record (JSON text): "gateway/<CALLSIGN>/settings_json".
inline QString gateway_settings_key(const QString& callsign)
{
    return QStringLiteral("gateway/") + callsign.toUpper() + QStringLiteral("/settings_json");
}

// One field of the per-identity CAT profile: "gateway/<CALLSIGN>/cat/<field>".
inline QString gateway_cat_key(const QString& callsign, const QString& field)
{
    return QStringLiteral("gateway/") + callsign.toUpper() + QStringLiteral("/cat/") + field;
}

namespace keys {
// Read only, from installations that predate the per-identity keys.
inline const QString GATEWAY_LEGACY_RECORD = QStringLiteral("radio_gateway/json");
inline const QString GATEWAY_LEGACY_CAT_MANUFACTURER = QStringLiteral("gateway/cat_manufacturer");
inline const QString GATEWAY_LEGACY_CAT_MODEL = QStringLiteral("gateway/cat_model");
inline const QString GATEWAY_LEGACY_CAT_PROTOCOL = QStringLiteral("gateway/cat_protocol");
inline const QString GATEWAY_LEGACY_CIV_RADIO_ADDRESS = QStringLiteral("gateway/civ_radio_address");
inline const QString GATEWAY_LEGACY_CIV_CONTROLLER_ADDRESS = QStringLiteral("gateway/civ_controller_address");
}  // namespace keys

}  // namespace tarvex
