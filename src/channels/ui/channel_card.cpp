// The channel table's selection and the channel info card it fills: the selected
// channel's members in the card's Online Users list, its title, details and picture.

#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "channels/ui/dashboard_page.h"
#include "session/record_fields.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

namespace tarvex {

namespace {
}  // namespace

// Chooses whose stations the card lists. A joined current channel wins over the row being shown:
// with A current and joined, the card of row B lists the stations of A. Otherwise the row's own
// channel counts, and if that is not joined either, both lists stay empty.
void TarvexWindow::_card_station_inputs(const QVariantMap& record, QStringList& members, QVariantList& linked) const
{
    const QString row_id = text_field(record, kChannelId);
    const QString presence = _is_channel_joined(server.current_channel_id) ? server.current_channel_id : row_id;
    members.clear();
    linked.clear();
    if (_is_channel_joined(presence)) {
        // Tested with contains, so a stored list that is empty is shown as empty and does not fall
        // through to the older sources below.
        if (channels.station_lists_by_channel.contains(presence)) {
            members = channels.station_lists_by_channel.value(presence);
        } else if (presence == server.current_channel_id) {
            members = channels.connected_stations;
        } else {
            members = text_list_field(record, QStringLiteral("members"));
        }
        linked = channels.linked_channels_by_channel.value(presence);
    }
}

void TarvexWindow::_show_dashboard_channel_details(const QVariantMap& record)
{
    DashboardWidgets& w = dashboard_ui;
    QStringList members;
    QVariantList linked;
    _card_station_inputs(record, members, linked);
    _show_channel_members(members, linked);

    w.transmitter_label->setText(channel_card_title(record));
    w.channel_info_avatar->setText(QString());
    channels._card_channel_record = record;
    // The label's width is the side of a square picture, so the icon is drawn at the size it is
    // shown.
    const int size = w.channel_info_avatar->width();
    w.channel_info_avatar->setPixmap(_channel_avatar_icon(record, size).pixmap(size, size));
    w.transmitter_detail->setText(channel_card_detail(record));
    w.transmitter_meta->setText(channel_card_meta(record));
    w.transmitter_notes->setText(channel_card_notes(record));
    show_channel_card_parts(w, true);
    w.transmitter_notes->show();
}

void TarvexWindow::_dashboard_channel_selected(const QModelIndex& index)
{
    // The row can lie beyond the list if the list has shrunk since the index was made.
    if (!index.isValid() || index.row() >= channels._dashboard_visible_channels.size()) {
        return;
    }
    const QVariantMap row = channels._dashboard_visible_channels.at(index.row()).toMap();
    const QString id = text_field(row, kChannelId);
    if (id.isEmpty()) {
        return;
    }
    _show_dashboard_channel_details(row);
    _set_chat_view_channel(id);
    _update_chat_channel_state();
    // A channel not joined can be looked at, with its card and chat, but does not become the
    // current one.
    if (!_is_channel_joined(id)) {
        return;
    }
    if (QComboBox* combo = settings_ui.channel_combo) {
        const int found = combo->findData(id);
        // An id missing from the combo gives -1, and setting that would clear the user's choice
        // there.
        if (found >= 0 && found != combo->currentIndex()) {
            combo->setCurrentIndex(found);
        }
    }
    _set_current_channel(id);
    _apply_channel_context();
    // Filled a second time because the members depend on the current channel, which has just
    // changed: coming from joined A to B, the first pass still listed the stations of A.
    _show_dashboard_channel_details(row);
    _refresh_channel_join_buttons();
    _sync_channel_activity_border();
}

// Takes the first visible row with exactly this name, so of two channels with the same name the
// upper one is chosen. False means no visible row has the name.
bool TarvexWindow::_select_dashboard_channel_by_name(const QString& channel_name)
{
    for (int row = 0; row < channels._dashboard_visible_channels.size(); ++row) {
        if (text_field(channels._dashboard_visible_channels.at(row).toMap(), QStringLiteral("name")) != channel_name) {
            continue;
        }
        QTableView* table = dashboard_ui.dashboard_channels_table;
        table->selectRow(row);
        const int column = channels.dashboard_active_tab == TAB_FRIENDS ? 0 : 1;
        const QModelIndex index = dashboard_ui.channel_table_model->index(row, column);
        if (index.isValid()) {
            // Called directly, so the card is filled even when the row was selected already and
            // the selection does not change.
            _dashboard_channel_selected(index);
        }
        return true;
    }
    return false;
}

}  // namespace tarvex
