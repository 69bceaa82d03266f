// The dispatcher's channel and station branches: the channel list with the rejoin,
// membership, occupancy, created and updated channels, and the station lists.

#include "social/ui/chat_panel.h"
#include "window/ui/tarvex_window.h"

#include "channels/free_in_pieces.h"
#include "channels/station_list_model.h"
#include "session/record_fields.h"
#include "session/settings.h"
#include "window/connection_rules.h"
#include "voice/ui/active_speaker_overlay.h"
#include "window/ui/prompts.h"
#include "window/window_log.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTimer>
#include <QTableView>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tarvex {

namespace {
constexpr int LONG_CHANNEL_LIST = 100;
// A channel list longer than this makes the channel box's items over the ticks before it
// is applied.
constexpr int SLICED_CHANNEL_LIST = 1000;
// A join that replaces more rows than this in the Online Users list is an event big
// enough for a tick of its own.
constexpr int LONG_STATION_LIST = 1000;

QString channel_id_of(const QVariant& item)
{
    return text_field(as_record(item), QStringLiteral("channel_id"));
}

bool same_station(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}
}  // namespace

QStringList TarvexWindow::_joined_channel_members(const QString& channel_id) const
{
    // The own row is the operating station: a link or repeater must not gain a second
    // row under the account's base callsign.
    const QString own = _current_station_name();
    QStringList members = channels.station_lists_by_channel.value(channel_id);
    const bool listed = std::any_of(members.cbegin(), members.cend(),
                                    [&own](const QString& member) { return same_station(member, own); });
    if (!listed && !own.isEmpty()) {
        members << own;
    }
    return members;
}

// A long channel list's entries for the channel box (name, id) and the items made of
// them, made over the ticks before the list is applied: 5,000 of them took 8-13 ms.
struct ChannelBoxItems {
    QList<std::pair<QString, QString>> entries;
    qsizetype entries_read = 0;  // of the list's records
    bool items_asked = false;
    bool items_needed = false;  // the box holds other channels: it is refilled
    QList<QStandardItem*> items;
    bool ready = false;
    bool handed_over = false;

    ChannelBoxItems() = default;
    ChannelBoxItems(const ChannelBoxItems&) = delete;
    ChannelBoxItems& operator=(const ChannelBoxItems&) = delete;
    ~ChannelBoxItems()
    {
        if (!handed_over) {
            qDeleteAll(items);
        }
    }
};

namespace {
void add_box_entry(QList<std::pair<QString, QString>>& entries, const QVariant& item)
{
    const QVariantMap channel = as_record(item);
    const QString id = text_field(channel, QStringLiteral("channel_id"));
    if (!id.isEmpty()) {
        entries.append({text_field(channel, QStringLiteral("name"), id), id});
    }
}

// Whether the box lists these channels, in this order.
bool box_has_ids(QComboBox* combo, const QList<std::pair<QString, QString>>& entries)
{
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    bool same_ids = model && combo->count() == entries.size();
    for (qsizetype i = 0; same_ids && i < entries.size(); ++i) {
        same_ids = model->item(static_cast<int>(i))->data(Qt::UserRole).toString() == entries.at(i).second;
    }
    return same_ids;
}

// The items as addItem makes them.
QStandardItem* box_item(const std::pair<QString, QString>& entry)
{
    auto* item = new QStandardItem(entry.first);
    item->setData(entry.second, Qt::UserRole);
    return item;
}
}  // namespace

void TarvexWindow::_on_channel_list(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QVariantList listed = as_list(record.value(QStringLiteral("channels")));
    QComboBox* combo = settings_ui.channel_combo;
    if (!server._draining_events || listed.size() <= SLICED_CHANNEL_LIST || !combo
        || !qobject_cast<QStandardItemModel*>(combo->model())) {
        _apply_channel_list(record, listed, nullptr);
        return;
    }
    // The box's entries and items are made over the next ticks, each slice ending when the
    // tick's time is spent; the list is applied in the slice after them. Later events wait.
    auto box = std::make_shared<ChannelBoxItems>();
    box->entries.reserve(listed.size());
    server.add_event_slice([this, record, listed, box]() {
        if (box->ready) {
            _apply_channel_list(record, listed, box.get());
            return true;
        }
        for (qsizetype done = 0; box->entries_read < listed.size(); ++box->entries_read) {
            if (done++ > 0 && !server.tick_time_left()) {
                return false;
            }
            add_box_entry(box->entries, listed.at(box->entries_read));
        }
        if (!box->items_asked) {
            box->items_asked = true;
            box->items_needed = !box_has_ids(settings_ui.channel_combo, box->entries);
            box->items.reserve(box->items_needed ? box->entries.size() : 0);
        }
        for (qsizetype done = 0; box->items_needed && box->items.size() < box->entries.size(); ++done) {
            if (done > 0 && !server.tick_time_left()) {
                return false;
            }
            box->items << box_item(box->entries.at(box->items.size()));
        }
        // Applied at the start of the next tick, a step of its own.
        box->ready = true;
        server.yield_drain();
        return false;
    });
}

void TarvexWindow::_apply_channel_list(const QVariantMap& record, const QVariantList& listed,
                                       ChannelBoxItems* prepared)
{
    const bool changed = !listed.isEmpty() && listed != server.available_channels;
    // A long list fills the combo here and the channel table with the counts that
    // follow it: those wait for the next tick, so neither tick holds the thread long.
    if (server._draining_events && listed.size() > LONG_CHANNEL_LIST) {
        server._yield_drain = true;
    }
    if (!listed.isEmpty()) {
        server.available_channels = listed;
        QStringList ids;
        for (const QVariant& item : listed) {
            ids << channel_id_of(item);
        }
        const QString server_choice =
            text_field(record, QStringLiteral("current_channel_id"), server.current_channel_id);
        QString chosen = DEFAULT_CHANNEL_ID;
        if (ids.contains(server.current_channel_id)) {
            chosen = server.current_channel_id;
        } else if (ids.contains(server_choice)) {
            chosen = server_choice;
        }
        if (QComboBox* combo = settings_ui.channel_combo) {
            const QSignalBlocker blocker(combo);
            QList<std::pair<QString, QString>> entries;  // name, id
            if (prepared) {
                entries = std::move(prepared->entries);
            } else {
                entries.reserve(listed.size());
                for (const QVariant& item : listed) {
                    add_box_entry(entries, item);
                }
            }
            auto* model = qobject_cast<QStandardItemModel*>(combo->model());
            const bool same_ids = box_has_ids(combo, entries);
            if (same_ids) {
                // The same channels: the names that changed are renamed in place, and the
                // choice starts from the first item as it does in a refilled box.
                combo->setCurrentIndex(entries.isEmpty() ? -1 : 0);
                for (qsizetype i = 0; i < entries.size(); ++i) {
                    QStandardItem* entry = model->item(static_cast<int>(i));
                    if (entry->text() != entries.at(i).first) {
                        entry->setText(entries.at(i).first);
                    }
                }
            } else if (model) {
                // The items as addItem makes them, put in with one insertion: thousands
                // of addItem calls took 10-18 ms of the tick.
                QList<QStandardItem*> items;
                if (prepared && prepared->items.size() == entries.size()) {
                    items = std::move(prepared->items);
                    prepared->handed_over = true;
                } else {
                    items.reserve(entries.size());
                    for (const auto& entry : std::as_const(entries)) {
                        items << box_item(entry);
                    }
                }
                combo->clear();
                model->invisibleRootItem()->appendRows(items);
            } else {
                combo->clear();
                for (const auto& [name, id] : std::as_const(entries)) {
                    combo->addItem(name, id);
                }
            }
            const int index = combo->findData(chosen);
            if (index >= 0) {
                combo->setCurrentIndex(index);
                _set_current_channel(chosen);
            }
        }
    }

    if (connection.is_connected) {
        QString target = connection._rejoin_channel_after_reconnect;
        if (target.isEmpty() && channels.dashboard_joined_channel_ids.isEmpty()
            && channels.dashboard_pending_channel_joins.isEmpty() && _auto_reconnect_enabled()) {
            target = _persisted_rejoin_channel_id();
        }
        if (!target.isEmpty()) {
            connection._rejoin_channel_after_reconnect.clear();
            connection._reconnect_active_channel_id.clear();
            bool listed_target = false;
            for (const QVariant& item : std::as_const(server.available_channels)) {
                listed_target = listed_target || channel_id_of(item) == target;
            }
            if (listed_target && target != AUDIO_TEST_CHANNEL_ID) {
                channels.join_requested(target);
                _send_join_channel(target);
            }
        }
    }
    // A fresh list after another station edited a channel: the table and the card show the
    // new record. The first list of a connection waits for the preferences, which fill both.
    if (changed && channels._preferences_hydrated) {
        _populate_phase1_dashboard_tables();
        if (ptt.talker().kind != FloorTalker::Kind::Nobody) {
            _show_floor_on_card();
        }
    }
    _sync_channel_activity_border();
}

void TarvexWindow::_on_channel_joined(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString id = text_field(record, QStringLiteral("channel_id"), DEFAULT_CHANNEL_ID);
    _set_current_channel(id);
    channels.join_confirmed(id);

    if (id != AUDIO_TEST_CHANNEL_ID) {
        _restore_channel_to_list(id);
        store_setting(*settings, keys::PRESENCE_LAST_JOINED_CHANNEL_ID, id);
        _sync_settings();
    }
    if (!text_field(record, QStringLiteral("welcome_message")).trimmed().isEmpty()) {
        server.channel_welcome_session.insert(id, record);
    }
    if (QComboBox* combo = settings_ui.channel_combo) {
        const QSignalBlocker blocker(combo);
        const int index = combo->findData(id);
        if (index >= 0) {
            combo->setCurrentIndex(index);
        }
        combo->setEnabled(true);
    }

    // The old rows' reset and the repaint it asks for are most of the join: the events
    // behind it (its channel's station list, read in slices) wait for the next tick.
    const StationListModel* shown = dashboard_ui.station_list_model;
    if (server._draining_events && shown && shown->rowCount() > LONG_STATION_LIST) {
        server.yield_drain();
    }
    _update_station_lists(_joined_channel_members(id), id);

    _update_transmitter(QString(), false);
    chat_panel->show_channel(id);
    if (QTableView* table = dashboard_ui.dashboard_channels_table) {
        const QVariantList& rows = channels._dashboard_visible_channels;
        for (int row = 0; row < rows.size(); ++row) {
            if (channel_id_of(rows.at(row)) == id) {
                if (table->model() && row < table->model()->rowCount()) {
                    table->selectRow(row);
                }
                break;
            }
        }
    }
    _apply_channel_context();
    _save_settings();
    _sync_channel_activity_border();
}

void TarvexWindow::_on_channel_left(const QVariant& data)
{
    const QString id = field_text(data);
    channels.channel_left(id);
    // The right to talk there went with it: the transmit thread stops now, not at its
    // next chunk's report.
    if (id == server.current_channel_id && ptt.is_transmitting) {
        _ptt_released();
    }
    ptt.forget_queue_state(id);
    if (active_speaker_overlay && active_speaker_overlay->viewing_channel_id() == id) {
        // The overlay moves on to the latest activity elsewhere, or lingers and fades.
        const std::optional<QVariantMap> latest = ptt.latest_queue_state();
        active_speaker_overlay->set_state(latest ? *latest
                                                 : QVariantMap{{QStringLiteral("channel_id"), id},
                                                               {QStringLiteral("active_station"), QString()},
                                                               {QStringLiteral("waiting"), QVariantList()}});
    }

    _persist_channel_session_state();
    if (settings->value(keys::PRESENCE_LAST_JOINED_CHANNEL_ID).toString() == id) {
        settings->remove(keys::PRESENCE_LAST_JOINED_CHANNEL_ID);
        settings->sync();
    }
    const QString own = _current_station_name();
    QStringList members = channels.station_lists_by_channel.value(id);
    members.removeIf([&own](const QString& member) { return same_station(member, own); });
    _update_station_lists(members, id);
    _refresh_channel_join_buttons();
    _apply_channel_context();
}

namespace {
// A channel_counts inside a drain counts a long list this many records a slice (5,000 at
// once held the tick for 10-20 ms), and no more than COUNTED_RECORDS_PER_TICK a tick
// however fast they go; later events wait until it is done.
constexpr qsizetype COUNTED_RECORDS_PER_SLICE = 200;
constexpr qsizetype COUNTED_RECORDS_BETWEEN_LOOKS = 20;
constexpr qsizetype COUNTED_RECORDS_PER_TICK = 1000;
constexpr qsizetype SLICED_COUNTS_RECORDS = 1000;

// Puts the counts into records [first, end) of `records`. A record whose counts are as
// they were is left alone, so an unchanged list stays the same data.
void count_channel_records(QVariantList& records, const QVariantMap& counts, qsizetype first, qsizetype end)
{
    static const QString connected_key = QStringLiteral("connected");
    static const QString limit_key = QStringLiteral("limit");
    static const QString connected_count_key = QStringLiteral("connected_count");
    static const QString connection_limit_key = QStringLiteral("connection_limit");
    static const QString channel_id_key = QStringLiteral("channel_id");
    for (qsizetype i = first; i < end; ++i) {
        const QVariant& item = std::as_const(records).at(i);
        const QVariantMap channel = as_record(item);
        const QString id = text_field(channel, channel_id_key);
        const auto entry = counts.constFind(id);
        if (entry != counts.constEnd() && !is_record(*entry)) {
            continue;
        }
        const QVariantMap occupancy = entry != counts.constEnd() ? as_record(*entry) : QVariantMap();
        const auto connected_at = occupancy.constFind(connected_key);
        const qint64 connected =
            connected_at != occupancy.constEnd() ? required_whole_number(*connected_at, "connected") : 0;
        const auto limit_at = occupancy.constFind(limit_key);
        const qint64 default_limit = id == WORLDWIDE_CHANNEL_ID ? 100 : 50;
        const qint64 limit = limit_at != occupancy.constEnd() ? required_whole_number(*limit_at, "limit") : default_limit;
        if (item.typeId() == QMetaType::QVariantMap && channel.value(connected_count_key) == QVariant(connected)
            && channel.value(connection_limit_key) == QVariant(limit)) {
            continue;
        }
        QVariantMap counted = channel;
        counted.insert(connected_count_key, connected);
        counted.insert(connection_limit_key, limit);
        records[i] = counted;
    }
}

// A long list counted over several ticks, then put in place at once.
struct CountsJob {
    QVariantMap counts;
    QVariantList base;     // the records it started from
    QVariantList counted;  // them, counted so far
    qsizetype next = 0;
};

// Puts the counted records in place, and the counts into the table.
void take_channel_counts(TarvexWindow& w, QVariantList counted)
{
    QVariantList before = std::exchange(w.server.available_channels, std::move(counted));
    if (w.channels.dashboard_active_tab != QLatin1String("FRIENDS") && !w._patch_dashboard_channel_counts(before)) {
        // Counts change no member: a card showing the same members keeps its rows.
        const auto keep = w.channels.keeping_station_rows();
        w._populate_phase1_dashboard_tables_in_slices();
    }
    // The records the counts replaced are freed in a turn of the event loop of their own
    // (a thousand maps freed at once took over a millisecond of the tick).
    if (w.server._draining_events && before.size() > LONG_CHANNEL_LIST && before.isDetached()) {
        QTimer::singleShot(0, &w, [replaced = std::move(before)]() {});
    }
}
}  // namespace

void TarvexWindow::_on_channel_counts(const QVariant& data)
{
    const QVariantMap counts = as_record(data);
    if (!server._draining_events || server.available_channels.size() <= SLICED_COUNTS_RECORDS) {
        QVariantList counted = server.available_channels;
        try {
            count_channel_records(counted, counts, 0, counted.size());
        } catch (...) {
            // A bad value ends the event; the records counted before it stay counted.
            server.available_channels = std::move(counted);
            throw;
        }
        take_channel_counts(*this, std::move(counted));
        return;
    }
    auto job = std::make_shared<CountsJob>();
    job->counts = counts;  // kept here, so the event is not the one to free it in its tick
    job->base = server.available_channels;
    job->counted = job->base;
    server.add_event_slice([this, job]() {
        if (server.available_channels.constData() != job->base.constData()) {
            // The records changed under the slices: counted again from what is there.
            job->base = server.available_channels;
            job->counted = job->base;
            job->next = 0;
        }
        // A few records at a time, until the slice's share or the tick's time is spent.
        const qsizetype share_end = std::min(job->counted.size(), job->next + COUNTED_RECORDS_PER_SLICE);
        qsizetype end = job->next;
        try {
            while (end < share_end && (end == job->next || server.tick_time_left())) {
                const qsizetype step = std::min(share_end, end + COUNTED_RECORDS_BETWEEN_LOOKS);
                count_channel_records(job->counted, job->counts, end, step);
                end = step;
            }
        } catch (const std::exception& error) {
            // As a handler that throws: the event stops, the records counted before it stay.
            qCWarning(window_log) << "Handling of the channel_counts event stopped:" << error.what();
            server.available_channels = std::move(job->counted);
            return true;
        }
        const bool tick_done = end / COUNTED_RECORDS_PER_TICK != job->next / COUNTED_RECORDS_PER_TICK;
        job->next = end;
        if (end < job->counted.size()) {
            if (tick_done) {
                server.yield_drain();
            }
            return false;
        }
        job->base = QVariantList();
        take_channel_counts(*this, std::move(job->counted));
        free_in_pieces(this, std::move(job->counts), 1000);
        // What the counts start in the table has the next tick to itself.
        server.yield_drain();
        return true;
    });
}

namespace {
// Replaces the first channel with the record's id, or appends it. Returns the id.
QString store_channel_record(QVariantList& channels, const QVariantMap& record)
{
    const QString id = text_field(record, QStringLiteral("channel_id")).trimmed();
    if (id.isEmpty()) {
        return id;
    }
    for (QVariant& item : channels) {
        if (channel_id_of(item).trimmed() == id) {
            item = record;
            return id;
        }
    }
    channels << record;
    return id;
}
}  // namespace

void TarvexWindow::_on_channel_created(const QVariant& data)
{
    const QString id = store_channel_record(server.available_channels, as_record(data));
    if (!id.isEmpty()) {
        _restore_channel_to_list(id);
        _populate_phase1_dashboard_tables();
        _send_join_channel(id);
    }
    prompts->information(this, APP_NAME, QStringLiteral("Your Public Beta channel was created."));
}

void TarvexWindow::_on_channel_updated(const QVariant& data)
{
    const QString id = store_channel_record(server.available_channels, as_record(data));
    if (!id.isEmpty()) {
        _restore_channel_to_list(id);
        _populate_phase1_dashboard_tables();
    }
    prompts->information(this, APP_NAME, QStringLiteral("Channel changes were saved."));
}

void TarvexWindow::_on_station_list(const QVariant& data)
{
    _update_station_lists(data);
}

void TarvexWindow::_on_linked_channel_station_list(const QVariant& data)
{
    _apply_linked_channel_station_list(as_record(data));
}

void TarvexWindow::_set_current_channel(const QString& channel_id)
{
    server.current_channel_id = channel_id;
    client->set_current_channel_id(channel_id);
    _sync_transmit_gate();
}

}  // namespace tarvex
