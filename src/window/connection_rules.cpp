/*
 * Pure decisions for connecting: how long to wait, which settings key and profile to use, whether
 * a port is usable and what a server text means. They keep no state, so the order of calls does
 * not matter. Port checking takes two steps: port_number parses the field and port_in_range judges
 * the result, which lets a caller tell unreadable text from a number out of range.
 */
#include "window/connection_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvex {

int reconnect_delay_ms(int attempt_index)
{
    const int last = static_cast<int>(AUTO_RECONNECT_DELAYS_MS.size()) - 1;
    // Clamped at both ends: a negative index gets the first delay. The table must not be empty.
    return AUTO_RECONNECT_DELAYS_MS[static_cast<size_t>(std::clamp(attempt_index, 0, last))];
}

int countdown_seconds(double deadline, double now)
{
    // With 2.1 seconds left this gives 3, and 0 comes once the deadline is reached.
    return std::max(0, static_cast<int>(std::ceil(deadline - now)));
}

QString channel_session_station(const QString& station_name)
{
    const QString station = station_name.trimmed().toCaseFolded();
    return station.isEmpty() ? QStringLiteral("default") : station;
}

std::optional<qint64> port_number(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Digits only: a sign or a blank inside is no port.
    const auto ascii_digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (trimmed.isEmpty() || !std::all_of(trimmed.begin(), trimmed.end(), ascii_digit)) {
        return std::nullopt;
    }
    // Twenty nines overflow qint64 and become its maximum, which port_in_range refuses; "0080"
    // reads as 80.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok) {
        // Too many digits for a number: certainly outside every port range.
        return std::numeric_limits<qint64>::max();
    }
    return value;
}

bool port_in_range(qint64 port)
{
    return port >= 1 && port <= 65535;
}

bool is_server_profile_key(const QString& key)
{
    for (const ServerProfile& profile : SERVER_PROFILES()) {
        if (profile.key == key) {
            return true;
        }
    }
    return false;
}

ServerProfile server_profile_or_default(const QString& key)
{
    // One copy serves both passes and the last resort, front(), which needs a non-empty list.
    const std::vector<ServerProfile> profiles = SERVER_PROFILES();
    for (const ServerProfile& profile : profiles) {
        if (profile.key == key) {
            return profile;
        }
    }
    for (const ServerProfile& profile : profiles) {
        if (profile.key == DEFAULT_SERVER_PROFILE) {
            return profile;
        }
    }
    return profiles.front();
}

bool is_unsupported_message_error(const QString& text)
{
    return text.contains(QLatin1String("unsupported message type"), Qt::CaseInsensitive);
}

bool is_permanent_login_error(const QString& text)
{
    // One match is enough; the second text also matches STATION_NAME_RULE_TEXT.
    return text.contains(QLatin1String("station name already connected"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("station name must be"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("login rejected"), Qt::CaseInsensitive);
}

}  // namespace tarvex
