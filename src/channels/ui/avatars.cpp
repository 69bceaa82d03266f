// Station profiles for display, country codes, avatar pictures and their downloads.

#include "window/ui/tarvex_window.h"

namespace tarvex {

QVariantMap TarvexWindow::_overlay_station_profile(const QString& callsign) const
{
    return {};
}

QString TarvexWindow::_profile_country_code(const QString& country)
{
    return {};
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
