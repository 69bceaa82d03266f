// Joining and leaving channels and the current channel's console context.

#include "channels/channel_settings.h"
#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "window/desktop_settings.h"
#include "social/ui/chat_panel.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace tarvex {

bool TarvexWindow::_is_channel_joined(const QString& channel_id) const
{
    return !channel_id.isEmpty() && channels.dashboard_joined_channel_ids.contains(channel_id);
}

bool TarvexWindow::_can_transmit_current_channel() const
{
    return connection.is_connected && _is_channel_joined(server.current_channel_id);
}

bool TarvexWindow::_send_join_channel(const QString& channel_id)
{
    if (channel_id.isEmpty()) {
        return false;
    }
    ++channels._join_requests_sent;
    return client->join_channel(channel_id);
}

bool TarvexWindow::_send_leave_channel(const QString& channel_id)
{
    // The transmit thread stops before the leave is on the wire, not once the rest of
    // the leave has been handled.
    _sync_transmit_gate();
    return client->leave_channel(channel_id);
}

QString TarvexWindow::_channel_name_for(const QString& channel_id, const QString& fallback) const
{
    for (const QVariant& item : std::as_const(server.available_channels)) {
        const QVariantMap record = item.toMap();
        if (text_field(record, QStringLiteral("channel_id")) == channel_id) {
            return ChannelRecord(record).name();
        }
    }
    return fallback;
}

void TarvexWindow::_apply_channel_context()
{
    // The voice receiver hears of a new current channel now: the drain that used to pass
    // it on each tick sleeps while no event comes.
    _publish_receive_settings();
    if (!channels._dashboard_page_built) {
        return;
    }
    DashboardWidgets& w = dashboard_ui;
    const bool audio_test = server.current_channel_id == AUDIO_TEST_CHANNEL_ID;
    if (!ptt.remote_transmitter.isEmpty()) {
        _refresh_ptt_button_style();
        return;
    }
    const QString status = connection.is_connected
                               ? QStringLiteral("Connected to \"%1\"")
                                     .arg(_channel_name_for(server.current_channel_id, QStringLiteral("Channel")))
                               : QStringLiteral("Connect to begin");
    if (audio_test) {
        w.transmitter_label->setText(QStringLiteral("Audio Test channel ready"));
        w.transmitter_detail->setText(status);
        chat_panel->show_audio_test_guidance();
    } else {
        if (channels.echo_test_enabled && connection.is_connected) {
            client->set_echo_test(false);
        }
        channels.echo_test_enabled = false;
        // Only the current channel's row is made (made for a thousand channels to find it,
        // they took a good part of a join's tick).
        const QVariantList& records = server.available_channels;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (ChannelRecord(records.at(i).toMap()).channel_id() != server.current_channel_id) {
                continue;
            }
            QVariantList rows;
            _add_phase1_channel_rows(records, i, i + 1, rows);
            if (!rows.isEmpty()) {
                _show_dashboard_channel_details(rows.first().toMap());
                break;
            }
        }
        w.transmitter_detail->setText(status);
    }
    chat_panel->update_input_state();
    _refresh_channel_join_buttons();
    // The button's text and whether it may be pressed follow the new channel.
    _refresh_ptt_button_style();
}

void TarvexWindow::_channel_selection_changed(int index)
{
    QComboBox* combo = settings_ui.channel_combo;
    QString id;
    if (combo) {
        id = combo->itemData(index).toString();
        if (id.isEmpty()) {
            id = combo->currentData().toString();
        }
    }
    if (id.isEmpty()) {
        id = DEFAULT_CHANNEL_ID;
    }
    bool known = false;
    for (const QVariant& item : std::as_const(server.available_channels)) {
        known = known || text_field(item.toMap(), QStringLiteral("channel_id")) == id;
    }
    if (!known) {
        return;
    }
    const QString previous = server.current_channel_id;
    if (id != previous) {
        gateway_panel->release_remote_ptt();
    }
    _set_current_channel(id);
    settings->setValue(keys::CHANNEL_ID, id);
    _update_transmitter(QString(), false);
    _apply_channel_context();
    chat_panel->show_channel(id);
    _save_settings();
    _sync_channel_activity_border();
    if (connection.is_connected && id != previous) {
        _send_join_channel(id);
    }
}

void TarvexWindow::_dashboard_channel_join_clicked(const QString& channel_name, const QString& channel_id,
                                                   std::optional<bool> checked)
{
    // The row of that name is selected and handled as a click.
    ChannelTableModel* model = dashboard_ui.channel_table_model;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        if (model->cell_text(row, 1) == channel_name) {
            dashboard_ui.dashboard_channels_table->selectRow(row);
            _dashboard_channel_selected(model->index(row, 1));
            break;
        }
    }
    const bool join = checked.value_or(!channels.dashboard_joined_channel_ids.contains(channel_id)
                                       && !channels.dashboard_pending_channel_joins.contains(channel_id));
    if (!join) {
        channels.dashboard_pending_channel_joins.remove(channel_id);
        channels.dashboard_joined_channel_ids.remove(channel_id);
        if (connection.is_connected) {
            _send_leave_channel(channel_id);
        }
        QStringList members;
        for (const QString& member : channels.station_lists_by_channel.value(channel_id)) {
            if (member.compare(signed_in_username, Qt::CaseInsensitive) != 0) {
                members << member;
            }
        }
        _update_station_lists(members, channel_id);
        const bool current = channel_id == server.current_channel_id;
        if (current && ptt.is_transmitting) {
            _ptt_released();
        }
        if (chat_panel->redraw_if_shown(channel_id)) {
            chat_panel->update_input_state();
        }
        if (current) {
            _apply_channel_context();
        }
        _publish_receive_settings();  // its voice stops now
        _persist_channel_session_state();
        _sync_channel_activity_border();
        _refresh_channel_join_buttons();
        return;
    }

    if (connection.is_connected && (channels.dashboard_joined_channel_ids.contains(channel_id)
                                    || channels.dashboard_pending_channel_joins.contains(channel_id))) {
        _refresh_channel_join_buttons();
        return;
    }
    // One channel at a time: every other channel is left first.
    QSet<QString> others = channels.dashboard_joined_channel_ids;
    others.unite(channels.dashboard_pending_channel_joins);
    others.remove(channel_id);
    for (const QString& other : others) {
        channels.dashboard_joined_channel_ids.remove(other);
        channels.dashboard_pending_channel_joins.remove(other);
        if (connection.is_connected) {
            _send_leave_channel(other);
        }
        channels.station_lists_by_channel.remove(other);
        ptt.forget_queue_state(other);
        if (other == server.current_channel_id && ptt.is_transmitting) {
            _ptt_released();
        }
    }
    channels.dashboard_pending_channel_joins.insert(channel_id);
    _publish_receive_settings();  // the channels left are not heard from now on
    QComboBox* combo = settings_ui.channel_combo;
    const int joins_before = channels._join_requests_sent;
    if (combo) {
        const int found = combo->findData(channel_id);
        if (found >= 0) {
            combo->setCurrentIndex(found);
        }
    }
    chat_panel->redraw_if_shown(channel_id);
    chat_panel->update_input_state();
    if (!connection.is_connected) {
        _toggle_connection();
    } else if (channels._join_requests_sent == joins_before) {
        // The selection change did not send it (already selected, or the combo lacks
        // the channel): send it here, so that no switch is on without a request.
        if (!_send_join_channel(channel_id)) {
            channels.dashboard_pending_channel_joins.remove(channel_id);
        }
    }
    _sync_channel_activity_border();
    _refresh_channel_join_buttons();
}

}  // namespace tarvex
