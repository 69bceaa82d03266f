#pragma once
// Pure decisions of the main window's construction: its size, the operating identity
// and the own station's profile. No widgets and no settings writes here.

#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvex {

struct WindowSizes {
    QSize minimum;
    QSize initial;
};

// The minimum and initial size of the main window at the current UI_SCALE.
// `available`: the primary screen's available size; none when there is no screen.
WindowSizes compute_window_sizes(std::optional<QSize> available);

// The entries of the account's "station_identities" that are records, in order.
QList<QVariantMap> station_identity_records(const QVariantMap& account);

struct OperatingIdentity {
    QString callsign;  // upper case
    QString role;      // case-folded
    QString display_name;
};

// The identity the window operates as at start: the first identity whose role matches
// the stored role, else the first personal ("user") identity, else the account itself.
OperatingIdentity choose_operating_identity(const QVariantMap& account, const QList<QVariantMap>& identities,
                                            const QString& stored_role);

// The own station's entry of the station profile cache. `stored_transmission_type` and
// `stored_status` are the stored presence values (already defaulted by the caller).
QVariantMap own_station_profile(const OperatingIdentity& identity, const QString& signed_in_username,
                                const QVariantMap& account, const QString& stored_transmission_type,
                                const QString& stored_status);

// The 32 lower-case hexadecimal digits of a UUID written in a standard text form
// (plain, hyphenated, in braces or as a "urn:uuid:" name); none for anything else.
std::optional<QString> uuid_digits(const QString& text);

// A new random (version 4) UUID as 32 lower-case hexadecimal digits.
QString new_random_id();

// A record's text field: empty when the field is absent or null.
QString record_text(const QVariantMap& record, const QString& key);

}  // namespace tarvex
