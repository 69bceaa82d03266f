/*
 * Works out what the window needs at its start from plain values: its size, the identity it
 * operates as, that station's profile record, and UUID text. Identity data flows one way:
 * station_identity_records filters the account's list, choose_operating_identity picks one entry,
 * and own_station_profile relies on the case-folded role that comes out of it. Record fields are
 * read through record_text, so absent and null fields turn into empty text and the fallbacks for
 * empty text cover them too.
 */
#include "window/window_construction.h"

#include "session/constants.h"
#include "session/ui_scale.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace tarvex {

QString record_text(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

namespace {
bool is_hex_digits(const QString& text)
{
    // Takes lower-case digits only, so the caller lowers the text first. Empty text passes, which
    // is why uuid_digits checks the length as well.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}
}  // namespace

WindowSizes compute_window_sizes(std::optional<QSize> available)
{
    int min_w = static_cast<int>(std::nearbyint(BASE_WINDOW_MIN_WIDTH * WINDOW_MIN_SCALE));
    int min_h = static_cast<int>(std::nearbyint(BASE_WINDOW_MIN_HEIGHT * WINDOW_MIN_SCALE));
    int def_w = scaled_px(BASE_WINDOW_DEFAULT_WIDTH);
    int def_h = scaled_px(BASE_WINDOW_DEFAULT_HEIGHT);
    if (available) {
        // Below 640 by 420 the cap stops following the screen: on a screen 600 pixels wide,
        // usable_w is still 640.
        const int usable_w = std::max(640, available->width() - scaled_px(32));
        const int usable_h = std::max(420, available->height() - scaled_px(48));
        min_w = std::min(min_w, usable_w);
        min_h = std::min(min_h, usable_h);
        def_w = std::min(def_w, usable_w);
        def_h = std::min(def_h, usable_h);
    }
    // The minimum comes from WINDOW_MIN_SCALE and the default from scaled_px, so the default can
    // turn out smaller; the initial size is then raised to the minimum.
    return {QSize(min_w, min_h), QSize(std::max(min_w, def_w), std::max(min_h, def_h))};
}

QList<QVariantMap> station_identity_records(const QVariantMap& account)
{
    QList<QVariantMap> records;
    for (const QVariant& entry : account.value(QStringLiteral("station_identities")).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap) {
            records << entry.toMap();
        }
    }
    return records;
}

OperatingIdentity choose_operating_identity(const QVariantMap& account, const QList<QVariantMap>& identities,
                                            const QString& stored_role)
{
    const QString account_callsign = record_text(account, QStringLiteral("callsign")).toUpper();
    const QString full_name = record_text(account, QStringLiteral("full_name"));
    const QString wanted = stored_role.toCaseFolded();
    auto role_of = [](const QVariantMap& identity) {
        return record_text(identity, QStringLiteral("role")).toCaseFolded();
    };

    // Points into the caller's list, which must stay unchanged until the fields are copied below.
    const QVariantMap* chosen = nullptr;
    for (const QVariantMap& identity : identities) {
        // An empty stored role matches an identity that has no role; that identity then gets the
        // role "user" below.
        if (role_of(identity) == wanted) {
            chosen = &identity;
            break;
        }
    }
    if (!chosen) {
        for (const QVariantMap& identity : identities) {
            if (role_of(identity) == QLatin1String("user")) {
                chosen = &identity;
                break;
            }
        }
    }
    if (!chosen) {
        return {account_callsign, QStringLiteral("user"), full_name};
    }
    OperatingIdentity result;
    const QString callsign = record_text(*chosen, QStringLiteral("callsign"));
    result.callsign = (callsign.isEmpty() ? account_callsign : callsign).toUpper();
    const QString role = role_of(*chosen);
    result.role = role.isEmpty() ? QStringLiteral("user") : role;
    const QString display_name = record_text(*chosen, QStringLiteral("display_name"));
    result.display_name = display_name.isEmpty() ? full_name : display_name;
    return result;
}

QVariantMap own_station_profile(const OperatingIdentity& identity, const QString& signed_in_username,
                                const QVariantMap& account, const QString& stored_transmission_type,
                                const QString& stored_status)
{
    QString station_type;
    // The comparison is with exact lower-case text, so the role must arrive case-folded. For these
    // two roles the type follows from the role and the stored type is ignored.
    if (identity.role == QLatin1String("link")) {
        station_type = QStringLiteral("gateway");
    } else if (identity.role == QLatin1String("repeater")) {
        station_type = QStringLiteral("repeater");
    } else {
        station_type = stored_transmission_type.toCaseFolded();
    }
    return {
        {QStringLiteral("callsign"), identity.callsign},
        {QStringLiteral("base_callsign"), signed_in_username},
        {QStringLiteral("display_name"), identity.display_name},
        {QStringLiteral("public_email"), record_text(account, QStringLiteral("public_email"))},
        {QStringLiteral("station_role"), identity.role},
        {QStringLiteral("station_type"), station_type},
        {QStringLiteral("status"), stored_status.toCaseFolded()},
        {QStringLiteral("country"), record_text(account, QStringLiteral("country"))},
        {QStringLiteral("location"), record_text(account, QStringLiteral("location"))},
    };
}

std::optional<QString> uuid_digits(const QString& text)
{
    QString s = text.trimmed().toLower();
    if (s.startsWith(QLatin1String("urn:uuid:"))) {
        s = s.mid(9);
    } else if (s.startsWith(QLatin1Char('{')) && s.endsWith(QLatin1Char('}'))) {
        s = s.mid(1, s.size() - 2);
    }
    // Hyphens must stand at these four places: 36 characters less 4 leave 32. A fifth hyphen
    // elsewhere is removed as well, leaving 31, which the length check below refuses.
    if (s.size() == 36) {
        for (const int at : {8, 13, 18, 23}) {
            if (s.at(at) != QLatin1Char('-')) {
                return std::nullopt;
            }
        }
        s.remove(QLatin1Char('-'));
    }
    if (s.size() != 32 || !is_hex_digits(s)) {
        return std::nullopt;
    }
    return s;
}

QString new_random_id()
{
    // Id128 leaves out braces and hyphens, so uuid_digits later returns this text unchanged.
    return QUuid::createUuid().toString(QUuid::Id128);
}

}  // namespace tarvex
