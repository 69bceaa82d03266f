// Station profiles for display, country codes, avatar pictures and their downloads.

#include "channels/dashboard_rows.h"
#include "session/identity.h"
#include "session/ui/brand.h"
#include "window/ui/tarvex_window.h"

#include <QFileInfo>
#include <QLocale>

namespace tarvex {

QVariantMap TarvexWindow::_overlay_station_profile(const QString& callsign) const
{
    return {};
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
