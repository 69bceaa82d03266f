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

}  // namespace tarvex
