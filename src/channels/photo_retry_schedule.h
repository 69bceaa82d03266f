#pragma once
// When each failed profile photo download is tried again: one pending retry per callsign,
// taken earliest first and a few at a time, so that thousands of failures close together
// are retried over many turns of the event loop rather than in one.

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <utility>

namespace tarvex {

class PhotoRetrySchedule {
public:
    // `due` in monotonic seconds; replaces the callsign's pending retry.
    void schedule(const QString& callsign, double due);
    void cancel(const QString& callsign);
    std::optional<double> due(const QString& callsign) const;
    std::optional<double> next_due() const;
    // Up to `limit` callsigns due at `now`, earliest first; they are no longer pending.
    QStringList take_due(double now, int limit);
    qsizetype size() const { return due_of_.size(); }
    bool empty() const { return due_of_.isEmpty(); }
    void clear();

private:
    std::set<std::pair<double, QString>> by_due_;
    QHash<QString, double> due_of_;
};

}  // namespace tarvex
