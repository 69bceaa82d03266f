// Station lists of the joined channel and its linked channels, their live order and
// the station context menu.

#include "window/ui/tarvex_window.h"

#include <QListView>

namespace tarvex {

void TarvexWindow::_update_station_lists(const QVariant& stations, const QString& channel_id) {}

void TarvexWindow::_refresh_station_activity_rows() {}

void TarvexWindow::_set_linked_channel_speaker_active(const QString& channel_id, bool active, const QString& station,
                                                      const QString& display_name)
{
}

void TarvexWindow::_apply_linked_channel_station_list(const QVariantMap& record) {}

void TarvexWindow::_show_station_list_context_menu(QListView* widget, const QPoint& pos) {}

void TarvexWindow::_show_channel_members(const QStringList& members, const QVariantList& linked_channels) {}

}  // namespace tarvex
