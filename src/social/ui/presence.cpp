// Presence status, the profile save's local update, the photo upload and log-out.

#include "window/ui/tarvex_window.h"

namespace tarvex {

QString TarvexWindow::current_transmission_type() const
{
    return {};
}

void TarvexWindow::_apply_local_presence(const QString& station_type, const QString& status) {}

void TarvexWindow::_poll_external_call_state() {}

void TarvexWindow::_save_profile_settings() {}

void TarvexWindow::_upload_profile_avatar(const QString& path) {}

void TarvexWindow::_profile_photo_upload_succeeded(const QVariantMap& reply) {}

void TarvexWindow::_profile_photo_upload_failed(const QString& text) {}

void TarvexWindow::_logout_preview() {}

void TarvexWindow::_logout_replaced_session(const QString& message) {}

}  // namespace tarvex
