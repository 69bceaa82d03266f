// Station profiles for display, country codes, avatar pictures and their downloads.

#include "channels/channel_settings.h"
#include "channels/dashboard_rows.h"
#include "session/record_fields.h"
#include "session/session_keys.h"
#include "session/ui_scale.h"
#include "session/identity.h"
#include "session/ui/brand.h"
#include "window/ui/tarvex_window.h"

#include <QFileInfo>
#include <QLocale>

namespace tarvex {

QVariantMap TarvexWindow::_overlay_station_profile(const QString& callsign, bool with_avatar)
{
    QVariantMap result;
    const auto cached = channels.station_profiles.constFind(callsign.trimmed().toCaseFolded());
    if (cached != channels.station_profiles.constEnd()) {
        const QVariantMap& profile = *cached;
        QString own = text_field(profile, QStringLiteral("callsign"), callsign).trimmed();
        const bool is_account = own.compare(signed_in_username, Qt::CaseInsensitive) == 0;
        if (is_account) {
            own = _current_station_name();
        }
        own = own.toUpper();
        QString name = text_field(profile, QStringLiteral("display_name")).trimmed();
        if (name.isEmpty()) {
            name = _identity_display_name(own);
        }
        if (name.isEmpty()) {
            const QString base = station_identity_parts(own).first;
            name = text_field(channels.station_profiles.value(base.toCaseFolded()), QStringLiteral("display_name"))
                       .trimmed();
        }
        QString code = text_field(profile, QStringLiteral("country_code")).trimmed().toUpper();
        if (code.isEmpty()) {
            code = _profile_country_code(is_account ? settings->value(keys::ACCOUNT_COUNTRY).toString()
                                                    : text_field(profile, QStringLiteral("country")));
        }
        result.insert(QStringLiteral("callsign"), own);
        result.insert(QStringLiteral("display_name"), name);
        result.insert(QStringLiteral("country_code"), code);
    } else {
        QString cleaned;
        for (const QChar c : callsign.toUpper()) {
            if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || c == QLatin1Char('/') || c == QLatin1Char('-')) {
                cleaned += c;
            }
        }
        cleaned = cleaned.left(32);
        result.insert(QStringLiteral("callsign"), cleaned.isEmpty() ? QStringLiteral("USER") : cleaned);
        result.insert(QStringLiteral("display_name"), first_characters(callsign, 35));
        result.insert(QStringLiteral("country_code"), QString());
    }
    if (with_avatar) {
        QPixmap picture;
        const QString path =
            settings->value(keys::PROFILE_AVATAR_PATH_PREFIX + callsign.trimmed().toCaseFolded()).toString();
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            picture.load(path);
        }
        if (picture.isNull()) {
            const int size = scaled_px(64);
            picture = _avatar_icon_for_user(callsign).pixmap(size, size);
        }
        result.insert(QStringLiteral("avatar_pixmap"), picture);
    }
    return result;
}

QString TarvexWindow::_profile_country_code(const QString& country)
{
    const QString value = country.trimmed();
    static const QHash<QString, QString> names = {
        {QStringLiteral("australia"), QStringLiteral("AU")},
        {QStringLiteral("canada"), QStringLiteral("CA")},
        {QStringLiteral("philippines"), QStringLiteral("PH")},
        {QStringLiteral("united arab emirates"), QStringLiteral("AE")},
        {QStringLiteral("uae"), QStringLiteral("AE")},
        {QStringLiteral("united kingdom"), QStringLiteral("GB")},
        {QStringLiteral("uk"), QStringLiteral("GB")},
        {QStringLiteral("united states"), QStringLiteral("US")},
        {QStringLiteral("united states of america"), QStringLiteral("US")},
        {QStringLiteral("usa"), QStringLiteral("US")},
    };
    const QString folded = value.toCaseFolded();
    if (folded.isEmpty()) {
        return {};
    }
    // The names come first: "uk" is two letters but not a country code.
    const auto known = names.constFind(folded);
    if (known != names.constEnd()) {
        return *known;
    }
    if (value.size() == 2 && value.at(0).isLetter() && value.at(1).isLetter()) {
        return value.toUpper();
    }
    // Scanning every locale is slow: each country text is looked up once per run.
    static QHash<QString, QString> looked_up;
    const auto cached = looked_up.constFind(folded);
    if (cached != looked_up.constEnd()) {
        return *cached;
    }
    QString code;
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, _qlocale_any_region());
    for (const QLocale& locale : locales) {
        if (QLocale::territoryToString(locale.territory()).compare(value, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString candidate = locale.name().section(QLatin1Char('_'), -1).toUpper();
        const QString file = flag_file_name(candidate);
        if (!file.isEmpty() && QFileInfo::exists(asset_path(QStringLiteral("country_flags/") + file))) {
            code = candidate;
            break;
        }
    }
    looked_up.insert(folded, code);
    return code;
}

QIcon TarvexWindow::_avatar_icon_for_user(const QString& callsign)
{
    return {};
}

void TarvexWindow::_request_profile_photo(const QString& callsign) {}

void TarvexWindow::_profile_photo_downloaded(const QString& callsign, const QByteArray& png_bytes) {}

void TarvexWindow::_profile_photo_download_finished(const QString& callsign, bool downloaded) {}

// The channel's stored picture (its Base64 artwork) at the given size; empty without one.
QPixmap TarvexWindow::channel_avatar_thumbnail_pixmap(const QVariantMap& channel, int size) const
{
    const QPixmap source = channel_avatar_source_pixmap(channel);
    return source.isNull() ? source : source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

QPixmap TarvexWindow::channel_avatar_source_pixmap(const QVariantMap& channel) const
{
    QString data = channel.value(QStringLiteral("avatar_full_data")).toString();
    if (data.isEmpty()) {
        data = channel.value(QStringLiteral("avatar_data")).toString();
    }
    const auto bytes = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QPixmap picture;
    if (!data.isEmpty() && bytes) {
        picture.loadFromData(*bytes);
    }
    return picture;
}

}  // namespace tarvex
