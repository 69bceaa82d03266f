/*
 * Keeps a listing of row indexes over a cached list of recordings and moves both to their next
 * state by carrying out a plan. apply() works the plan out on the spot and apply_plan() takes one
 * made elsewhere from basis(); both end in apply_planned(), which brackets the changes with the
 * model signals. A generation counter, moved there and in sort(), lets a plan made from an older
 * state be refused. Cells are read in two steps, the view's row into listed_ and that index into
 * all_, so the two lists must change together.
 */
#include "voice/recordings_table_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>
#include <utility>

namespace tarvex {

namespace {
const QStringList& headers()
{
    // In the order of the Column enum, since headerData() picks a text by its section number.
    static const QStringList texts{QStringLiteral("Time"),    QStringLiteral("Callsign"),
                                   QStringLiteral("Direction"), QStringLiteral("Channel"),
                                   QStringLiteral("Duration"), QStringLiteral("Size")};
    return texts;
}
}  // namespace

RecordingsTableModel::RecordingsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

bool RecordingsTableModel::apply(const RecordingList* entries, const RecordingFilter& filter,
                                 const QString& playing_id)
{
    // Read through a const view: the cache is shared with the reader, and a write access detaches it.
    const QList<Entry>& current = all_;
    const QList<Entry>& next = entries ? *entries : current;
    const bool same_filter = filter == filter_;
    // Set before list_order() is called, which reads filter_: the next listing follows the new
    // filter while listed_ still holds the old one.
    filter_ = filter;
    RecordingListPlan plan =
        plan_recording_list(current, listed_, playing_id_, next, recording_listing(next, list_order()), playing_id,
                            same_filter && entries);
    return apply_planned(entries, plan, playing_id);
}

std::optional<bool> RecordingsTableModel::apply_plan(const RecordingList& entries, const RecordingListPlan& plan,
                                                     const RecordingFilter& filter, const QString& playing_id)
{
    // The plan's row numbers hold only for the lists it was made from. The sort order needs no
    // test of its own: a sort between basis() and this call moves the generation, say from 7 to 8,
    // and the plan for 7 is refused.
    if (plan.basis_generation != generation_ || filter != filter_ || playing_id != playing_id_)
        return std::nullopt;
    return apply_planned(&entries, plan, playing_id);
}

std::shared_ptr<const RecordingListBasis> RecordingsTableModel::basis() const
{
    auto basis = std::make_shared<RecordingListBasis>();
    basis->generation = generation_;
    // Qt lists share their data, so no entry is copied here, and a later change to the model's
    // lists detaches them and leaves the basis as it was for the thread reading it.
    basis->entries = all_;
    basis->listed = listed_;
    basis->order = list_order();
    basis->playing_id = playing_id_;
    return basis;
}

RecordingList RecordingsTableModel::take_replaced()
{
    return std::exchange(replaced_, {});
}

// Parks the old cache for take_replaced(). When an earlier one still waits there, that one stays
// and the current cache is let go by the assignment below.
void RecordingsTableModel::replace_entries(const RecordingList& entries)
{
    // The one reference to the entries of several reads ago is the most costly to drop.
    if (replaced_.isEmpty())
        replaced_ = std::move(all_);
    all_ = entries;
}

bool RecordingsTableModel::apply_planned(const RecordingList* entries, const RecordingListPlan& plan,
                                         const QString& playing_id)
{
    ++generation_;
    switch (plan.kind) {
    case RecordingListPlan::Kind::InPlace:
        if (entries)
            replace_entries(*entries);
        // The same rows may sit at other indexes of the new cache: with one more recording at the
        // front that the filter hides, {0, 2} becomes {1, 3}.
        listed_ = plan.listed;
        playing_id_ = playing_id;
        if (plan.first_changed >= 0)
            emit dataChanged(index(plan.first_changed, 0), index(plan.last_changed, COLUMN_COUNT - 1));
        return false;
    case RecordingListPlan::Kind::Reset:
        beginResetModel();
        if (entries)
            replace_entries(*entries);
        listed_ = plan.listed;
        playing_id_ = playing_id;
        endResetModel();
        return true;
    case RecordingListPlan::Kind::Rows:
        break;
    }
    // Each range counts rows in the list as the ranges before it left it: {5, 6} followed by {1,
    // 1} takes out the old rows 5, 6 and 1. The cache is still the old one here, so the remaining
    // indexes stay valid while views react.
    for (const auto& [first, last] : plan.removed) {
        beginRemoveRows({}, first, last);
        listed_.remove(first, last - first + 1);
        endRemoveRows();
    }
    // The rows kept, now over the new entries, still in their order.
    if (entries)
        replace_entries(*entries);
    // No signal covers this swap, so it must hold exactly as many rows as the removals left.
    listed_ = plan.kept;
    playing_id_ = playing_id;
    for (const auto& [first, last] : plan.inserted) {
        beginInsertRows({}, first, last);
        // The zeros only make room and are overwritten before endInsertRows() lets the views read
        // the rows. The ranges are positions in the final list, so they have to come in ascending
        // order.
        listed_.insert(first, last - first + 1, 0);
        std::copy(plan.listed.cbegin() + first, plan.listed.cbegin() + last + 1, listed_.begin() + first);
        endInsertRows();
    }
    listed_ = plan.listed;  // the same rows: one list, shared with the plan
    if (plan.first_changed >= 0)
        emit dataChanged(index(plan.first_changed, 0), index(plan.last_changed, COLUMN_COUNT - 1));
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
    // Also turns away an index kept from before the list got shorter.
    if (!index.isValid() || index.row() >= listed_.size() || index.column() >= COLUMN_COUNT)
        return {};
    const Entry& entry = all_[listed_[index.row()]];
    // Without the test for an empty id, a row with an empty id would be marked while nothing
    // plays.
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
    // Leaving early also keeps the generation, so a plan being worked out stays usable.
    if (column == sort_column_ && order == sort_order_)
        return;
    sort_column_ = column;
    sort_order_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes, such as the view's selection, are remembered by cache entry, because
    // their row numbers mean other recordings after the sort.
    QList<int> entries_before;
    entries_before.reserve(before.size());
    for (const QModelIndex& index : before)
        entries_before.append(listed_[index.row()]);
    sort_recording_listing(all_, list_order(), listed_);
    ++generation_;
    // The inverse of listed_: with listed_ as {4, 1}, entry 4 maps to row 0, entry 1 to row 1 and
    // the unlisted ones to -1.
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
