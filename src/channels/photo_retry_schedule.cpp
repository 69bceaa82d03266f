/*
 * Holds each pending retry twice: in a set ordered by due time and then callsign, and in a hash
 * that gives a callsign's due time. The set answers what comes next, and the hash lets cancel()
 * build the exact pair to erase without a search. Every change must touch both.
 */
#include "channels/photo_retry_schedule.h"

namespace tarvex {

void PhotoRetrySchedule::schedule(const QString& callsign, double due)
{
    cancel(callsign);
    by_due_.emplace(due, callsign);
    due_of_.insert(callsign, due);
}

void PhotoRetrySchedule::cancel(const QString& callsign)
{
    const auto found = due_of_.constFind(callsign);
    if (found == due_of_.constEnd()) {
        return;
    }
    // The set goes first, since `found` points into the hash and still supplies the due time.
    by_due_.erase({*found, callsign});
    due_of_.erase(found);
}

std::optional<double> PhotoRetrySchedule::due(const QString& callsign) const
{
    const auto found = due_of_.constFind(callsign);
    if (found == due_of_.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<double> PhotoRetrySchedule::next_due() const
{
    if (by_due_.empty()) {
        return std::nullopt;
    }
    return by_due_.begin()->first;
}

QStringList PhotoRetrySchedule::take_due(double now, int limit)
{
    QStringList taken;
    while (!by_due_.empty() && taken.size() < limit && by_due_.begin()->first <= now) {
        taken << by_due_.begin()->second;
        // The callsign is read from the set's first entry, so that entry is erased last.
        due_of_.remove(by_due_.begin()->second);
        by_due_.erase(by_due_.begin());
    }
    return taken;
}

void PhotoRetrySchedule::clear()
{
    by_due_.clear();
    due_of_.clear();
}

}  // namespace tarvex
