// The per-account channel lists (favourites, removed, dashboard), the channel display
// rows and their tables, and the sync of the lists with the server's preferences.

#include "channels/channel_settings.h"
#include "session/record_fields.h"
#include "window/ui/tarvex_window.h"

#include <QScopeGuard>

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

namespace {
// Ids given to the list operations are trimmed; a blank one changes nothing.
QString list_id(const QString& channel_id)
{
    return channel_id.trimmed();
}
}  // namespace

void TarvexWindow::_save_dashboard_channels()
{
    write_channel_id_list(*settings, _dashboard_channels_settings_key(), channels.dashboard_channel_ids);
    _sync_settings();
    _sync_server_channel_preferences();
}

void TarvexWindow::_save_removed_channels()
{
    write_channel_id_list(*settings, _removed_channels_settings_key(), channels.removed_channel_ids);
    _sync_settings();
}

void TarvexWindow::_sync_server_channel_preferences()
{
    if (channels._applying_server_preferences) {
        return;
    }
    // Not connected: nothing is queued; the lists are already stored here.
    client->send_station_action(QStringLiteral("update_client_preferences"),
                                channel_preferences_values(channels.dashboard_channel_ids, channels.favorite_channel_ids));
}

void TarvexWindow::_remove_channel_from_lists(const QString& channel_id)
{
    const QString id = list_id(channel_id);
    if (id.isEmpty()) {
        return;
    }
    channels.dashboard_channel_ids.remove(id);
    channels.favorite_channel_ids.remove(id);
    channels.removed_channel_ids.insert(id);
    write_channel_id_list(*settings, _favorite_channels_settings_key(), channels.favorite_channel_ids);
    _save_dashboard_channels();
    _save_removed_channels();
    _populate_phase1_dashboard_tables();
}

void TarvexWindow::_restore_channel_to_list(const QString& channel_id)
{
    const QString id = list_id(channel_id);
    if (id.isEmpty()) {
        return;
    }
    const bool was_missing = !channels.dashboard_channel_ids.contains(id);
    channels.dashboard_channel_ids.insert(id);
    channels.removed_channel_ids.remove(id);
    _save_dashboard_channels();
    _save_removed_channels();
    if (was_missing) {
        _populate_phase1_dashboard_tables();
    }
}

void TarvexWindow::_toggle_dashboard_favorite(const QString& channel_id)
{
    const QString id = list_id(channel_id);
    if (id.isEmpty()) {
        return;
    }
    if (!channels.favorite_channel_ids.remove(id)) {
        channels.favorite_channel_ids.insert(id);
    }
    write_channel_id_list(*settings, _favorite_channels_settings_key(), channels.favorite_channel_ids);
    settings->sync();
    _sync_server_channel_preferences();
    _populate_phase1_dashboard_tables();
}

void TarvexWindow::_apply_client_preferences(const QVariantMap& preferences)
{
    const ChannelLists local{channels.favorite_channel_ids, channels.removed_channel_ids,
                             channels.dashboard_channel_ids};
    const ChannelPreferenceMerge merge =
        merge_channel_preferences(preferences, local, !channels._preferences_hydrated);
    channels._preferences_hydrated = true;
    channels._applying_server_preferences = true;
    // Cleared however this ends: a guard left set by a throw would silence every later sync.
    auto clear_guard = qScopeGuard([this] { channels._applying_server_preferences = false; });
    channels.dashboard_channel_ids = merge.dashboard;
    channels.favorite_channel_ids = merge.favorite;
    // Taken off the removed list for this run only; the stored removed list stays.
    channels.removed_channel_ids.subtract(merge.dashboard);
    write_channel_id_list(*settings, _favorite_channels_settings_key(), channels.favorite_channel_ids);
    write_channel_id_list(*settings, _dashboard_channels_settings_key(), channels.dashboard_channel_ids);
    settings->sync();
    _populate_phase1_dashboard_tables();
    clear_guard.dismiss();
    channels._applying_server_preferences = false;
    if (merge.send_back) {
        _sync_server_channel_preferences();
    }
}

}  // namespace tarvex
