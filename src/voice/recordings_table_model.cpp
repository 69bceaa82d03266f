#include "voice/recordings_table_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <algorithm>

namespace tarvex {

namespace {
const QStringList& headers()
{
    static const QStringList texts{QStringLiteral("Time"),    QStringLiteral("Callsign"),
                                   QStringLiteral("Direction"), QStringLiteral("Channel"),
                                   QStringLiteral("Duration"), QStringLiteral("Size")};
    return texts;
}
}  // namespace

RecordingsTableModel::RecordingsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

bool RecordingsTableModel::passes(const Entry& entry) const
{
    if (!filter_.direction.isEmpty() && filter_.direction != entry.row.direction)
        return false;
    if (filter_.folded_search.isEmpty())
        return true;
    return entry.folded_station.contains(filter_.folded_search)
           || entry.folded_channel.contains(filter_.folded_search)
           || entry.folded_notes.contains(filter_.folded_search);
}

QList<int> RecordingsTableModel::listing(const QList<Entry>& entries) const
{
    QList<int> listed;
    listed.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        if (passes(entries[i]))
            listed.append(i);
    }
    sort_listed(entries, listed);
    return listed;
}

void RecordingsTableModel::sort_listed(const QList<Entry>& entries, QList<int>& listed) const
{
    const bool descending = sort_order_ == Qt::DescendingOrder;
    auto by = [&](auto key) {
        auto before = [&](int a, int b) {
            return descending ? key(entries[b]) < key(entries[a]) : key(entries[a]) < key(entries[b]);
        };
        // The store's order is the default one: a read of thousands needs no sort.
        if (!std::is_sorted(listed.begin(), listed.end(), before))
            std::stable_sort(listed.begin(), listed.end(), before);
    };
    switch (sort_column_) {
    case TimeColumn:
        by([](const Entry& e) -> const QString& { return e.row.started_at; });
        break;
    case CallsignColumn:
        by([](const Entry& e) -> const QString& { return e.row.station; });
        break;
    case DirectionColumn:
        by([](const Entry& e) { return recording_direction_text(e.row.direction); });
        break;
    case ChannelColumn:
        by([](const Entry& e) -> const QString& { return e.row.channel_name; });
        break;
    case DurationColumn:
        by([](const Entry& e) { return std::max<qint64>(0, e.row.duration_ms) / 1000; });
        break;
    case SizeColumn:
        by([](const Entry& e) { return e.row.size_bytes; });
        break;
    default:
        break;
    }
}

bool RecordingsTableModel::apply(const RecordingList* entries, const RecordingFilter& filter,
                                 const QString& playing_id)
{
    // Read through a const view: the cache is shared with the reader, and a write access detaches it.
    const QList<Entry>& current = all_;
    const QList<Entry>& next = entries ? *entries : current;
    const bool same_filter = filter == filter_;
    filter_ = filter;
    QList<int> listed = listing(next);

    bool same_recordings = listed.size() == listed_.size();
    for (qsizetype i = 0; same_recordings && i < listed.size(); ++i)
        same_recordings = next[listed[i]].row.recording_id == current[listed_[i]].row.recording_id;
    if (!same_recordings) {
        // A new filter lists other rows: the view starts again. New rows under the same
        // filter are a diff, unless the rows kept changed their order.
        if (entries && same_filter && apply_diff(next, listed, playing_id))
            return false;
        reset_to(entries, std::move(listed), playing_id);
        return true;
    }

    int first = -1;
    int last = -1;
    for (int i = 0; i < listed.size(); ++i) {
        const RecordingRow& before = current[listed_[i]].row;
        const RecordingRow& after = next[listed[i]].row;
        const bool mark_changed = (before.recording_id == playing_id_) != (after.recording_id == playing_id);
        if (mark_changed || before != after) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (entries)
        all_ = *entries;
    listed_ = std::move(listed);
    playing_id_ = playing_id;
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
    return false;
}

void RecordingsTableModel::reset_to(const RecordingList* entries, QList<int> listed, const QString& playing_id)
{
    beginResetModel();
    if (entries)
        all_ = *entries;
    listed_ = std::move(listed);
    playing_id_ = playing_id;
    endResetModel();
}

bool RecordingsTableModel::apply_diff(const QList<Entry>& next, const QList<int>& listed, const QString& playing_id)
{
    const QList<Entry>& current = all_;  // never detached: shared with the reader
    const int old_count = int(listed_.size());
    const int new_count = int(listed.size());
    auto old_id = [&](int row) -> const QString& { return current[listed_[row]].row.recording_id; };
    auto new_id = [&](int row) -> const QString& { return next[listed[row]].row.recording_id; };

    // New recordings come first and old ones go last: only the middle needs a lookup.
    int prefix = 0;
    while (prefix < old_count && prefix < new_count && old_id(prefix) == new_id(prefix))
        ++prefix;
    int suffix = 0;
    while (suffix < old_count - prefix && suffix < new_count - prefix
           && old_id(old_count - 1 - suffix) == new_id(new_count - 1 - suffix))
        ++suffix;
    QHash<QString, int> new_row_of;
    new_row_of.reserve(new_count - prefix - suffix);
    for (int row = prefix; row < new_count - suffix; ++row)
        new_row_of.insert(new_id(row), row);

    // Where each shown row goes (-1: removed); kept rows must keep their order.
    QList<int> new_row_of_old(old_count, -1);
    QList<bool> kept(new_count, false);
    int previous = -1;
    for (int row = 0; row < old_count; ++row) {
        int to = -1;
        if (row < prefix)
            to = row;
        else if (row >= old_count - suffix)
            to = new_count - (old_count - row);
        else if (auto it = new_row_of.constFind(old_id(row)); it != new_row_of.cend())
            to = *it;
        if (to < 0)
            continue;
        if (to <= previous)
            return false;
        previous = to;
        new_row_of_old[row] = to;
        kept[to] = true;
    }
    // Thousands of scattered ranges cost the view more than one reset.
    int ranges = 0;
    for (int row = 0; row < old_count; ++row)
        ranges += new_row_of_old[row] < 0 && (row == 0 || new_row_of_old[row - 1] >= 0);
    for (int row = 0; row < new_count; ++row)
        ranges += !kept[row] && (row == 0 || kept[row - 1]);
    if (ranges > MAX_DIFF_RANGES)
        return false;

    int first_changed = -1;
    int last_changed = -1;
    for (int row = 0; row < old_count; ++row) {
        const int to = new_row_of_old[row];
        if (to < 0)
            continue;
        const RecordingRow& before = current[listed_[row]].row;
        const RecordingRow& after = next[listed[to]].row;
        if (before != after || (before.recording_id == playing_id_) != (after.recording_id == playing_id)) {
            if (first_changed < 0)
                first_changed = to;
            last_changed = to;
        }
    }

    for (int row = old_count - 1; row >= 0; --row) {
        if (new_row_of_old[row] >= 0)
            continue;
        const int last = row;
        while (row > 0 && new_row_of_old[row - 1] < 0)
            --row;
        beginRemoveRows({}, row, last);
        listed_.remove(row, last - row + 1);
        endRemoveRows();
    }
    // The rows kept, now over the new entries, still in their order.
    QList<int> kept_listed;
    kept_listed.reserve(listed_.size());
    for (int row = 0; row < old_count; ++row) {
        if (new_row_of_old[row] >= 0)
            kept_listed.append(listed[new_row_of_old[row]]);
    }
    all_ = next;
    listed_ = std::move(kept_listed);
    playing_id_ = playing_id;
    for (int row = 0; row < new_count; ++row) {
        if (kept[row])
            continue;
        int last = row;
        while (last + 1 < new_count && !kept[last + 1])
            ++last;
        beginInsertRows({}, row, last);
        listed_.insert(row, last - row + 1, 0);
        for (int i = row; i <= last; ++i)
            listed_[i] = listed[i];
        endInsertRows();
        row = last;
    }
    if (first_changed >= 0)
        emit dataChanged(index(first_changed, 0), index(last_changed, COLUMN_COUNT - 1));
    return true;
}

int RecordingsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(listed_.size());
}

int RecordingsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString RecordingsTableModel::cell_text(const Entry& entry, int column) const
{
    const RecordingRow& row = entry.row;
    switch (column) {
    case TimeColumn:
        return entry.time_text;
    case CallsignColumn:
        return row.station;
    case DirectionColumn:
        return recording_direction_text(row.direction);
    case ChannelColumn:
        return row.channel_name;
    case DurationColumn:
        return recording_duration_text(row.duration_ms);
    case SizeColumn:
        return recording_size_text(row.size_bytes);
    default:
        return {};
    }
}

QVariant RecordingsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= listed_.size() || index.column() >= COLUMN_COUNT)
        return {};
    const Entry& entry = all_[listed_[index.row()]];
    const bool playing = !playing_id_.isEmpty() && entry.row.recording_id == playing_id_;
    switch (role) {
    case Qt::DisplayRole: {
        const QString text = cell_text(entry, index.column());
        return playing && index.column() == TimeColumn ? PLAYING_MARK + text : text;
    }
    case RECORDING_ROW_ROLE:
        return index.column() == TimeColumn ? QVariant::fromValue(entry.row) : QVariant();
    case Qt::FontRole:
        if (playing) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::BackgroundRole:
        return playing ? QVariant(QBrush(QColor(PLAYING_BACKGROUND))) : QVariant();
    default:
        return {};
    }
}

QVariant RecordingsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COLUMN_COUNT)
        return headers()[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordingsTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void RecordingsTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= COLUMN_COUNT)
        return;
    if (column == sort_column_ && order == sort_order_)
        return;
    sort_column_ = column;
    sort_order_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<int> entries_before;
    entries_before.reserve(before.size());
    for (const QModelIndex& index : before)
        entries_before.append(listed_[index.row()]);
    sort_listed(all_, listed_);
    QList<int> row_of_entry(all_.size(), -1);
    for (int row = 0; row < listed_.size(); ++row)
        row_of_entry[listed_[row]] = row;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(row_of_entry[entries_before[i]], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace tarvex
