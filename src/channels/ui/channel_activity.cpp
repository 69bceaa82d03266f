// The channel activity border round the current channel's row: the state the voice
// paths and the dispatcher set, its expiry and the overlay's upkeep.

#include "channels/channel_table_model.h"
#include "channels/ui/channel_activity_overlay.h"
#include "session/constants.h"
#include "window/ui/tarvex_window.h"

#include <QTableView>
#include <QTimer>
#include <QWidget>

namespace tarvex {

void TarvexWindow::_note_channel_rx_voice(const QString& channel_id)
{
    channels._channel_activity_rx_last_packet = clock->monotonic();
    if (channels._channel_activity_state != QLatin1String("TX")) {
        _set_channel_activity_state(QStringLiteral("RX"), channel_id);
    }
}

QString TarvexWindow::_channel_activity_channel_id() const
{
    if (!connection.is_connected) {
        return {};
    }
    return _is_channel_joined(server.current_channel_id) ? server.current_channel_id : QString();
}

int TarvexWindow::_channel_activity_row_index() const
{
    const bool idle = channels._channel_activity_state == QLatin1String("IDLE");
    const QString channel = (idle ? _channel_activity_channel_id() : channels._channel_activity_target_channel_id).trimmed();
    QTableView* table = dashboard_ui.dashboard_channels_table;
    const ChannelTableModel* model = dashboard_ui.channel_table_model;
    if (channel.isEmpty() || !table || !model) {
        return -1;
    }
    QString system_name;
    for (const SystemChannel& system : SYSTEM_CHANNELS()) {
        if (system.channel_id == channel) {
            system_name = system.name;
        }
    }
    // Rows of the FRIENDS tab name people, never channels.
    const bool channel_tab = !model->friends();
    for (int row = 0; row < model->rowCount(); ++row) {
        // Only a JOIN switch names the row's channel: the CHANNELS tab's "Edit" button
        // carries the id too, and that tab shows no border.
        if (const QWidget* widget = table->indexWidget(model->index(row, 4))) {
            if (widget->property("mode").toString() == QLatin1String("join")
                && widget->property("channel_id").toString().trimmed() == channel) {
                return row;
            }
        }
        if (channel_tab && !system_name.isEmpty() && model->cell_text(row, 1).trimmed() == system_name) {
            return row;
        }
    }
    return -1;
}

void TarvexWindow::_set_channel_activity_state(const QString& state, const QString& channel_id)
{
    QString value = state.trimmed().toUpper();
    if (value != QLatin1String("RX") && value != QLatin1String("TX")) {
        value = QStringLiteral("IDLE");
    }
    QString target = channel_id.trimmed();
    if (target.isEmpty()) {
        target = _channel_activity_channel_id();
    }
    if (value != QLatin1String("IDLE") && target.isEmpty()) {
        value = QStringLiteral("IDLE");
    }
    const bool unchanged = value == channels._channel_activity_state
                           && target == channels._channel_activity_target_channel_id;
    channels._channel_activity_state = value;
    channels._channel_activity_target_channel_id = target;
    const bool active = value != QLatin1String("IDLE");
    // Every played frame says "RX" again: the moving border is the overlay's tick to
    // repaint, and a repaint for each frame as well painted its row (and the table under
    // it) 70 times a second instead of 30.
    ChannelActivityBorderOverlay* overlay = dashboard_ui.dashboard_activity_overlay;
    if (unchanged && (!overlay || overlay->animation_active() == active)
        && (!channels.channel_activity_timer || channels.channel_activity_timer->isActive() == active)) {
        return;
    }
    if (QTimer* timer = channels.channel_activity_timer) {
        if (active && !timer->isActive()) {
            timer->start();
        } else if (!active && timer->isActive()) {
            timer->stop();
        }
    }
    if (overlay) {
        overlay->set_animation_active(active);
    }
}

void TarvexWindow::_tick_channel_activity_border()
{
    if (channels._channel_activity_state == QLatin1String("RX")
        && clock->monotonic() - channels._channel_activity_rx_last_packet
               > ChannelActivityBorderOverlay::RELEASE_DELAY_SECONDS) {
        _set_live_speaker_level(0);
        // Our own transmission goes on under the received voice.
        _set_channel_activity_state(ptt.is_transmitting ? QStringLiteral("TX") : QStringLiteral("IDLE"));
        return;
    }
    if (ChannelActivityBorderOverlay* overlay = dashboard_ui.dashboard_activity_overlay) {
        overlay->update_border();
    }
}

void TarvexWindow::_sync_channel_activity_border()
{
    ChannelActivityBorderOverlay* overlay = dashboard_ui.dashboard_activity_overlay;
    if (!overlay) {
        return;
    }
    overlay->set_animation_active(channels._channel_activity_state != QLatin1String("IDLE"));
    overlay->_sync_geometry(true);
}

}  // namespace tarvex
