#pragma once
// Station identity, channel role and transmission type helpers. Pure functions;
// none fails or keeps state.

#include <QLocale>
#include <QProcessEnvironment>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace tarvex {

inline const QString CHANNEL_ROLE_OWNER = QStringLiteral("owner");
inline const QString CHANNEL_ROLE_ADMIN = QStringLiteral("admin");
inline const QString CHANNEL_ROLE_MEMBER = QString();

struct TransmissionType {
    QString key;
    QString label;
    QString icon_kind;  // a line icon kind
    QString colour;
    QString suffix;
    QString tooltip;
};
// The nine transmission types in display order.
const std::vector<TransmissionType>& TRANSMISSION_TYPES();
const TransmissionType* find_transmission_type(const QString& key);

struct StationType {
    QString key;
    QString icon;       // emoji, empty when a line icon is drawn instead
    QString icon_kind;  // empty for emoji-only entries
    QString suffix;
    QString tooltip;
};
// The 16 station types, with the transmission types merged in place.
const std::vector<StationType>& STATION_TYPES();
// The entry for a type, falling back to "computer" for an unknown one.
const StationType& station_type_entry(const QString& key);

// (base callsign, role letter "L", "R" or empty).
std::pair<QString, QString> station_identity_parts(const QVariant& callsign);
QString station_identity_text(const QVariant& callsign);
QString station_identity_html(const QVariant& callsign);
bool validate_station_name(const QString& station_name);

// Whether every character of the name is one a callsign may hold: an ASCII letter or
// digit, "_", "/" or "-" (false for the empty text). The length is left to
// validate_station_name: a short or long name of these characters reads as itself.
bool fits_callsign_alphabet(const QString& name);

// A station name from outside that does not fit the callsign alphabet could pass for
// another station: a direction override, a zero-width character, a trailing blank or a
// look-alike letter leaves the same text on screen. Such a name is shown marked, with
// every character outside printable ASCII (the blank included) and "[" written out as
// "[U+XXXX]", so that it never reads as a callsign and two such names never read alike.
inline const QString NOT_A_CALLSIGN_MARK = QStringLiteral("\u26A0 ");
// The mark, then the name's first 32 characters written out as above ("…" when cut).
QString marked_station_name(const QString& name);
// The name as it is when it fits the callsign alphabet (or is empty), else
// marked_station_name: what the chat, the floor card and the recordings archive show of a
// station.
QString shown_station_name(const QString& name);
// station_identity_text of a name that fits the callsign alphabet (or is empty), else
// marked_station_name.
QString shown_station_identity_text(const QString& name);
QString normalize_channel_role(const QVariant& value);

QLocale::Territory _qlocale_any_region();
QString _qlocale_region_name(const QLocale& locale);

QString device_default_transmission_type(const QProcessEnvironment& env);
QString transmission_type_value(const QVariant& value, const QProcessEnvironment& env);
// The same for this process's environment, read once: a station list calls these per
// station, and a copy of the whole environment each time dominated its cost.
QString device_default_transmission_type();
QString transmission_type_value(const QVariant& value);

// Text form of a loose value: absent, null, false, zero and empty all give "".
QString loose_text(const QVariant& value);

}  // namespace tarvex
