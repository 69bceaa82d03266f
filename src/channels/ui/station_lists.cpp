// Station lists of the joined channel and its linked channels, the station profile
// cache, their live order and the station context menu.

#include "channels/channel_table_model.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "session/ui_scale.h"
#include "window/ui/tarvex_window.h"

#include <QColor>
#include <QListView>
#include <QPixmap>
#include <QRegularExpression>

namespace tarvex {

namespace {
const QString kChannelId = QStringLiteral("channel_id");

bool same_text(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The callsign shown for a member the cache does not know.
QString fallback_callsign(const QString& member)
{
    static const QRegularExpression dropped(QStringLiteral("[^A-Z0-9/-]"));
    const QString callsign = member.toUpper().remove(dropped).left(32);
    return callsign.isEmpty() ? QStringLiteral("USER") : callsign;
}
}  // namespace

QString TarvexWindow::_identity_display_name(const QString& callsign) const
{
    for (const QVariantMap& identity : station_identities) {
        if (same_text(text_field(identity, QStringLiteral("callsign")), callsign)) {
            return text_field(identity, QStringLiteral("display_name")).trimmed();
        }
    }
    return {};
}

void TarvexWindow::_update_station_lists(const QVariant& stations, const QString& channel_id)
{
    QStringList members;
    QString channel = channel_id;
    if (stations.typeId() == QMetaType::QVariantMap) {
        const StationListPayload payload = read_station_list(stations);
        StationProfileSource source;
        source.kind = StationProfileSource::Kind::StationList;
        source.fallback_display_name = [this](const QString& key) {
            const QString previous = text_field(channels.station_profiles.value(key), QStringLiteral("display_name"));
            return previous.trimmed().isEmpty() ? _identity_display_name(key) : previous;
        };
        const QVariantMap profiles = read_station_profiles(payload.profiles, source);
        for (auto it = profiles.constBegin(); it != profiles.constEnd(); ++it) {
            QVariantMap profile = it.value().toMap();
            profile.insert(QStringLiteral("country_code"),
                           _profile_country_code(text_field(profile, QStringLiteral("country"))));
            channels.station_profiles.insert(it.key(), profile);
        }
        if (!payload.channel_id.isEmpty()) {
            channel = payload.channel_id;
        }
        if (channel.isEmpty()) {
            channel = server.current_channel_id;
        }
        if (payload.activity_order) {
            server._activity_order_by_channel.insert(channel, *payload.activity_order);
        }
        channels.linked_channels_by_channel.insert(channel, payload.linked_channels);
        members = payload.stations;
    } else {
        for (const QVariant& member : stations.toList()) {
            members << field_text(member);
        }
        if (stations.typeId() == QMetaType::QStringList) {
            members = stations.toStringList();
        }
    }
    if (channel.isEmpty()) {
        channel = server.current_channel_id;
    }
    const bool pending = server.dashboard_pending_channel_joins.contains(channel);
    if (!_is_channel_joined(channel) && !pending) {
        members.clear();
        channels.linked_channels_by_channel.insert(channel, {});
    }
    channels.station_lists_by_channel.insert(channel, members);
    if (pending || channel != server.current_channel_id) {
        return;
    }
    channels.connected_stations = members;
    if (!channels._dashboard_page_built) {
        return;
    }
    StationListModel* model = dashboard_ui.station_list_model;
    model->clear();
    dashboard_ui.dashboard_station_list->setIconSize(QSize(scaled_px(32), scaled_px(32)));
    const QVariantList linked = channels.linked_channels_by_channel.value(channel);
    for (const QString& member : members) {
        _add_station_profile_item(model, member);
    }
    for (const QVariant& item : linked) {
        _add_linked_channel_item(model, item.toMap());
    }
    _update_channel_count_cell(channel, static_cast<int>(members.size() + linked.size()));
}

void TarvexWindow::_update_channel_count_cell(const QString& channel_id, int count)
{
    qint64 limit = default_connection_limit(channel_id);
    for (const QVariant& item : server.available_channels) {
        if (text_field(item.toMap(), kChannelId) == channel_id) {
            limit = ChannelRecord(item.toMap()).connection_limit();
            break;
        }
    }
    const QString users = QStringLiteral("%1/%2").arg(count).arg(limit);
    for (int row = 0; row < channels._dashboard_visible_channels.size(); ++row) {
        QVariantMap entry = channels._dashboard_visible_channels.at(row).toMap();
        if (text_field(entry, kChannelId) != channel_id) {
            continue;
        }
        entry.insert(QStringLiteral("users"), users);
        channels._dashboard_visible_channels[row] = entry;
        if (dashboard_ui.channel_table_model) {
            dashboard_ui.channel_table_model->update_row(row, entry);
        }
    }
}

QVariantMap TarvexWindow::_station_profile_for_member(const QString& member) const
{
    const QString key = station_profile_key(member);
    const auto found = channels.station_profiles.constFind(key);
    if (found == channels.station_profiles.constEnd()) {
        return QVariantMap{{QStringLiteral("callsign"), fallback_callsign(member)},
                           {QStringLiteral("display_name"), first_characters(member, STATION_DISPLAY_NAME_LIMIT)},
                           {QStringLiteral("station_type"), QStringLiteral("computer")}};
    }
    QVariantMap profile = *found;
    if (text_field(profile, QStringLiteral("display_name")).trimmed().isEmpty()) {
        QString name = _identity_display_name(member);
        if (name.isEmpty()) {
            const QString base = station_profile_key(text_field(profile, QStringLiteral("base_callsign")));
            name = text_field(channels.station_profiles.value(base), QStringLiteral("display_name")).trimmed();
        }
        profile.insert(QStringLiteral("display_name"), name);
    }
    if (same_text(member, signed_in_username)) {
        profile.insert(QStringLiteral("callsign"), _current_station_name());
        const QString country = settings->value(QStringLiteral("account/country")).toString().trimmed();
        profile.insert(QStringLiteral("country"), country);
        profile.insert(QStringLiteral("country_code"), _profile_country_code(country));
    }
    return profile;
}

void TarvexWindow::_add_station_profile_item(StationListModel* model, const QString& member)
{
    const QVariantMap profile = _station_profile_for_member(member);
    const QString type = transmission_type_value(profile.contains(QStringLiteral("station_type"))
                                                     ? profile.value(QStringLiteral("station_type"))
                                                     : QVariant(device_default_transmission_type()));
    const TransmissionType* type_entry = find_transmission_type(type);
    const QString callsign = text_field(profile, QStringLiteral("callsign")).toUpper();
    QString base = text_field(profile, QStringLiteral("base_callsign"));
    if (base.isEmpty()) {
        base = callsign;
    }
    StationListModel::Row row;
    row.insert(Qt::DisplayRole, member);
    row.insert(Qt::DecorationRole, _avatar_icon_for_user(member));
    QString avatar_path = settings->value(QStringLiteral("profile/avatar/") + member.toCaseFolded()).toString();
    if (avatar_path.isEmpty() && same_text(member, signed_in_username)) {
        avatar_path = settings->value(QStringLiteral("profile/avatar_path")).toString();
    }
    if (!avatar_path.trimmed().isEmpty()) {
        // From the window's picture cache: a refill reads no file it has read before.
        const QPixmap picture = channels._avatar_pictures.photo(avatar_path);
        if (!picture.isNull()) {
            row.insert(STATION_AVATAR_MASTER_ROLE, picture);
        }
    }
    row.insert(STATION_CALLSIGN_ROLE, first_characters(callsign, 32));
    row.insert(STATION_NAME_ROLE, first_characters(text_field(profile, QStringLiteral("display_name")),
                                                   STATION_DISPLAY_NAME_LIMIT));
    row.insert(STATION_CHANNEL_ROLE, normalize_channel_role(profile.value(QStringLiteral("channel_role"))));
    row.insert(STATION_TYPE_ROLE, type);
    row.insert(STATION_TYPE_ICON_ROLE, type_entry ? type_entry->icon_kind : QString());
    row.insert(STATION_TYPE_TOOLTIP_ROLE, type_entry ? type_entry->tooltip : QString());
    row.insert(STATION_STATUS_ROLE, text_field(profile, QStringLiteral("status")).toCaseFolded() == QLatin1String("busy")
                                        ? QStringLiteral("busy")
                                        : QStringLiteral("available"));
    row.insert(STATION_COUNTRY_CODE_ROLE, text_field(profile, QStringLiteral("country_code")).toUpper());
    row.insert(STATION_COUNTRY_NAME_ROLE, text_field(profile, QStringLiteral("country")));
    row.insert(STATION_LOCATION_ROLE, first_characters(text_field(profile, QStringLiteral("location")),
                                                       STATION_LOCATION_LIMIT));
    row.insert(STATION_PUBLIC_EMAIL_ROLE, first_characters(text_field(profile, QStringLiteral("public_email")),
                                                           STATION_PUBLIC_EMAIL_LIMIT));
    row.insert(STATION_BASE_CALLSIGN_ROLE, first_characters(base, 32));
    row.insert(STATION_TRANSMIT_MUTED_ROLE,
               channels.locally_muted_stations.contains(station_identity_parts(member).first));
    row.insert(Qt::ForegroundRole, QColor(QStringLiteral("#111827")));
    row.insert(Qt::SizeHintRole, QSize(scaled_px(340), scaled_px(38)));
    model->append(row);
}

void TarvexWindow::_add_linked_channel_item(StationListModel* model, const QVariantMap& linked_channel)
{
    QVariantMap copy = linked_channel;
    const QString id = text_field(copy, kChannelId);
    copy.insert(QStringLiteral("speaker_active"),
                LinkedChannelRecord(copy).speaker_active() || server.linked_channel_tx_active.contains(id));
    StationListModel::Row row;
    row.insert(Qt::DisplayRole, QStringLiteral("linked-channel:") + id);
    row.insert(LINKED_CHANNEL_ROLE, true);
    row.insert(LINKED_CHANNEL_DATA_ROLE, copy);
    const QPixmap thumbnail = channel_avatar_thumbnail_pixmap(copy, scaled_px(32));
    if (!thumbnail.isNull()) {
        row.insert(Qt::DecorationRole, thumbnail);
    }
    const QPixmap artwork = channel_avatar_source_pixmap(copy);
    if (!artwork.isNull()) {
        row.insert(STATION_AVATAR_MASTER_ROLE, artwork);
    }
    row.insert(Qt::SizeHintRole, QSize(scaled_px(340), scaled_px(38)));
    model->append(row);
}

void TarvexWindow::_show_channel_members(const QStringList& members, const QVariantList& linked_channels)
{
    if (!channels._dashboard_page_built) {
        return;
    }
    StationListModel* model = dashboard_ui.station_list_model;
    model->clear();
    dashboard_ui.dashboard_station_list->setIconSize(QSize(scaled_px(32), scaled_px(32)));
    QStringList talking;
    QStringList queued;
    QStringList others;
    for (const QString& member : members) {
        const QString state = _station_activity_state(member);
        (state == QLatin1String("tx") || state == QLatin1String("rx") ? talking
         : state == QLatin1String("queued")                           ? queued
                                                                        : others)
            << member;
    }
    for (const QString& member : talking + queued + others) {
        _add_station_profile_item(model, member);
    }
    for (const QVariant& item : linked_channels) {
        _add_linked_channel_item(model, item.toMap());
    }
    _refresh_station_activity_rows();
}

QString TarvexWindow::_station_activity_state(const QString& station) const
{
    const QString name = station.trimmed();
    if (name.isEmpty()) {
        return {};
    }
    const bool own = same_text(name, _current_station_name());
    if (ptt.is_transmitting && own) {
        return QStringLiteral("tx");
    }
    if (!ptt.remote_transmitter.isEmpty() && same_text(name, ptt.remote_transmitter)) {
        return QStringLiteral("rx");
    }
    const QVariantMap state = server._ptt_overlay_states_by_channel.value(server.current_channel_id);
    for (const QVariant& entry : state.value(QStringLiteral("waiting")).toList()) {
        const QString waiting = entry.typeId() == QMetaType::QVariantMap
                                    ? text_field(entry.toMap(), QStringLiteral("station"))
                                    : entry.toString();
        if (same_text(name, waiting)) {
            return QStringLiteral("queued");
        }
    }
    if (ptt.ptt_waiting && own) {
        return QStringLiteral("queued");
    }
    return {};
}

bool TarvexWindow::_linked_channel_is_queued(const QString& channel_id) const
{
    const QVariantMap state = server._ptt_overlay_states_by_channel.value(server.current_channel_id);
    for (const QVariant& entry : state.value(QStringLiteral("waiting")).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap
            && text_field(entry.toMap(), QStringLiteral("source_channel_id")) == channel_id) {
            return true;
        }
    }
    return false;
}

void TarvexWindow::_refresh_station_activity_rows()
{
    if (!channels._dashboard_page_built) {
        return;
    }
    StationListModel* model = dashboard_ui.station_list_model;
    const QStringList order = server._activity_order_by_channel.value(server.current_channel_id);
    QHash<QString, int> position;
    for (int i = 0; i < order.size(); ++i) {
        position.insert(order.at(i), i);
    }
    QList<int> keys;
    keys.reserve(model->rowCount());
    for (int i = 0; i < model->rowCount(); ++i) {
        const StationListModel::Row& row = model->row(i);
        if (row.value(LINKED_CHANNEL_ROLE).toBool()) {
            const QString id = text_field(row.value(LINKED_CHANNEL_DATA_ROLE).toMap(), kChannelId);
            keys << station_order_key(server.linked_channel_tx_active.contains(id), _linked_channel_is_queued(id),
                                      position.value(QStringLiteral("channel:") + id, -1));
        } else {
            const QString text = row.value(Qt::DisplayRole).toString();
            const QString state = _station_activity_state(text);
            keys << station_order_key(state == QLatin1String("tx") || state == QLatin1String("rx"),
                                      state == QLatin1String("queued"),
                                      position.value(QStringLiteral("station:") + text.toUpper(), -1));
        }
    }
    model->apply_order(stable_order(keys));
    dashboard_ui.dashboard_station_list->viewport()->update();
}

void TarvexWindow::_set_linked_channel_speaker_active(const QString& channel_id, bool active, const QString& station,
                                                      const QString& display_name)
{
    if (!channels._dashboard_page_built) {
        return;
    }
    StationListModel* model = dashboard_ui.station_list_model;
    for (int i = 0; i < model->rowCount(); ++i) {
        const StationListModel::Row& row = model->row(i);
        if (!row.value(LINKED_CHANNEL_ROLE).toBool()) {
            continue;
        }
        QVariantMap copy = row.value(LINKED_CHANNEL_DATA_ROLE).toMap();
        if (text_field(copy, kChannelId) != channel_id) {
            continue;
        }
        copy.insert(QStringLiteral("speaker_active"), active);
        copy.insert(QStringLiteral("active_station"), active ? station : QString());
        copy.insert(QStringLiteral("active_display_name"), active ? display_name : QString());
        model->set_value(i, LINKED_CHANNEL_DATA_ROLE, copy);
    }
    dashboard_ui.dashboard_station_list->viewport()->update();
}

void TarvexWindow::_show_station_list_context_menu(QListView* widget, const QPoint& pos)
{
    const QModelIndex index = widget ? widget->indexAt(pos) : QModelIndex();
    if (!index.isValid()) {
        return;
    }
    if (index.data(LINKED_CHANNEL_ROLE).toBool()) {
        _show_linked_channel_context_menu(index, widget->viewport()->mapToGlobal(pos));
        return;
    }
    _show_station_context_menu(index.data(Qt::DisplayRole).toString(), widget->viewport()->mapToGlobal(pos));
}

}  // namespace tarvex
