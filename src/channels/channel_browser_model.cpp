/*
 * Serves the channel table from two numberings: channel rows, fixed for the model's life, and
 * table rows, which show_rows sets anew. shown_ maps table row to channel row and table_row_of_
 * maps back, so the two must change together. Pictures are stored by channel row and so survive a
 * new order; set_icon and set_source reach the table row through announce, while data() goes the
 * other way through channel_row.
 */
#include "channels/channel_browser_model.h"

#include "channels/item_roles.h"
#include "session/plain_tooltip.h"

namespace tarvex {

// table_row_of_ takes its size from rows_, so rows_ must stay declared before it. No row is shown
// until show_rows is called.
ChannelBrowserModel::ChannelBrowserModel(const QVariantList& channels, QObject* parent)
    : QAbstractTableModel(parent), rows_(channels), table_row_of_(rows_.size(), -1)
{
}

ChannelBrowserModel::ChannelBrowserModel(const QVariantList& channels, const ChannelBrowserRows& earlier,
                                         QObject* parent)
    : QAbstractTableModel(parent), rows_(channels, earlier), table_row_of_(rows_.size(), -1)
{
}

void ChannelBrowserModel::show_rows(const QList<int>& order)
{
    beginResetModel();
    // Clears the old order's entries while shown_ still holds it. Going from {4, 2} to {2}, row 4
    // returns to -1 and row 2 gets table row 0. The order must hold valid channel rows, as they
    // are used as indices unchecked.
    for (int row : std::as_const(shown_)) {
        table_row_of_[row] = -1;
    }
    shown_ = order;
    for (int table_row = 0; table_row < shown_.size(); ++table_row) {
        table_row_of_[shown_.at(table_row)] = table_row;
    }
    endResetModel();
}

int ChannelBrowserModel::channel_row(int table_row) const
{
    return table_row >= 0 && table_row < shown_.size() ? shown_.at(table_row) : -1;
}

QVariantMap ChannelBrowserModel::record(int table_row) const
{
    const int row = channel_row(table_row);
    return row < 0 ? QVariantMap() : rows_.at(row).record;
}

void ChannelBrowserModel::set_icon(int channel_row, const QIcon& icon)
{
    icons_.insert(channel_row, icon);
    announce(channel_row, {Qt::DecorationRole});
}

void ChannelBrowserModel::set_source(int channel_row, const QPixmap& source)
{
    // A null source is stored too, so pictures_missing stops counting it as lacking, but it is not
    // announced because data() answers nothing for it.
    sources_.insert(channel_row, source);
    if (!source.isNull()) {
        announce(channel_row, {CHANNEL_AVATAR_MASTER_ROLE});
    }
}

void ChannelBrowserModel::announce(int channel_row, const QList<int>& roles)
{
    // A picture for a row not shown is only stored; it appears when show_rows next includes the
    // row.
    const int table_row = channel_row >= 0 && channel_row < table_row_of_.size() ? table_row_of_.at(channel_row) : -1;
    if (table_row >= 0) {
        const QModelIndex cell = index(table_row, BROWSER_CHANNEL_COLUMN);
        emit dataChanged(cell, cell, roles);
    }
}

bool ChannelBrowserModel::pictures_missing() const
{
    for (int row : shown_) {
        if (!icons_.contains(row) || !sources_.contains(row)) {
            return true;
        }
    }
    return false;
}

int ChannelBrowserModel::widest_row(int column, const std::function<int(const QString&)>& width) const
{
    if (column < 0 || column >= BROWSER_COLUMN_COUNT) {
        return -1;
    }
    int widest_row = -1;
    // Starting below zero lets a text of width 0 win over no row at all; on a tie the first row
    // stays.
    int widest = -1;
    for (int table_row = 0; table_row < shown_.size(); ++table_row) {
        const int measured = width(rows_.at(shown_.at(table_row)).cells.texts.at(column));
        if (measured > widest) {
            widest = measured;
            widest_row = table_row;
        }
    }
    return widest_row;
}

int ChannelBrowserModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ChannelBrowserModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : BROWSER_COLUMN_COUNT;
}

QVariant ChannelBrowserModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1 and ends here too.
    const int row = channel_row(index.row());
    if (row < 0 || index.column() < 0 || index.column() >= BROWSER_COLUMN_COUNT) {
        return {};
    }
    const ChannelBrowserRows::Entry& entry = rows_.at(row);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return entry.cells.texts.at(column);
    case Qt::ToolTipRole:
        return plain_tooltip(entry.cells.texts.at(column));
    case Qt::UserRole:
        return entry.record;
    case Qt::DecorationRole:
        if (column == BROWSER_LOCATION_COLUMN) {
            // Made on first request and kept, even when null. set_location_icon does not clear
            // this cache, so it has to be called before the first icon is asked for.
            auto found = location_icons_.constFind(row);
            if (found == location_icons_.constEnd()) {
                found = location_icons_.insert(row, location_icon_ ? location_icon_(entry.cells) : QIcon());
            }
            return QVariant::fromValue(*found);
        }
        if (column == BROWSER_CHANNEL_COLUMN) {
            // A row whose icon is not made yet has none, as a cell without an icon.
            const auto icon = icons_.constFind(row);
            return icon == icons_.constEnd() ? QVariant() : QVariant::fromValue(*icon);
        }
        return {};
    case CHANNEL_AVATAR_MASTER_ROLE:
        if (column == BROWSER_CHANNEL_COLUMN) {
            const auto source = sources_.constFind(row);
            if (source != sources_.constEnd() && !source->isNull()) {
                return QVariant::fromValue(*source);
            }
        }
        return {};
    default:
        return {};
    }
}

QVariant ChannelBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < BROWSER_COLUMN_COUNT) {
        return channel_browser_headers().at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ChannelBrowserModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Without Qt::ItemIsEditable the cells stay read-only, though data() also answers
    // Qt::EditRole.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace tarvex
