/*
 * Turns a list of channel or friend records into table cells for Qt views. set_rows derives a key,
 * a section mark and a location mark per row, and decides from them whether the views are reset or
 * only told which rows changed. The rows, keys and marks are parallel lists indexed by row number,
 * so a new row count has to go through the reset. Both data and multiData end in role_data, which
 * picks the answer by role and takes the display text from cell_text.
 */
#include "channels/channel_table_model.h"

#include "channels/dashboard_rows.h"
#include "channels/item_roles.h"
#include "session/plain_tooltip.h"
#include "session/record_fields.h"
#include "session/server_records.h"

#include <QColor>
#include <QFont>
#include <algorithm>

namespace tarvex {

ChannelTableModel::ChannelTableModel(QObject* parent) : QAbstractTableModel(parent) {}

bool ChannelTableModel::set_rows(const QVariantList& rows, bool friends, const QStringList& headers,
                                 const std::function<bool(const QVariantMap&)>& location_in_widget)
{
    // Built aside first, so that the comparison below still sees the old lists whole.
    QStringList keys;
    QList<bool> in_widget;
    QList<bool> sections;
    keys.reserve(rows.size());
    in_widget.reserve(rows.size());
    sections.reserve(rows.size());
    for (const QVariant& item : rows) {
        const QVariantMap row = item.toMap();
        keys << dashboard_row_key(row);
        // An empty callback counts as false, so without one the cells show the location text
        // themselves.
        in_widget << (location_in_widget && location_in_widget(row));
        sections << is_section_row(row);
    }
    if (headers != headers_) {
        headers_ = headers;
        emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    }
    // The friends flag takes part because it changes the texts of the same rows. Equal keys also
    // mean an equal row count, which take_changed_rows needs for its indexing. Section marks are
    // not compared: they are recomputed there for each row whose data differs.
    if (friends == friends_ && keys == keys_ && in_widget == location_in_widget_) {
        take_changed_rows(rows, 0, static_cast<int>(rows.size()));
        return false;
    }
    // The lists must be swapped together between these two calls, since views read the model again
    // once the reset ends.
    beginResetModel();
    rows_ = rows;
    keys_ = keys;
    sections_ = sections;
    location_in_widget_ = in_widget;
    friends_ = friends;
    endResetModel();
    return true;
}

bool ChannelTableModel::update_rows(const QVariantList& rows, int first, int end)
{
    // Only the count is checked. Keys and location marks stay as the last set_rows left them, so
    // keeping the order is up to the caller.
    if (rows.size() != rows_.size()) {
        return false;
    }
    take_changed_rows(rows, first, end);
    return true;
}

void ChannelTableModel::take_changed_rows(const QVariantList& rows, int first, int end)
{
    // One signal per run of changed rows: a view handles each signal as a whole
    // (a count update touches most rows at once).
    first = std::max(first, 0);
    end = std::min(end, static_cast<int>(rows.size()));
    int run_start = -1;
    // Runs one step past the last row to close a run that reaches the end; i < end is tested
    // first, so that step reads no row. With rows 2, 3 and 5 changed and end 6, i = 4 signals rows
    // 2 to 3 and i = 6 signals row 5.
    for (int i = first; i <= end; ++i) {
        const bool changed = i < end && rows_.at(i) != rows.at(i);
        if (changed) {
            rows_[i] = rows.at(i);
            sections_[i] = is_section_row(rows_.at(i).toMap());
            if (run_start < 0) {
                run_start = i;
            }
        } else if (run_start >= 0) {
            emit dataChanged(index(run_start, 0), index(i - 1, COLUMN_COUNT - 1));
            run_start = -1;
        }
    }
}

bool ChannelTableModel::update_row(int row, const QVariantMap& data)
{
    if (row < 0 || row >= rows_.size()) {
        return false;
    }
    // Signals even when the new data equals the old, unlike take_changed_rows.
    rows_[row] = data;
    sections_[row] = is_section_row(data);
    emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
    return true;
}

QVariantMap ChannelTableModel::row_at(int row) const
{
    return row >= 0 && row < rows_.size() ? rows_.at(row).toMap() : QVariantMap();
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString ChannelTableModel::cell_text(int row, int column) const
{
    if (row < 0 || row >= rows_.size()) {
        return {};
    }
    return cell_text(rows_.at(row).toMap(), row, column);
}

// Takes the record already converted, so that role_data does not convert it again. The row must be
// in range, as the section mark is read unchecked.
QString ChannelTableModel::cell_text(const QVariantMap& data, int row, int column) const
{
    if (data.isEmpty()) {
        return {};
    }
    if (sections_.at(row)) {
        return column == 0 ? section_text(data) : QString();
    }
    switch (column) {
    case 0:
        return friends_ ? text_field(data, QStringLiteral("name")) : ChannelRecord(data).channel_number_text();
    case 1:
        if (friends_) {
            const QString display_name = text_field(data, QStringLiteral("display_name"));
            return display_name.isEmpty() ? QStringLiteral("\u2014") : display_name;
        }
        return text_field(data, QStringLiteral("name"));
    case 2:
        // Left blank under a cell widget, or the location would be shown twice.
        return location_in_widget_.value(row) ? QString() : text_field(data, QStringLiteral("location"));
    case 3:
        return friends_ ? QString() : text_field(data, QStringLiteral("users"));
    default:
        return {};
    }
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    return role_data(rows_.at(index.row()).toMap(), index, role);
}

void ChannelTableModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    // A delegate asks for several roles of a cell per paint: the row is read once.
    if (!index.isValid() || index.row() >= rows_.size()) {
        // The span may still hold values of an earlier cell, so each entry is emptied.
        for (QModelRoleData& role_data : roleDataSpan) {
            role_data.clearData();
        }
        return;
    }
    const QVariantMap row = rows_.at(index.row()).toMap();
    for (QModelRoleData& entry : roleDataSpan) {
        entry.setData(role_data(row, index, entry.role()));
    }
}

QVariant ChannelTableModel::role_data(const QVariantMap& row, const QModelIndex& index, int role) const
{
    const bool section = sections_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(row, index.row(), index.column());
    case DASHBOARD_ROW_ROLE:
        return row;
    case Qt::ForegroundRole:
        // A section row is either a header or a note; only the header also gets a background and a
        // bold font.
        if (section) {
            return QColor(is_section_header(row) ? QStringLiteral("#1e3a5f") : QStringLiteral("#64748b"));
        }
        return {};
    case Qt::BackgroundRole:
        if (section && is_section_header(row)) {
            return QColor(QStringLiteral("#e8f1ff"));
        }
        return {};
    case Qt::FontRole:
        if (section && is_section_header(row)) {
            QFont font;  // the application font
            // A font sized in pixels reports -1 points.
            if (font.pointSizeF() <= 0) {
                font.setPointSize(9);
            }
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        if (friends_ && !section && index.column() == 0) {
            const QString status = row.contains(QStringLiteral("status")) ? text_field(row, QStringLiteral("status"))
                                                                          : QStringLiteral("offline");
            // Name and status come from the server: shown as written, never as markup.
            return plain_tooltip(text_field(row, QStringLiteral("name")) + QStringLiteral(" - ")
                                 + capitalise_words(status));
        }
        return {};
    case Qt::DecorationRole:
    case CHANNEL_AVATAR_MASTER_ROLE:
    case STATION_AVATAR_MASTER_ROLE:
        // Calling an empty provider would throw, so it is tested first.
        return !section && pictures_ ? pictures_(row, index.column(), role) : QVariant();
    default:
        return {};
    }
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size()) {
        return headers_.at(section);
    }
    // A column without a header text gets Qt's default, its number counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ChannelTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Section rows stay enabled but cannot be selected.
    if (index.row() < sections_.size() && sections_.at(index.row())) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tarvex
