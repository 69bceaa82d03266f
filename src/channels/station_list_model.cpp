/*
 * Serves rows stored as role-to-value hashes to Qt's views, with each structural change wrapped in
 * the matching begin and end signals. For a live reorder, a key per row comes from
 * station_order_key(), stable_order() turns the keys into a permutation, and apply_order() moves
 * the rows by it. `revision_` advances with every change of structure, so a caller can tell
 * whether row indices it kept still hold.
 */
#include "channels/station_list_model.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tarvex {

int station_order_key(bool active, bool queued, int position)
{
    if (active) {
        return ACTIVE_ORDER_KEY;
    }
    if (queued) {
        return QUEUED_ORDER_KEY;
    }
    // Position 3 gives 1003 and a missing one 11000, so a missing row sorts after every listed row
    // whose position is below 10000.
    return OTHER_ORDER_BASE + (position < 0 ? MISSING_ORDER_POSITION : position);
}

QList<int> stable_order(const QList<int>& keys)
{
    QList<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys.at(a) < keys.at(b); });
    return order;
}

StationListModel::StationListModel(QObject* parent) : QAbstractListModel(parent) {}

void StationListModel::clear()
{
    if (rows_.isEmpty()) {
        return;
    }
    beginResetModel();
    rows_.clear();
    ++revision_;
    endResetModel();
}

void StationListModel::append(const Row& row)
{
    const int at = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), at, at);
    rows_.append(row);
    ++revision_;
    endInsertRows();
}

QList<StationListModel::Row> StationListModel::set_rows(QList<Row> rows)
{
    // Empty over empty causes no reset and leaves the revision alone.
    if (rows.isEmpty() && rows_.isEmpty()) {
        return {};
    }
    beginResetModel();
    QList<Row> replaced = std::exchange(rows_, std::move(rows));
    ++revision_;
    endResetModel();
    return replaced;
}

QList<StationListModel::Row> StationListModel::take_rows()
{
    if (rows_.isEmpty()) {
        return {};
    }
    beginResetModel();
    QList<Row> taken = std::move(rows_);
    rows_.clear();
    ++revision_;
    endResetModel();
    return taken;
}

void StationListModel::set_value(int index, int role, const QVariant& value)
{
    if (index < 0 || index >= rows_.size()) {
        return;
    }
    rows_[index].insert(role, value);
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, {role});
}

bool StationListModel::apply_order(const QList<int>& order)
{
    // Only the length is checked. A repeated index would take a row that has already been moved
    // out.
    if (order.size() != rows_.size()) {
        return false;
    }
    bool same = true;
    for (int i = 0; i < order.size() && same; ++i) {
        same = order.at(i) == i;
    }
    if (same) {
        return false;
    }
    emit layoutAboutToBeChanged();
    QList<Row> moved;
    moved.reserve(rows_.size());
    QList<int> new_place(order.size());
    // Moved, not copied: a copy would touch every row's data.
    for (int i = 0; i < order.size(); ++i) {
        // `order` maps new place to old and `new_place` the reverse: order {2, 0, 1} puts old row
        // 2 first and gives new_place {1, 2, 0}.
        moved.append(std::move(rows_[order.at(i)]));
        new_place[order.at(i)] = i;
    }
    // Read after layoutAboutToBeChanged(), since views may create persistent indexes in answer to
    // that signal. Remapping them keeps the selection and current row on the same stations.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList updated;
    updated.reserve(persistent.size());
    for (const QModelIndex& index : persistent) {
        updated.append(this->index(new_place.value(index.row())));
    }
    rows_ = std::move(moved);
    ++revision_;
    changePersistentIndexList(persistent, updated);
    emit layoutChanged();
    return true;
}

QStringList StationListModel::texts() const
{
    QStringList out;
    for (const Row& row : rows_) {
        out << row.value(Qt::DisplayRole).toString();
    }
    return out;
}

int StationListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant StationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    return rows_.at(index.row()).value(role);
}

Qt::ItemFlags StationListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace tarvex
