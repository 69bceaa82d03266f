/*
 * Supplies the time-out and hang choices, finds the choice that fits a stored value, and turns
 * choices into numbers and short display texts. Selection runs in two passes, equality first and
 * then the nearest whole number, so a stored value that is no longer offered still lands on an
 * entry. The functions keep no state, and bad input gives a default or -1 rather than an error.
 */
#include "gateway/gateway_options.h"

#include <QMetaType>
#include <algorithm>
#include <cmath>
#include <optional>

namespace tarvex {

QList<GatewayOption> gateway_timeout_options()
{
    QList<GatewayOption> options;
    for (int minutes = 1; minutes <= 10; ++minutes) {
        options.append({QStringLiteral("%1 minute%2").arg(minutes).arg(minutes == 1 ? "" : "s"), minutes * 60});
    }
    return options;
}

QList<GatewayOption> gateway_hang_options()
{
    return {
        {QStringLiteral("OFF"), 0},           {QStringLiteral("200 ms"), 200},
        {QStringLiteral("400 ms"), 400},      {QStringLiteral("600 ms"), 600},
        {QStringLiteral("800 ms"), 800},      {QStringLiteral("1 second"), 1000},
        {QStringLiteral("2 seconds"), 2000},  {QStringLiteral("3 seconds"), 3000},
    };
}

namespace {
bool is_number(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool is_text(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// A number without a fraction; text is read only when asked (the value, never an entry).
std::optional<long long> whole_number(const QVariant& value, bool accept_text)
{
    double number = 0.0;
    if (is_number(value)) {
        number = value.toDouble();
    } else if (accept_text && is_text(value)) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // The limit lies just under 2^53, up to which a double holds every whole number exactly, so
    // the cast below cannot overflow and neither can the difference of two results.
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<long long>(number);
}

// Numbers compare across types, so an int 600 equals a double 600.0, but the text "600" does not
// equal the number 600; that pair is matched by the nearest-number pass of choose_option_index, at
// distance 0.
bool same_data(const QVariant& entry, const QVariant& value)
{
    if (is_number(entry) && is_number(value)) {
        return entry.toDouble() == value.toDouble();
    }
    if (is_text(entry) && is_text(value)) {
        return entry.toString() == value.toString();
    }
    return entry.isValid() && value.isValid() && entry.typeId() == value.typeId() && entry == value;
}
}  // namespace

int choose_option_index(const QVariantList& entry_data, const QVariant& value)
{
    for (int i = 0; i < entry_data.size(); ++i) {
        if (same_data(entry_data.at(i), value)) {
            return i;
        }
    }
    const std::optional<long long> wanted = whole_number(value, true);
    if (!wanted) {
        return -1;
    }
    int best = -1;
    long long best_distance = 0;
    // With the hang entries, a value of 500 is 100 away from both 400 and 600; the strict
    // comparison keeps the earlier one, so index 2 (400 ms) is returned. Entries that hold text
    // are skipped here.
    for (int i = 0; i < entry_data.size(); ++i) {
        const std::optional<long long> entry = whole_number(entry_data.at(i), false);
        if (!entry) {
            continue;
        }
        const long long distance = std::llabs(*entry - *wanted);
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

int gateway_timeout_seconds_from(const QVariant& data)
{
    bool ok = false;
    const int seconds = data.isValid() && !data.isNull() ? data.toInt(&ok) : 0;
    // ok stays false for missing data and for text that is no integer, so both give 600, while a
    // readable 30 is raised to 60.
    return std::clamp(ok ? seconds : 600, 60, 600);
}

int gateway_hang_milliseconds_from(const QVariant& data)
{
    bool ok = false;
    const int ms = data.isValid() && !data.isNull() ? data.toInt(&ok) : 0;
    return ok ? ms : 0;
}

QString format_tot_duration(double seconds)
{
    // The fraction is dropped, so 59.9 shows as 00:59. NaN and infinity count as 0. The width of 2
    // below is only a minimum: 6000 seconds give 100:00.
    const long long total = seconds > 0.0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString dashboard_rx_display_name(const QString& method)
{
    if (method.isEmpty()) {
        return QStringLiteral("Manual");
    }
    if (method == QLatin1String("CAT Busy")) {
        return QStringLiteral("CAT");
    }
    static const QString cos_prefix = QStringLiteral("Serial COS - ");
    for (const char* line : {"CTS", "DSR", "DCD"}) {
        if (method == cos_prefix + QLatin1String(line)) {
            return QStringLiteral("COS-") + QLatin1String(line);
        }
    }
    return method;
}

}  // namespace tarvex
