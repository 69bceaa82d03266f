#pragma once
// The model behind the Recordings table: the store's rows cached in its order, the
// ones that pass the search and direction filter listed in the header's sort order.
// New rows from the store are applied as a diff (rows removed, rows inserted, rows
// changed in place), so the view keeps its selection and scroll position; only a
// change of the filter or of the listed rows' order resets the model.

#include "voice/recording_index.h"
#include "voice/recording_view.h"
#include "voice/recordings_reader.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace tarvex {

class RecordingsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, CallsignColumn, DirectionColumn, ChannelColumn, DurationColumn, SizeColumn };
    static constexpr int COLUMN_COUNT = 6;
    // The Time cell carries the row's RecordingRow under this role.
    static constexpr int RECORDING_ROW_ROLE = Qt::UserRole;
    static inline const QString PLAYING_BACKGROUND = QStringLiteral("#fff0b3");
    static inline const QString PLAYING_MARK = QStringLiteral("\u25B6  ");
    // More separate runs of removed and inserted rows than this reset the model instead.
    static constexpr int MAX_DIFF_RANGES = 64;

    explicit RecordingsTableModel(QObject* parent = nullptr);

    // Replaces the cached rows when `entries` is given (the store's order, newest
    // first), then lists the cached rows that pass `filter`, sorted, with the row of
    // `playing_id` marked. Returns true when the model was reset.
    bool apply(const RecordingList* entries, const RecordingFilter& filter, const QString& playing_id);

    const RecordingFilter& filter() const { return filter_; }
    const QString& playing_id() const { return playing_id_; }
    // Every cached row, listed or not, in the store's order.
    const RecordingRow& cached_row(qsizetype index) const { return all_[index].row; }
    const RecordingList& cached_entries() const { return all_; }
    // The listed row shown at `row`.
    const RecordingRow& row_at(int row) const { return all_[listed_[row]].row; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Time sorts by the stored start text, Duration and Size by value, the others by
    // their text; equal keys keep the store's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    using Entry = RecordingListEntry;

    bool passes(const Entry& entry) const;
    // The indexes of the entries that pass the filter, in the sort order.
    QList<int> listing(const QList<Entry>& entries) const;
    void sort_listed(const QList<Entry>& entries, QList<int>& listed) const;
    QString cell_text(const Entry& entry, int column) const;
    // Moves the listing to `listed` over `next` by removing, inserting and changing
    // rows; false (nothing done) when the rows kept would change their order.
    bool apply_diff(const QList<Entry>& next, const QList<int>& listed, const QString& playing_id);
    void reset_to(const RecordingList* entries, QList<int> listed, const QString& playing_id);

    QList<Entry> all_;
    QList<int> listed_;  // indexes into all_, in the shown order
    RecordingFilter filter_;
    QString playing_id_;
    int sort_column_ = TimeColumn;
    Qt::SortOrder sort_order_ = Qt::DescendingOrder;
};

}  // namespace tarvex
