#pragma once
// What the Recordings table lists of the store's rows (the search and direction filter,
// the header's sort), and how its listing moves to a newer read's: rows removed, rows
// inserted, rows changed in place, or a reset. Pure functions, safe on any thread: the
// reader works a read's plan out on its own thread, so that the UI thread only applies
// it, however many rows the archive holds.

#include "voice/recording_view.h"
#include "voice/recordings_reader.h"

#include <QList>
#include <QString>
#include <utility>

namespace tarvex {

struct RecordingListOrder {
    RecordingFilter filter;
    int sort_column = 0;  // a RecordingsTableModel::Column, Time first
    Qt::SortOrder sort_order = Qt::DescendingOrder;

    bool operator==(const RecordingListOrder&) const = default;
};

bool recording_passes(const RecordingListEntry& entry, const RecordingFilter& filter);
// The indexes of the entries that pass the filter, in the sort order.
QList<int> recording_listing(const RecordingList& entries, const RecordingListOrder& order);
// Time sorts by the stored start text, Duration and Size by value, the others by their
// text; equal keys keep the store's order.
void sort_recording_listing(const RecordingList& entries, const RecordingListOrder& order, QList<int>& listed);

// More separate runs of removed and inserted rows than this reset the table instead.
inline constexpr int RECORDING_MAX_DIFF_RANGES = 64;

// The table as it stood when a read was asked for.
struct RecordingListBasis {
    quint64 generation = 0;  // the table's, moved by every change of what it lists or marks
    RecordingList entries;
    QList<int> listed;  // indexes into entries, in the shown order
    RecordingListOrder order;
    QString playing_id;
};

struct RecordingListPlan {
    enum class Kind {
        InPlace,  // the same recordings in the same rows; some may show other cells
        Rows,     // rows removed and inserted, the kept ones in their order
        Reset,    // other rows, or the kept ones in another order
    };
    quint64 basis_generation = 0;
    Kind kind = Kind::Reset;
    QList<int> listed;  // the new listing over the new entries
    // Rows: the ranges [first, last] of shown rows removed, the last range first; then the
    // rows kept, over the new entries; then the ranges of new rows inserted, top down.
    QList<std::pair<int, int>> removed;
    QList<int> kept;
    QList<std::pair<int, int>> inserted;
    // The rows (in the new listing) whose cells or playing mark changed; -1 when none.
    int first_changed = -1;
    int last_changed = -1;
};

// The plan from `before` listed as `listed_before` with `playing_before` marked to
// `after` listed as `listed_after` with `playing_after` marked. Under another filter the
// rows listed are others: a reset, unless they are the same recordings in order.
RecordingListPlan plan_recording_list(const RecordingList& before, const QList<int>& listed_before,
                                      const QString& playing_before, const RecordingList& after,
                                      QList<int> listed_after, const QString& playing_after, bool same_filter);
// A read's plan: `after` listed and marked as the basis is.
RecordingListPlan plan_recording_list(const RecordingListBasis& basis, const RecordingList& after);

}  // namespace tarvex
