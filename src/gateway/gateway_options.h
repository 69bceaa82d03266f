#pragma once
// The time-out and hang choices of the gateway page, choosing a list entry by its stored
// value, and the short texts the page shows for them.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace tarvex {

struct GatewayOption {
    QString label;
    int value = 0;
};

// "1 minute" .. "10 minutes", 60 .. 600 seconds.
QList<GatewayOption> gateway_timeout_options();
// "OFF", "200 ms" .. "3 seconds", in milliseconds.
QList<GatewayOption> gateway_hang_options();

inline constexpr int GATEWAY_PAGE_TIMEOUT_SECONDS = 180;  // the page's first choice
inline constexpr int GATEWAY_RESTORED_HANG_MS = 400;  // a record without a hang

// The entry to select for `value` among the entries' data, or -1 to change nothing: the
// first entry whose data equals it (numbers by value, texts exactly); else, when the value
// is a whole number (a number without a fraction, or the text of one), the numeric entry
// nearest to it, the first of equally near ones.
int choose_option_index(const QVariantList& entry_data, const QVariant& value);

// A time-out entry's data as seconds: no data counts as 600; clamped to 60..600.
int gateway_timeout_seconds_from(const QVariant& data);
// A hang entry's data as milliseconds: no data counts as 0.
int gateway_hang_milliseconds_from(const QVariant& data);

// mm:ss of a number of seconds; negative counts as 0 (600 gives "10:00", 59 "00:59").
QString format_tot_duration(double seconds);

// The short name of a receive method for the console: "CAT Busy" -> "CAT",
// "Serial COS - DSR" -> "COS-DSR"; empty -> "Manual"; anything else unchanged.
QString dashboard_rx_display_name(const QString& method);

}  // namespace tarvex
