// The per-account channel lists (favourites, removed, dashboard), the channel display
// rows and their tables, and the sync of the lists with the server's preferences.

#include "channels/channel_settings.h"
#include "window/ui/tarvex_window.h"

namespace tarvex {

QString TarvexWindow::_favorite_channels_settings_key() const
{
    return account_channel_key(keys::FAVORITE_CHANNELS_PREFIX, signed_in_username);
}

QString TarvexWindow::_removed_channels_settings_key() const
{
    return account_channel_key(keys::REMOVED_CHANNELS_PREFIX, signed_in_username);
}

QString TarvexWindow::_dashboard_channels_settings_key() const
{
    return account_channel_key(keys::DASHBOARD_CHANNELS_PREFIX, signed_in_username);
}

QString TarvexWindow::_dashboard_channels_state_key() const
{
    return account_channel_key(keys::DASHBOARD_STATE_VERSION_PREFIX, signed_in_username);
}

QVariantList TarvexWindow::_phase1_channels() const
{
    return {};
}

void TarvexWindow::_populate_phase1_dashboard_tables() {}

void TarvexWindow::_populate_phase1_channel_browser() {}

void TarvexWindow::_restore_channel_to_list(const QString& channel_id) {}

void TarvexWindow::_sync_server_channel_preferences() {}

}  // namespace tarvex
