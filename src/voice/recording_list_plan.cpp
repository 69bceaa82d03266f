/*
 * Turns a newer read of the recordings into the steps that bring a shown table up to date. Entries
 * are filtered and sorted into a listing, a list of indexes into one particular entry list, and
 * the old and new listings are then compared by recording id. Equal id sequences give an in-place
 * plan, a short diff gives row ranges to remove and insert, and the rest is a reset. Indexes from
 * one read mean nothing in another, so each listing travels with its own entries.
 */
#include "voice/recording_list_plan.h"

#include "voice/recordings_table_model.h"

#include <QHash>
#include <algorithm>

namespace tarvex {

// The direction must match exactly, while the search is a plain substring test that one of three
// folded texts has to satisfy. The search text must already be folded the same way, since no
// folding happens here.
bool recording_passes(const RecordingListEntry& entry, const RecordingFilter& filter)
{
    if (!filter.direction.isEmpty() && filter.direction != entry.row.direction)
        return false;
    if (filter.folded_search.isEmpty())
        return true;
    return entry.folded_station.contains(filter.folded_search) || entry.folded_channel.contains(filter.folded_search)
           || entry.folded_notes.contains(filter.folded_search);
}

QList<int> recording_listing(const RecordingList& entries, const RecordingListOrder& order)
{
    QList<int> listed;
    listed.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        if (recording_passes(entries[i], order.filter))
            listed.append(i);
    }
    sort_recording_listing(entries, order, listed);
    return listed;
}

void sort_recording_listing(const RecordingList& entries, const RecordingListOrder& order, QList<int>& listed)
{
    using Entry = RecordingListEntry;
    using Model = RecordingsTableModel;
    // Descending order swaps the operands instead of reversing the result, so the stable sort
    // leaves equal keys in their incoming order both ways.
    const bool descending = order.sort_order == Qt::DescendingOrder;
    auto by = [&](auto key) {
        auto before = [&](int a, int b) {
            return descending ? key(entries[b]) < key(entries[a]) : key(entries[a]) < key(entries[b]);
        };
        // The store's order is the default one: a read of thousands needs no sort.
        if (!std::is_sorted(listed.begin(), listed.end(), before))
            std::stable_sort(listed.begin(), listed.end(), before);
    };
    switch (order.sort_column) {
    case Model::TimeColumn:
        by([](const Entry& e) -> const QString& { return e.row.started_at; });
        break;
    case Model::CallsignColumn:
        by([](const Entry& e) -> const QString& { return e.row.station; });
        break;
    case Model::DirectionColumn:
        by([](const Entry& e) { return recording_direction_text(e.row.direction); });
        break;
    case Model::ChannelColumn:
        by([](const Entry& e) -> const QString& { return e.row.channel_name; });
        break;
    // Compared in whole seconds, with negatives counted as 0: 1000 ms and 1999 ms are equal keys
    // and stay in incoming order.
    case Model::DurationColumn:
        by([](const Entry& e) { return std::max<qint64>(0, e.row.duration_ms) / 1000; });
        break;
    case Model::SizeColumn:
        by([](const Entry& e) { return e.row.size_bytes; });
        break;
    // An unknown column leaves the listing in the order it came in.
    default:
        break;
    }
}

namespace {

// The rows' moves when the kept ones keep their order and the ranges are few; false otherwise.
bool plan_rows(const RecordingList& before, const QList<int>& listed_before, const QString& playing_before,
               const RecordingList& after, const QString& playing_after, RecordingListPlan& plan)
{
    const QList<int>& listed = plan.listed;
    const int old_count = int(listed_before.size());
    const int new_count = int(listed.size());
    auto old_id = [&](int row) -> const QString& { return before[listed_before[row]].row.recording_id; };
    auto new_id = [&](int row) -> const QString& { return after[listed[row]].row.recording_id; };

    // New recordings come first and old ones go last: only the middle needs a lookup.
    int prefix = 0;
    while (prefix < old_count && prefix < new_count && old_id(prefix) == new_id(prefix))
        ++prefix;
    // Both bounds leave out the prefix, so no row is matched twice and an empty listing is never
    // indexed at -1.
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
        // Targets must rise strictly. Going from A, B to B, A sends A to 1 and then B to 0, which
        // removals and insertions alone cannot express.
        if (to <= previous)
            return false;
        previous = to;
        new_row_of_old[row] = to;
        kept[to] = true;
    }
    // Thousands of scattered ranges cost the view more than one reset.
    for (int row = old_count - 1; row >= 0; --row) {
        if (new_row_of_old[row] >= 0)
            continue;
        // Walking upwards yields the last range first, so removing one does not shift those still
        // to come. If rows 1, 2 and 5 of six are gone, the ranges are {5, 5} and {1, 2}.
        const int last = row;
        while (row > 0 && new_row_of_old[row - 1] < 0)
            --row;
        plan.removed.append({row, last});
    }
    for (int row = 0; row < new_count; ++row) {
        if (kept[row])
            continue;
        int last = row;
        while (last + 1 < new_count && !kept[last + 1])
            ++last;
        // These row numbers belong to the finished listing, so they hold only once the removals
        // are done and the ranges above are inserted.
        plan.inserted.append({row, last});
        row = last;
    }
    // Both kinds count together: 64 ranges still make a diff, 65 do not.
    if (plan.removed.size() + plan.inserted.size() > RECORDING_MAX_DIFF_RANGES)
        return false;

    plan.kept.reserve(old_count);
    for (int row = 0; row < old_count; ++row) {
        const int to = new_row_of_old[row];
        if (to < 0)
            continue;
        plan.kept.append(listed[to]);
        const RecordingRow& was = before[listed_before[row]].row;
        const RecordingRow& is = after[listed[to]].row;
        // A moved playing mark changes two rows whose stored cells may be equal. First and last
        // only bound the changes, so rows between them may be unchanged or newly inserted.
        if (was != is || (was.recording_id == playing_before) != (is.recording_id == playing_after)) {
            if (plan.first_changed < 0)
                plan.first_changed = to;
            plan.last_changed = to;
        }
    }
    return true;
}

}  // namespace

RecordingListPlan plan_recording_list(const RecordingList& before, const QList<int>& listed_before,
                                      const QString& playing_before, const RecordingList& after,
                                      QList<int> listed_after, const QString& playing_after, bool same_filter)
{
    RecordingListPlan plan;
    plan.listed = std::move(listed_after);
    const QList<int>& listed = plan.listed;

    // Differing sizes skip the loop, which keeps its indexing within both listings. Two empty
    // listings count as the same and leave the changed rows at -1.
    bool same_recordings = listed.size() == listed_before.size();
    for (qsizetype i = 0; same_recordings && i < listed.size(); ++i)
        same_recordings = after[listed[i]].row.recording_id == before[listed_before[i]].row.recording_id;
    if (same_recordings) {
        plan.kind = RecordingListPlan::Kind::InPlace;
        for (int i = 0; i < listed.size(); ++i) {
            const RecordingRow& was = before[listed_before[i]].row;
            const RecordingRow& is = after[listed[i]].row;
            if ((was.recording_id == playing_before) != (is.recording_id == playing_after) || was != is) {
                if (plan.first_changed < 0)
                    plan.first_changed = i;
                plan.last_changed = i;
            }
        }
        return plan;
    }
    // A new filter lists other rows: the view starts again. New rows under the same
    // filter are a diff, unless the rows kept changed their order.
    if (same_filter && plan_rows(before, listed_before, playing_before, after, playing_after, plan)) {
        plan.kind = RecordingListPlan::Kind::Rows;
        return plan;
    }
    // Starts from a fresh plan because a diff given up halfway may already have filled in its
    // ranges; only the listing is carried over.
    RecordingListPlan reset;
    reset.kind = RecordingListPlan::Kind::Reset;
    reset.listed = std::move(plan.listed);
    return reset;
}

RecordingListPlan plan_recording_list(const RecordingListBasis& basis, const RecordingList& after)
{
    // The listing is built with the basis's own filter, hence true for the same filter. The same
    // playing id on both sides means only differing cells mark a row as changed.
    RecordingListPlan plan = plan_recording_list(basis.entries, basis.listed, basis.playing_id, after,
                                                 recording_listing(after, basis.order), basis.playing_id, true);
    // Ties the plan to the table state it was worked out from, as its row numbers fit no other.
    plan.basis_generation = basis.generation;
    return plan;
}

}  // namespace tarvex
