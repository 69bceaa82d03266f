#pragma once
// The model behind the Recordings table: the store's rows cached in its order, the
// ones that pass the search and direction filter listed in the header's sort order.
// New rows from the store are applied as a diff (rows removed, rows inserted, rows
// changed in place), so the view keeps its selection and scroll position; only a
// change of the filter or of the listed rows' order resets the model. A read's diff
// may come worked out already (a RecordingListPlan from basis()): then applying it
// costs the UI thread no string work, however many rows there are.

#include "voice/recording_index.h"
#include "voice/recording_list_plan.h"
#include "voice/recording_view.h"
#include "voice/recordings_reader.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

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

    explicit RecordingsTableModel(QObject* parent = nullptr);

    // Replaces the cached rows when `entries` is given (the store's order, newest
    // first), then lists the cached rows that pass `filter`, sorted, with the row of
    // `playing_id` marked. Returns true when the model was reset.
    bool apply(const RecordingList* entries, const RecordingFilter& filter, const QString& playing_id);
    // As apply(&entries, ...) with the plan worked out from basis(). Nothing is done
    // (nullopt) when the model changed since that basis or `filter` or `playing_id`
    // differ from it; otherwise returns true when the model was reset.
    std::optional<bool> apply_plan(const RecordingList& entries, const RecordingListPlan& plan,
                                   const RecordingFilter& filter, const QString& playing_id);
    // What a reader needs to work out the plan to its read.
    std::shared_ptr<const RecordingListBasis> basis() const;
    // The cached entries the last changes replaced; the caller drops them where that
    // costs the UI thread nothing.
    RecordingList take_replaced();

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

    RecordingListOrder list_order() const { return {filter_, sort_column_, sort_order_}; }
    QString cell_text(const Entry& entry, int column) const;
    // Moves to `plan`: the cache to `entries` when given, the rows as the plan says.
    // Returns true when the model was reset.
    bool apply_planned(const RecordingList* entries, const RecordingListPlan& plan, const QString& playing_id);
    void replace_entries(const RecordingList& entries);

    QList<Entry> all_;
    QList<int> listed_;  // indexes into all_, in the shown order
    RecordingFilter filter_;
    QString playing_id_;
    int sort_column_ = TimeColumn;
    Qt::SortOrder sort_order_ = Qt::DescendingOrder;
    quint64 generation_ = 0;  // moves with every change of what is cached, listed or marked
    RecordingList replaced_;
};

}  // namespace tarvex
