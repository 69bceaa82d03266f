#include "voice/recordings_table_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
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
    if (!entry.folded) {
        entry.folded_station = entry.row.station.toCaseFolded();
        entry.folded_channel = entry.row.channel_name.toCaseFolded();
        entry.folded_notes = entry.row.notes.toCaseFolded();
        entry.folded = true;
    }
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
        std::stable_sort(listed.begin(), listed.end(), [&](int a, int b) {
            return descending ? key(entries[b]) < key(entries[a]) : key(entries[a]) < key(entries[b]);
        });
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

bool RecordingsTableModel::refill(const QList<RecordingRow>* rows, const RecordingFilter& filter,
                                  const QString& playing_id)
{
    QList<Entry> fresh;
    if (rows) {
        fresh.reserve(rows->size());
        for (const RecordingRow& row : *rows)
            fresh.append(Entry{row, {}, false, {}, {}, {}});
    }
    const QList<Entry>& next = rows ? fresh : all_;
    filter_ = filter;
    QList<int> listed = listing(next);

    bool same_recordings = listed.size() == listed_.size();
    for (qsizetype i = 0; same_recordings && i < listed.size(); ++i)
        same_recordings = next[listed[i]].row.recording_id == all_[listed_[i]].row.recording_id;
    if (!same_recordings) {
        beginResetModel();
        if (rows)
            all_ = std::move(fresh);
        listed_ = std::move(listed);
        playing_id_ = playing_id;
        endResetModel();
        return true;
    }

    int first = -1;
    int last = -1;
    for (int i = 0; i < listed.size(); ++i) {
        const RecordingRow& before = all_[listed_[i]].row;
        const RecordingRow& after = next[listed[i]].row;
        const bool mark_changed = (before.recording_id == playing_id_) != (after.recording_id == playing_id);
        if (mark_changed || before != after) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (rows)
        all_ = std::move(fresh);
    listed_ = std::move(listed);
    playing_id_ = playing_id;
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
    return false;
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
        if (entry.time_text.isNull())
            entry.time_text = recording_time_text(row.started_at);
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
