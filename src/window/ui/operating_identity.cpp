// The operating station identity: the station name of every connection, the role
// gates, and the switch between the personal, link and repeater identities.

#include "window/ui/tarvex_window.h"

namespace tarvex {

namespace {
constexpr int kStationNameMaxChars = 32;
}

QString TarvexWindow::_current_station_name() const
{
    if (!identity.active_station_callsign.isEmpty()) {
        // Callsigns are ASCII, so a cut by code units never splits a character.
        return identity.active_station_callsign.left(kStationNameMaxChars);
    }
    const auto own = channels.station_profiles.constFind(signed_in_username.toCaseFolded());
    QString name = own != channels.station_profiles.constEnd() ? own->value(QStringLiteral("callsign")).toString()
                                                                : QString();
    if (name.trimmed().isEmpty()) {
        name = signed_in_username;
    }
    return name.trimmed().toUpper();
}

bool TarvexWindow::_is_gateway_identity() const
{
    return identity.active_station_role == QLatin1String("link")
           || identity.active_station_role == QLatin1String("repeater");
}

bool TarvexWindow::_active_identity_can_manage_resources() const
{
    return identity.active_station_role == QLatin1String("user");
}

void TarvexWindow::_switch_station_identity(const QString& station_callsign) {}

void TarvexWindow::_refresh_role_dependent_ui() {}

void TarvexWindow::_load_active_identity_profile() {}

}  // namespace tarvex
