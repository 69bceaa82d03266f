/*
 * Compares callsigns and reads verification from the account record, rebuilding the identity list
 * on each call.
 */
#include "session/account_record.h"

namespace tarvex {

bool StationIdentity::has_callsign(const QString& other) const
{
    const QString mine = callsign().trimmed().toCaseFolded();
    // The empty check stops an identity without a callsign from matching an empty search text.
    return !mine.isEmpty() && mine == other.trimmed().toCaseFolded();
}

bool AccountRecord::is_verified() const
{
    return verification_status().startsWith(QLatin1String("verified"), Qt::CaseInsensitive);
}

QList<StationIdentity> AccountRecord::station_identities() const
{
    QList<StationIdentity> out;
    for (const QVariant& item : record_list_field(record_, QStringLiteral("station_identities"))) {
        out.append(StationIdentity(item));
    }
    return out;
}

std::optional<StationIdentity> AccountRecord::find_identity(const QString& callsign) const
{
    // If two identities share a callsign, the first in record order is returned.
    for (const StationIdentity& identity : station_identities()) {
        if (identity.has_callsign(callsign)) {
            return identity;
        }
    }
    return std::nullopt;
}

}  // namespace tarvex
