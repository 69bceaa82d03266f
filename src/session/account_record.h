#pragma once
// The signed-in account and its station identities, as the login and restore
// replies carry them. Both stay plain key-value records passed on whole; every
// member reads as text, empty when missing.

#include "session/record_fields.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvex {

class StationIdentity : public RecordView {
public:
    using RecordView::RecordView;

    QString callsign() const { return text(QStringLiteral("callsign")); }
    // "user", "link" or "repeater"; case-folded so callers compare directly.
    QString role() const { return text(QStringLiteral("role")).trimmed().toCaseFolded(); }
    QString display_name() const { return text(QStringLiteral("display_name")); }
    // Set after a profile save; absent in login replies as a rule.
    QString city_state() const { return text(QStringLiteral("city_state")); }
    QString country() const { return text(QStringLiteral("country")); }
    QString public_email() const { return text(QStringLiteral("public_email")); }
    // Callsigns compare trimmed and ignoring case.
    bool has_callsign(const QString& callsign) const;
};

class AccountRecord : public RecordView {
public:
    using RecordView::RecordView;

    QString account_id() const { return text(QStringLiteral("account_id")); }
    QString email() const { return text(QStringLiteral("email")); }
    QString callsign() const { return text(QStringLiteral("callsign")); }
    QString country() const { return text(QStringLiteral("country")); }
    QString location() const { return text(QStringLiteral("location")); }
    QString full_name() const { return text(QStringLiteral("full_name")); }
    QString verification_status() const { return text(QStringLiteral("verification_status")); }
    // A status that begins with "verified", ignoring case.
    bool is_verified() const;
    QString public_email() const { return text(QStringLiteral("public_email")); }
    // The record items of station_identities, in order; other items are ignored.
    QList<StationIdentity> station_identities() const;
    std::optional<StationIdentity> find_identity(const QString& callsign) const;
};

}  // namespace tarvex
