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
