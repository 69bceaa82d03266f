// Station lists of the joined channel and its linked channels, the station profile
// cache, their live order and the station context menu.

#include "channels/avatar_rules.h"
#include "channels/channel_table_model.h"
#include "channels/free_in_pieces.h"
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
#include <QTimer>
#include <algorithm>
#include <limits>
#include <numeric>

namespace tarvex {

namespace {
// A station list or refill bigger than this is sliced: a thousand rows built at once
// took 20-40 ms.
constexpr qsizetype STATION_FILL_SLICE = 200;
// Profiles read or cached per slice of a big station list, at most: a slice also ends
// its items when the tick's time is spent (100 profiles took 1-6 ms on a busy machine,
// 25 rows 1-14 ms).
constexpr qsizetype STATION_PROFILES_PER_SLICE = 100;
// Rows built per slice (a row takes its pictures and profile).
constexpr qsizetype STATION_ROWS_PER_SLICE = 25;
// Cached profiles carried over to the new cache per slice (a copy each, no reading),
// the tick's time looked at every COPIED_BETWEEN_LOOKS of them.
constexpr qsizetype STATION_PROFILES_COPIED_PER_SLICE = 2000;
constexpr qsizetype COPIED_BETWEEN_LOOKS = 16;
// Entries of the activity order placed per slice of a big fill, at most.
constexpr qsizetype ORDER_ENTRIES_PER_SLICE = 2000;

bool same_text(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The callsign shown for a member the cache does not know. "_" is kept: dropped, it would
// turn N0_DEMO into N0DEMO, another station.
QString fallback_callsign(const QString& member)
{
    static const QRegularExpression dropped(QStringLiteral("[^A-Z0-9/_-]"));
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

// A station list record being applied: its profiles are read (all of them first, as
// they fall back on the cache as it was), put into the cache, then the members applied.
// Inside a drain tick a big one is applied in slices over the next ticks.
namespace {
// One row's part of the rows read for the activity order.
void read_order_row(StationOrderRows& cache, const StationListModel::Row& row)
{
    const bool linked = row.value(LINKED_CHANNEL_ROLE).toBool();
    const QString text = linked ? QString() : row.value(Qt::DisplayRole).toString();
    const QString id = linked ? text_field(row.value(LINKED_CHANNEL_DATA_ROLE).toMap(), kChannelId) : QString();
    cache.texts << text;
    cache.name_hashes << station_activity_key(text);
    cache.linked << linked;
    cache.linked_ids << id;
    const QString key = linked ? QStringLiteral("channel:") + id : QStringLiteral("station:") + text.toUpper();
    // A key listed twice shares the first row's slot (both rows take its place).
    cache.row_slots << static_cast<int>(cache.slot_of_key.size());
    const auto known = cache.slot_of_key.constFind(key);
    if (known != cache.slot_of_key.constEnd()) {
        cache.row_slots.last() = *known;
    } else {
        cache.slot_of_key.insert(key, cache.row_slots.last());
    }
}

// What the Online Users rows were built from, and the rows read for their order, once
// replaced: their thousands of entries go over the next turns, not in the tick.
void free_rows_in_pieces(QObject* context, ShownStationRows rows)
{
    free_in_pieces(context, std::move(rows.members));
    free_in_pieces(context, std::move(rows.linked));
    free_in_pieces(context, std::move(rows.profiles));
    free_in_pieces(context, std::move(rows.muted));
}

void free_rows_in_pieces(QObject* context, StationOrderRows rows)
{
    free_in_pieces(context, std::move(rows.order));
    free_in_pieces(context, std::move(rows.texts));
    free_in_pieces(context, std::move(rows.linked_ids));
    free_in_pieces(context, std::move(rows.slot_of_key));
    free_in_pieces(context, std::move(rows.base_members));
    free_in_pieces(context, std::move(rows.base_linked));
}
}  // namespace

struct StationListJob {
    StationListPayload payload;
    QString channel_id;
    StationProfileSource source;
    QVariantMap::const_iterator next_to_read;
    QVariantMap read;
    QVariantMap::const_iterator next_to_store;
    bool stored = false;
    // Sliced, the profiles go into a copy of the cache made a slice at a time: the
    // cache is shared with what the shown rows were built from, and the first store
    // into it copied all of it at once.
    QHash<QString, QVariantMap> cache_before;
    QHash<QString, QVariantMap>::const_iterator next_to_copy;
    QHash<QString, QVariantMap> cache;
    bool copying = false;
    bool applying = false;  // the members next, in a slice of their own
    bool finished = false;
};

void TarvexWindow::_update_station_lists(const QVariant& stations, const QString& channel_id)
{
    _finish_station_fill();
    if (stations.typeId() == QMetaType::QVariantMap) {
        auto job = std::make_shared<StationListJob>();
        job->payload = read_station_list(stations);
        job->channel_id = channel_id;
        job->source.kind = StationProfileSource::Kind::StationList;
        job->source.fallback_display_name = [this](const QString& key) {
            const QString previous = text_field(channels.station_profiles.value(key), QStringLiteral("display_name"));
            return previous.trimmed().isEmpty() ? _identity_display_name(key) : previous;
        };
        job->next_to_read = job->payload.profiles.constBegin();
        if (!server._draining_events || job->payload.profiles.size() <= STATION_FILL_SLICE) {
            _step_station_list_job(*job, std::numeric_limits<qsizetype>::max());
            return;
        }
        channels._station_list_job = job;
        _step_station_list_job(*job, STATION_PROFILES_PER_SLICE);
        server.add_event_slice(
            [this, job]() { return _step_station_list_job(*job, STATION_PROFILES_PER_SLICE); });
        return;
    }
    // A join passes the members it knows as a string list: made into a variant list
    // first, 20,000 of them took 3-4 ms of the join's tick.
    QStringList members;
    if (stations.typeId() == QMetaType::QStringList) {
        members = stations.toStringList();
    } else {
        for (const QVariant& member : stations.toList()) {
            members << field_text(member);
        }
    }
    _apply_station_members(members, channel_id);
}

bool TarvexWindow::_step_station_list_job(StationListJob& job, qsizetype limit)
{
    if (job.finished) {
        return true;
    }
    const QVariantMap& sent = job.payload.profiles;
    const bool sliced = limit < sent.size();
    // A slice does at least one item, then stops when the tick's time is spent.
    const auto slice_ends = [this, sliced, limit](qsizetype done) {
        return done == limit || (sliced && done > 0 && !server.tick_time_left());
    };
    for (qsizetype done = 0; job.next_to_read != sent.constEnd(); ++job.next_to_read) {
        if (slice_ends(done++)) {
            return false;
        }
        const QString key = station_profile_key(job.next_to_read.key());
        if (!key.isEmpty() && is_record(job.next_to_read.value())) {
            job.read.insert(key, read_station_profile(job.next_to_read.key(), as_record(job.next_to_read.value()),
                                                      job.source));
        }
    }
    if (!job.stored) {
        job.stored = true;
        job.next_to_store = job.read.constBegin();
        if (sliced) {
            job.copying = true;
            job.cache_before = channels.station_profiles;
            job.next_to_copy = job.cache_before.constBegin();
            job.cache.reserve(job.cache_before.size() + job.read.size());
            return false;  // the store in the next slices
        }
    }
    if (job.copying && !job.cache_before.isSharedWith(channels.station_profiles)) {
        // The cache changed under the slices: the rest goes straight into it.
        job.copying = false;
        for (auto it = job.read.constBegin(); it != job.next_to_store; ++it) {
            channels.station_profiles.insert(it.key(), job.cache.value(it.key()));
        }
        free_in_pieces(this, std::exchange(job.cache, {}));
    }
    if (job.copying) {
        const qsizetype copy_limit = sliced ? STATION_PROFILES_COPIED_PER_SLICE : limit;
        for (qsizetype done = 0; job.next_to_copy != job.cache_before.constEnd(); ++job.next_to_copy) {
            if (done == copy_limit
                || (sliced && done > 0 && done % COPIED_BETWEEN_LOOKS == 0 && !server.tick_time_left())) {
                return false;
            }
            ++done;
            job.cache.insert(job.next_to_copy.key(), job.next_to_copy.value());
        }
    }
    QHash<QString, QVariantMap>& cache = job.copying ? job.cache : channels.station_profiles;
    for (qsizetype done = 0; job.next_to_store != job.read.constEnd(); ++job.next_to_store) {
        if (slice_ends(done++)) {
            return false;
        }
        QVariantMap profile = job.next_to_store.value().toMap();
        profile.insert(QStringLiteral("country_code"),
                       _profile_country_code(text_field(profile, QStringLiteral("country"))));
        cache.insert(job.next_to_store.key(), profile);
    }
    if (job.copying) {
        job.copying = false;
        channels.station_profiles = std::move(job.cache);
        free_in_pieces(this, std::exchange(job.cache_before, {}));
    }
    if (sliced && !job.applying) {
        job.applying = true;
        return false;
    }
    job.finished = true;
    if (channels._station_list_job.get() == &job) {
        channels._station_list_job.reset();
    }
    QString channel = job.channel_id;
    if (!job.payload.channel_id.isEmpty()) {
        channel = job.payload.channel_id;
    }
    if (channel.isEmpty()) {
        channel = server.current_channel_id;
    }
    if (job.payload.activity_order) {
        channels._activity_order_by_channel.insert(channel, *job.payload.activity_order);
    }
    channels.linked_channels_by_channel.insert(channel, job.payload.linked_channels);
    _apply_station_members(job.payload.stations, channel);
    if (server._draining_events) {
        // Thousands of records freed at once hold the thread for milliseconds.
        free_in_pieces(this, std::move(job.payload.profiles), 1000);
        free_in_pieces(this, std::move(job.read), 1000);
    }
    return true;
}

void TarvexWindow::_apply_station_members(QStringList members, const QString& channel_id)
{
    QString channel = channel_id;
    if (channel.isEmpty()) {
        channel = server.current_channel_id;
    }
    const bool pending = channels.dashboard_pending_channel_joins.contains(channel);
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
    const QVariantList linked = channels.linked_channels_by_channel.value(channel);
    _fill_station_rows(members, linked, members, [this, channel, count = members.size() + linked.size()]() {
        _update_channel_count_cell(channel, static_cast<int>(count));
    });
}

// A refill of the Online Users rows: built into a model of its own, then put in place in
// one reset. Inside a drain tick a big one is built in slices over the next ticks.
struct StationFill {
    QStringList rows;  // the members in row order
    QVariantList linked;
    ShownStationRows built_from;
    std::function<void()> done;
    StationListModel staging;
    StationOrderRows order_rows;  // the rows read for the activity order, as they are built
    // The members' photo identities, as they are built: a photo retry then finds the set
    // ready instead of making it from thousands of members in its own turn.
    QSet<QString> identities;
    qsizetype next = 0;
    bool built = false;
    // The rows' places in the activity order, found after the rows are built (sliced, in
    // slices of their own: 20,000 of them took 6-7 ms of the last slice).
    qsizetype next_placed = -1;  // -1: not begun
    bool placed = false;
    bool finished = false;
    bool refresh_after = false;  // an activity change came meanwhile: the rows are reordered once in
};

namespace {
// Places the fill's rows in the current activity order as _station_order_rows() does for
// rows read afresh (later entries win); sliced, it stops when the tick's time is spent.
// True when all are placed.
bool place_in_activity_order(StationFill& fill, const QStringList& order, const ServerState& server, bool sliced)
{
    StationOrderRows& rows = fill.order_rows;
    if (fill.next_placed < 0) {
        rows.order = order;
        rows.order_slots = QList<int>(order.size(), -1);
        rows.slot_positions = QList<int>(rows.slot_of_key.size(), -1);
        fill.next_placed = 0;
    }
    const qsizetype end = sliced ? std::min(rows.order.size(), fill.next_placed + ORDER_ENTRIES_PER_SLICE)
                                 : rows.order.size();
    for (qsizetype done = 0; fill.next_placed < end; ++fill.next_placed) {
        if (sliced && done++ > 0 && !server.tick_time_left()) {
            return false;
        }
        const auto found = rows.slot_of_key.constFind(rows.order.at(fill.next_placed));
        if (found != rows.slot_of_key.constEnd()) {
            rows.order_slots[fill.next_placed] = *found;
            rows.slot_positions[*found] = static_cast<int>(fill.next_placed);
        }
    }
    fill.placed = fill.next_placed == rows.order.size();
    return fill.placed;
}
}  // namespace

bool TarvexWindow::_step_station_fill(StationFill& fill, qsizetype limit)
{
    if (fill.finished) {
        return true;
    }
    const auto read_new_rows = [&fill](int from) {
        for (int i = from; i < fill.staging.rowCount(); ++i) {
            read_order_row(fill.order_rows, fill.staging.row(i));
        }
    };
    const bool sliced = limit < fill.rows.size() && server._draining_events;
    // A slice builds at least one row, then stops when the tick's time is spent.
    const qsizetype end = std::min(fill.rows.size(), fill.next + limit);
    const QStringList& members = fill.built_from.members;
    const bool of_members = members.size() == fill.rows.size();
    for (qsizetype done = 0; fill.next < end; ++fill.next) {
        if (sliced && done++ > 0 && !server.tick_time_left()) {
            return false;
        }
        if (of_members) {
            fill.identities.insert(avatar_account_callsign(members.at(fill.next)).toCaseFolded());
        }
        const int from = fill.staging.rowCount();
        _add_station_profile_item(&fill.staging, fill.rows.at(fill.next));
        read_new_rows(from);
    }
    if (fill.next < fill.rows.size()) {
        return false;
    }
    if (!fill.built) {
        fill.built = true;
        for (const QVariant& item : fill.linked) {
            const int from = fill.staging.rowCount();
            _add_linked_channel_item(&fill.staging, item.toMap());
            read_new_rows(from);
        }
    }
    if (!fill.placed) {
        const QStringList order = channels._activity_order_by_channel.value(server.current_channel_id);
        if (!place_in_activity_order(fill, order, server, sliced)) {
            return false;
        }
        if (sliced) {
            // The rows go in at the start of the next tick, a step of its own.
            server.yield_drain();
            return false;
        }
    }
    fill.finished = true;
    dashboard_ui.dashboard_station_list->setIconSize(QSize(scaled_px(32), scaled_px(32)));
    _hold_view_paint(dashboard_ui.dashboard_station_list, fill.staging.rowCount());
    // The rows and records replaced are freed over the next turns: a list of thousands
    // freed at once took a tick of its own.
    free_in_pieces(this, dashboard_ui.station_list_model->set_rows(fill.staging.take_rows()));
    free_rows_in_pieces(this, std::exchange(channels._shown_station_rows, fill.built_from));
    channels._shown_station_rows.revision = dashboard_ui.station_list_model->revision();
    // The rows were read for the activity order as they were built (thousands read at
    // once took most of a tick): the next activity change finds them ready.
    StationOrderRows& cache = channels._station_order_rows;
    free_rows_in_pieces(this, std::exchange(cache, std::move(fill.order_rows)));
    cache.revision = dashboard_ui.station_list_model->revision();
    _take_station_fill_layout(cache);
    _station_order_rows();
    if (fill.built_from.members.size() == fill.rows.size()) {
        free_in_pieces(this, std::exchange(channels._member_identities, std::move(fill.identities)));
        channels._member_identities_of = fill.built_from.members;
    }
    if (fill.done) {
        fill.done();
    }
    if (fill.refresh_after) {
        _refresh_station_activity_rows();
    }
    return true;
}

void TarvexWindow::_fill_station_rows(const QStringList& rows, const QVariantList& linked, const QStringList& members,
                                      std::function<void()> done, QList<int> base_rank)
{
    auto fill = std::make_shared<StationFill>();
    fill->rows = rows;
    fill->linked = linked;
    fill->built_from = ShownStationRows{members, linked, channels.station_profiles, channels.locally_muted_stations,
                                        _current_station_name(), true, {}, 0, server.current_channel_id};
    if (base_rank.isEmpty() && rows.size() == members.size()) {
        base_rank.resize(rows.size() + linked.size());
        std::iota(base_rank.begin(), base_rank.end(), 0);
    }
    fill->built_from.base_rank = std::move(base_rank);
    fill->done = std::move(done);
    // Sized up front: a set or hash of 20,000 growing as rows are built rehashed all it
    // held inside one slice, 3-5 ms at a time.
    const qsizetype row_count = rows.size() + linked.size();
    if (members.size() == rows.size()) {
        fill->identities.reserve(rows.size());
    }
    fill->order_rows.slot_of_key.reserve(row_count);
    fill->order_rows.texts.reserve(row_count);
    fill->order_rows.name_hashes.reserve(row_count);
    fill->order_rows.linked.reserve(row_count);
    fill->order_rows.linked_ids.reserve(row_count);
    fill->order_rows.row_slots.reserve(row_count);
    channels._station_fill = fill;
    channels._shown_station_rows.valid = false;
    if (!server._draining_events || rows.size() <= STATION_FILL_SLICE) {
        _step_station_fill(*fill, rows.size());
        return;
    }
    // Begun in a slice, not here: the event that asked for it (a join) still has its own
    // work to do in this tick, and a first slice here took what was left of the tick.
    server.add_event_slice([this, fill]() { return _step_station_fill(*fill, STATION_ROWS_PER_SLICE); });
}

void TarvexWindow::_finish_station_fill()
{
    if (const std::shared_ptr<StationListJob> job = channels._station_list_job) {
        channels._station_list_job.reset();
        _step_station_list_job(*job, std::numeric_limits<qsizetype>::max());
    }
    if (const std::shared_ptr<StationFill> fill = channels._station_fill) {
        channels._station_fill.reset();
        _step_station_fill(*fill, fill->rows.size());
    }
}

void TarvexWindow::_update_channel_count_cell(const QString& channel_id, int count)
{
    qint64 limit = default_connection_limit(channel_id);
    for (const QVariant& item : std::as_const(server.available_channels)) {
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
        // The member stands in for the name, written out as the callsign is when it does not fit.
        return QVariantMap{{QStringLiteral("callsign"), fallback_callsign(member)},
                           {QStringLiteral("display_name"),
                            first_characters(shown_station_name(member), STATION_DISPLAY_NAME_LIMIT)},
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
    // The profile lookup trims and folds the member, and a member without a profile gets a
    // callsign stripped of what does not fit: a member outside the callsign alphabet shows
    // itself, marked, never as the callsign either would make of it.
    const QString callsign = fits_callsign_alphabet(member) || same_text(member, signed_in_username)
                                 ? text_field(profile, QStringLiteral("callsign")).toUpper()
                                 : marked_station_name(member);
    QString base = text_field(profile, QStringLiteral("base_callsign"));
    if (base.isEmpty()) {
        base = callsign;
    }
    StationListModel::Row row;
    row.reserve(24);  // every role below at once, instead of growing thousands of rows step by step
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
                LinkedChannelRecord(copy).speaker_active() || channels.linked_channel_tx_active.contains(id));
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
    // A join whose list is known fills the rows, then shows the channel's card in the same
    // tick: a fill of these very members still under way goes on in its slices and the
    // rows are shown once it ends (finished here, thousands of rows took one turn).
    if (const std::shared_ptr<StationFill> fill = channels._station_fill;
        fill && !fill->finished && fill->built_from.members == members && fill->built_from.linked == linked_channels) {
        fill->done = [this, before = std::move(fill->done), members, linked_channels,
                      keep = channels._keep_same_station_rows]() {
            if (before) {
                before();
            }
            const bool kept = std::exchange(channels._keep_same_station_rows, keep);
            _show_channel_members(members, linked_channels);
            channels._keep_same_station_rows = kept;
        };
        return;
    }
    _finish_station_fill();
    // The activity order is a stable sort that puts talkers and queued stations first, so
    // the present rows sorted from the members' own order end as a refill's would, in one
    // reorder of the model.
    QList<int> base;
    if (channels._keep_same_station_rows && _station_rows_built_from(members, linked_channels)
        && _station_rows_order_as(members, linked_channels, base)) {
        _refresh_station_activity_rows(base);
        return;
    }
    const StationActivity activity = _station_activity();
    QList<int> talking;
    QList<int> queued;
    QList<int> others;
    for (int i = 0; i < members.size(); ++i) {
        const QString state = activity.state(members.at(i));
        (state == QLatin1String("tx") || state == QLatin1String("rx") ? talking
         : state == QLatin1String("queued")                           ? queued
                                                                        : others)
            << i;
    }
    QStringList rows;
    rows.reserve(members.size());
    QList<int> rank = talking + queued + others;
    for (const int i : std::as_const(rank)) {
        rows << members.at(i);
    }
    for (int j = 0; j < linked_channels.size(); ++j) {
        rank << static_cast<int>(members.size()) + j;
    }
    _fill_station_rows(rows, linked_channels, members, [this]() { _refresh_station_activity_rows(); }, rank);
}

bool TarvexWindow::_station_rows_built_from(const QStringList& members, const QVariantList& linked_channels) const
{
    const ShownStationRows& shown = channels._shown_station_rows;
    return shown.valid && shown.members == members && shown.linked == linked_channels
           && shown.profiles == channels.station_profiles && shown.muted == channels.locally_muted_stations
           && shown.own_station == _current_station_name();
}

bool TarvexWindow::_station_rows_order_as(const QStringList& rows, const QVariantList& linked_channels,
                                          QList<int>& order)
{
    // The present rows' indices in the order a refill would lay them out: stations by
    // their text (in order, for a name listed twice), linked channels by their id.
    const int count = dashboard_ui.station_list_model->rowCount();
    if (count != rows.size() + linked_channels.size()) {
        return false;
    }
    StationOrderRows& cache = _station_order_rows();
    order.resize(count);
    if (cache.base_rank.size() == count && cache.base_members == rows && cache.base_linked == linked_channels) {
        for (int i = 0; i < count; ++i) {
            order[cache.base_rank.at(i)] = i;
        }
        return true;
    }
    QHash<QString, QList<int>> by_text;
    by_text.reserve(count);
    for (int i = count - 1; i >= 0; --i) {
        by_text[cache.linked.at(i) ? QStringLiteral("\n") + cache.linked_ids.at(i) : cache.texts.at(i)].append(i);
    }
    int next = 0;
    const auto take = [&by_text, &order, &next](const QString& key) {
        auto found = by_text.find(key);
        if (found == by_text.end() || found->isEmpty()) {
            return false;
        }
        order[next++] = found->takeLast();
        return true;
    };
    for (const QString& member : rows) {
        if (!take(member)) {
            return false;
        }
    }
    for (const QVariant& item : linked_channels) {
        if (!take(QStringLiteral("\n") + text_field(item.toMap(), kChannelId))) {
            return false;
        }
    }
    cache.base_rank.resize(count);
    for (int i = 0; i < count; ++i) {
        cache.base_rank[order.at(i)] = i;
    }
    cache.base_members = rows;
    cache.base_linked = linked_channels;
    return true;
}

StationActivity TarvexWindow::_station_activity() const
{
    const QVariantList waiting =
        ptt._ptt_overlay_states_by_channel.value(server.current_channel_id).value(QStringLiteral("waiting")).toList();
    return StationActivity(_current_station_name(), ptt.remote_transmitter, waiting, ptt.is_transmitting,
                           ptt.ptt_waiting);
}

QString TarvexWindow::_station_activity_state(const QString& station) const
{
    return _station_activity().state(station);
}

bool TarvexWindow::_linked_channel_is_queued(const QString& channel_id) const
{
    const QVariantMap state = ptt._ptt_overlay_states_by_channel.value(server.current_channel_id);
    for (const QVariant& entry : state.value(QStringLiteral("waiting")).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap
            && text_field(entry.toMap(), QStringLiteral("source_channel_id")) == channel_id) {
            return true;
        }
    }
    return false;
}

void TarvexWindow::_take_station_fill_layout(StationOrderRows& cache) const
{
    // Right after a fill its layout of the members is known.
    const ShownStationRows& shown = channels._shown_station_rows;
    if (shown.valid && shown.revision == cache.revision && shown.base_rank.size() == cache.texts.size()) {
        cache.base_rank = shown.base_rank;
        cache.base_members = shown.members;
        cache.base_linked = shown.linked;
    }
    cache.valid = true;
}

StationOrderRows& TarvexWindow::_station_order_rows()
{
    StationListModel* model = dashboard_ui.station_list_model;
    StationOrderRows& cache = channels._station_order_rows;
    const QStringList order = channels._activity_order_by_channel.value(server.current_channel_id);
    const int count = model->rowCount();
    bool positions_stale =
        !cache.valid || cache.order != order || cache.slot_positions.size() != cache.slot_of_key.size();
    bool slots_kept = cache.valid && cache.order_slots.size() == cache.order.size();
    if (!cache.valid || cache.revision != model->revision()) {
        slots_kept = false;
        free_rows_in_pieces(this, std::exchange(cache, StationOrderRows()));
        cache.revision = model->revision();
        for (int i = 0; i < count; ++i) {
            read_order_row(cache, model->row(i));
        }
        _take_station_fill_layout(cache);
        positions_stale = true;
    }
    if (positions_stale) {
        // Later entries win, as the server's order is read front to back. A talker moved
        // to the front shifts the others by one: their slots are found by comparing with
        // the old order at the same place or next to it.
        const QStringList& before = cache.order;
        const qsizetype before_size = slots_kept ? before.size() : 0;
        QList<int> order_slots(order.size(), -1);
        cache.slot_positions.fill(-1, cache.slot_of_key.size());
        for (int i = 0; i < order.size(); ++i) {
            const QString& key = order.at(i);
            int slot = -2;
            for (const qsizetype j : {qsizetype(i), qsizetype(i) - 1, qsizetype(i) + 1}) {
                if (j >= 0 && j < before_size && before.at(j) == key) {
                    slot = cache.order_slots.at(j);
                    break;
                }
            }
            if (slot == -2) {
                const auto found = cache.slot_of_key.constFind(key);
                slot = found != cache.slot_of_key.constEnd() ? *found : -1;
            }
            order_slots[i] = slot;
            if (slot >= 0) {
                cache.slot_positions[slot] = i;
            }
        }
        // The order replaced holds thousands of texts of the message it came with.
        free_in_pieces(this, std::exchange(cache.order, order));
        cache.order_slots = std::move(order_slots);
    } else if (cache.order.constData() != order.constData()) {
        // The same order again: the channel's copy is kept, so the next compare is at once
        // and the next one replaced frees nothing in its tick.
        free_in_pieces(this, std::exchange(cache.order, order));
    }
    return cache;
}

void TarvexWindow::_refresh_station_activity_rows(const QList<int>& base_order)
{
    if (!channels._dashboard_page_built) {
        return;
    }
    // Another channel's rows, about to be replaced by a fill under way, are not reordered:
    // the fill's rows are, once they are in (20,000 old rows placed in the new channel's
    // order took 3-4 ms of the join's tick).
    if (const std::shared_ptr<StationFill> fill = channels._station_fill; fill && !fill->finished
        && base_order.isEmpty() && channels._shown_station_rows.channel != server.current_channel_id) {
        fill->refresh_after = true;
        return;
    }
    // Every activity change comes here. What each row's key is made of is kept in row
    // order (rebuilt when the rows change, moved along when they are reordered here), so
    // a change reads a few arrays instead of thousands of rows.
    StationListModel* model = dashboard_ui.station_list_model;
    StationOrderRows& cache = _station_order_rows();
    const int count = model->rowCount();

    // Only a row named like one of these can be talking or queued.
    const StationActivity activity = _station_activity();
    const QList<size_t> special = activity.active_keys();
    QList<int> keys(count);
    for (int i = 0; i < count; ++i) {
        if (cache.linked.at(i)) {
            const QString& id = cache.linked_ids.at(i);
            keys[i] = station_order_key(channels.linked_channel_tx_active.contains(id), _linked_channel_is_queued(id),
                                        cache.slot_positions.at(cache.row_slots.at(i)));
            continue;
        }
        QString state;
        if (special.contains(cache.name_hashes.at(i))) {
            state = activity.state(cache.texts.at(i));
        }
        keys[i] = station_order_key(state == QLatin1String("tx") || state == QLatin1String("rx"),
                                    state == QLatin1String("queued"), cache.slot_positions.at(cache.row_slots.at(i)));
    }
    QList<int> sorted;
    if (base_order.size() == count) {
        // Sorted as if the rows stood in the base order first.
        QList<int> base_keys(count);
        for (int i = 0; i < count; ++i) {
            base_keys[i] = keys.at(base_order.at(i));
        }
        sorted = stable_order(base_keys);
        for (int& row : sorted) {
            row = base_order.at(row);
        }
    } else {
        sorted = stable_order(keys);
    }
    _hold_view_paint(dashboard_ui.dashboard_station_list, model->rowCount());
    if (model->apply_order(sorted)) {
        cache.permute(sorted);
        cache.revision = model->revision();
    }
    dashboard_ui.dashboard_station_list->viewport()->update();
}

void TarvexWindow::_set_linked_channel_speaker_active(const QString& channel_id, bool active, const QString& station,
                                                      const QString& display_name)
{
    if (!channels._dashboard_page_built) {
        return;
    }
    _finish_station_fill();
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
