// The menu of a linked-channel row of the Online Users list: the view entries, and for
// the staff of either channel the link's mute, unlink, block and schedule entries.

#include "channels/channel_rights.h"
#include "channels/item_roles.h"
#include "channels/ui/menu_builder.h"
#include "session/constants.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableView>

namespace tarvex {

namespace {
// Request key for the second channel of a link; the first goes under kChannelId, and the handlers
// below decide which side takes which key.
const QString kLinkedChannelId = QStringLiteral("linked_channel_id");

// Returns the first record whose trimmed id equals `id`, or an empty map when none does. `id` is
// compared as given, so surrounding blanks in it would prevent a match.
QVariantMap channel_with_id(const QVariantList& channels, const QString& id)
{
    for (const QVariant& item : channels) {
        if (text_field(item.toMap(), kChannelId).trimmed() == id) {
            return item.toMap();
        }
    }
    return {};
}
}  // namespace

// Returns nullptr when the row carries no linked-channel map or its channel id is blank. Otherwise
// it gathers the rights and link state into `in`, registers one handler per caption and lets
// build_menu join the two. The handlers capture copies of ids and names, not the index, so they
// don't depend on the row still existing when an entry is clicked.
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
    const LinkedChannelRecord linked(record);
    const QString linked_name = linked.name().trimmed();
    // Read once here, so the requests below name the channel that was current when the menu was
    // built, even if another is selected while a prompt is open.
    const QString viewing_id = server.current_channel_id;
    const QString link_id = linked.link_id().trimmed();

    LinkedMenuInputs in;
    in.personal = _active_identity_can_manage_resources();
    in.own_role = account_channel_role(channel_with_id(server.available_channels, viewing_id), signed_in_username);
    const QVariantMap linked_channel = channel_with_id(server.available_channels, linked_id);
    // A linked channel absent from available_channels counts as not managed.
    in.manages_linked = !linked_channel.isEmpty() && manages_channel_record(linked_channel, signed_in_username);
    // A non-blank link id is what marks the link as scheduled.
    in.scheduled = !link_id.isEmpty();
    in.incoming_muted = linked.incoming_muted();
    // Takes the filled inputs, so it has to stay below the assignments above.
    const bool manages_current = manages_current_channel(in);

    MenuActions actions;
    actions.insert(QStringLiteral("View Channel"), [this, record, linked_id]() {
        // Looked up at the click to show the current record; the row's own record is the fallback
        // when the channel is not in the list.
        QVariantMap shown = channel_with_id(server.available_channels, linked_id);
        if (shown.isEmpty()) {
            shown = record;
        }
        if (QTableView* table = dashboard_ui.dashboard_channels_table) {
            const QSignalBlocker blocker(table);
            // The position in _dashboard_visible_channels is used as the table row, so both must
            // keep the same order. Without a match the selection stays as it was.
            for (int row = 0; row < channels._dashboard_visible_channels.size(); ++row) {
                if (text_field(channels._dashboard_visible_channels.at(row).toMap(), kChannelId).trimmed() == linked_id) {
                    table->selectRow(row);
                    break;
                }
            }
        }
        _show_dashboard_channel_details(shown);
    });
    actions.insert(QStringLiteral("View Connected Stations"), [this, linked_id, linked_name, viewing_id]() {
        _show_linked_channel_stations(linked_id, linked_name, viewing_id);
    });
    const bool muted = in.incoming_muted;
    // Serves both mute captions by sending the opposite of the state read when the menu was built:
    // an unmuted link sends muted = true.
    const auto mute = [this, viewing_id, linked_id, muted]() {
        client->send_station_action(QStringLiteral("channel_link_mute"),
                                    JsonObject{{kChannelId, viewing_id}, {kLinkedChannelId, linked_id}, {"muted", !muted}});
    };
    actions.insert(QStringLiteral("Mute Incoming Link"), mute);
    actions.insert(QStringLiteral("Unmute Incoming Link"), mute);
    const bool scheduled = in.scheduled;
    // Shared by the three unlink captions; the question follows `scheduled`, not the caption
    // clicked.
    const auto unlink = [this, viewing_id, linked_id, linked_name, scheduled, manages_current]() {
        const QString question = scheduled
                                     ? QStringLiteral("Unlink %1 for the current scheduled net only?").arg(linked_name)
                                     : QStringLiteral("Unlink my channel from %1?").arg(linked_name);
        if (!prompts->question(this, QStringLiteral("Unlink Channel"), question, false)) {
            return;
        }
        // The server takes the managed side first.
        const QString first = manages_current ? viewing_id : linked_id;
        // Viewing A with B linked: managing A sends A, B, also when B is managed too; otherwise B,
        // A is sent.
        const QString second = manages_current ? linked_id : viewing_id;
        client->send_station_action(QStringLiteral("channel_link_disconnect"),
                                    JsonObject{{kChannelId, first}, {kLinkedChannelId, second}});
    };
    actions.insert(QStringLiteral("Unlink for This Net"), unlink);
    actions.insert(QStringLiteral("Unlink My Channel"), unlink);
    actions.insert(QStringLiteral("Unlink This Channel"), unlink);
    actions.insert(QStringLiteral("Edit Scheduled Link"), [this, viewing_id]() {
        // Does nothing if the viewed channel has left the list by the time of the click.
        const QVariantMap current = channel_with_id(server.available_channels, viewing_id);
        if (!current.isEmpty()) {
            _edit_dashboard_owned_channel(ChannelRecord(current).name());
        }
    });
    actions.insert(QStringLiteral("Disable Schedule"), [this, link_id, linked_name]() {
        // The id is tested first, so a link without a schedule never raises the question.
        if (link_id.isEmpty()
            || !prompts->question(this, QStringLiteral("Disable Schedule"),
                                  QStringLiteral("Disable the scheduled link with %1?").arg(linked_name), false)) {
            return;
        }
        client->send_station_action(QStringLiteral("disable_channel_link"), JsonObject{{"link_id", link_id}});
    });
    actions.insert(QStringLiteral("Block Link Requests..."), [this, viewing_id, linked_id, linked_name]() {
        QStringList texts;
        for (const BlockDuration& duration : block_durations()) {
            texts << duration.text;
        }
        // The answer is a position in `texts`, which is filled in the order of block_durations()
        // so that it also indexes the durations.
        const std::optional<int> chosen =
            prompts->list_choice(this, QStringLiteral("Block Link Requests"),
                                 QStringLiteral("Block future requests from %1 for:").arg(linked_name), texts, 0);
        if (!chosen || *chosen < 0 || *chosen >= block_durations().size()) {
            return;
        }
        const BlockDuration& duration = block_durations().at(*chosen);
        client->send_station_action(QStringLiteral("block_channel_link_requests"),
                                    JsonObject{{kChannelId, viewing_id},
                                               {kLinkedChannelId, linked_id},
                                               {"policy_type", duration.policy_type},
                                               {"duration_seconds", duration.duration_seconds}});
    });
    return build_menu(parent, linked_menu_entries(in), actions, this);
}

void TarvexWindow::_show_linked_channel_context_menu(const QModelIndex& index, const QPoint& global_pos)
{
    QMenu* menu = _linked_channel_context_menu(index, this);
    if (!menu) {
        return;
    }
    // Blocks until the menu closes; the menu is then released, since it would otherwise be kept
    // after every opening.
    menu->exec(global_pos);
    menu->deleteLater();
}

}  // namespace tarvex
