// The menu of a linked-channel row of the Online Users list: its view entries.

#include "channels/item_roles.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "window/ui/tarvex_window.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableView>

namespace tarvex {

namespace {
const QString kChannelId = QStringLiteral("channel_id");
}  // namespace

QMenu* TarvexWindow::_linked_channel_context_menu(const QModelIndex& index, QWidget* parent)
{
    const QVariant data = index.data(LINKED_CHANNEL_DATA_ROLE);
    if (data.typeId() != QMetaType::QVariantMap) {
        return nullptr;
    }
    const QVariantMap record = data.toMap();
    const QString linked_id = text_field(record, kChannelId).trimmed();
    if (linked_id.isEmpty()) {
        return nullptr;
    }
    const QString linked_name = LinkedChannelRecord(record).name().trimmed();
    const QString viewing_id = server.current_channel_id;

    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("View Channel")), &QAction::triggered, this, [this, record, linked_id]() {
        QVariantMap shown = record;
        for (const QVariant& item : server.available_channels) {
            if (text_field(item.toMap(), kChannelId).trimmed() == linked_id) {
                shown = item.toMap();
                break;
            }
        }
        if (QTableView* table = dashboard_ui.dashboard_channels_table) {
            const QSignalBlocker blocker(table);
            for (int row = 0; row < channels._dashboard_visible_channels.size(); ++row) {
                if (text_field(channels._dashboard_visible_channels.at(row).toMap(), kChannelId).trimmed() == linked_id) {
                    table->selectRow(row);
                    break;
                }
            }
        }
        _show_dashboard_channel_details(shown);
    });
    connect(menu->addAction(QStringLiteral("View Connected Stations")), &QAction::triggered, this,
            [this, linked_id, linked_name, viewing_id]() {
                _show_linked_channel_stations(linked_id, linked_name, viewing_id);
            });
    return menu;
}

void TarvexWindow::_show_linked_channel_context_menu(const QModelIndex& index, const QPoint& global_pos)
{
    QMenu* menu = _linked_channel_context_menu(index, this);
    if (!menu) {
        return;
    }
    menu->exec(global_pos);
    menu->deleteLater();
}

}  // namespace tarvex
