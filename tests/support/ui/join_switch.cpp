/*
 * Scans the Dashboard's table from the top and returns the first switch whose own channel_id
 * property matches, without consulting the model's data.
 */
#include "support/ui/join_switch.h"

#include "channels/ui/channel_join_toggle.h"
#include "window/ui/tarvex_window.h"

#include <QTableView>

namespace tarvex::test {

ChannelJoinToggle* join_switch(TarvexWindow& window, const QString& channel_id)
{
    QTableView* table = window.dashboard_ui.dashboard_channels_table;
    if (!table || !table->model()) {
        return nullptr;
    }
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        // The switches sit in column 4; a cell without one gives null here and is passed over.
        auto* toggle = qobject_cast<ChannelJoinToggle*>(table->indexWidget(table->model()->index(row, 4)));
        if (toggle && toggle->property("channel_id").toString() == channel_id) {
            return toggle;
        }
    }
    return nullptr;
}

}  // namespace tarvex::test
