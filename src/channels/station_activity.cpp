/*
 * Decides what a station is doing from names trimmed once in the constructor. state() tests one
 * name against the own station, the received one and the queue, in that order. active_keys() lists
 * hashes of the names that could get an answer, so a caller can rule out the other rows by hash
 * before it asks state().
 */
#include "channels/station_activity.h"

#include "session/record_fields.h"

#include <QHash>
#include <QVariantMap>

namespace tarvex {

StationActivity::StationActivity(const QString& own_station, const QString& remote_transmitter,
                                 const QVariantList& waiting_entries, bool transmitting_now, bool own_request_waiting)
    : own(own_station.trimmed()),
      remote(remote_transmitter.trimmed()),
      transmitting(transmitting_now),
      own_waiting(own_request_waiting)
{
    waiting.reserve(waiting_entries.size());
    for (const QVariant& entry : waiting_entries) {
        waiting << (entry.typeId() == QMetaType::QVariantMap ? text_field(entry.toMap(), QStringLiteral("station"))
                                                              : entry.toString())
                       .trimmed();
    }
}

QString StationActivity::state(const QString& station) const
{
    const QString name = station.trimmed();
    if (name.isEmpty()) {
        return {};
    }
    // Texts of other lengths never match (the comparison folds one unit to one): most
    // rows of a big list end with the length checks.
    const qsizetype length = name.size();
    // An empty own name never matches, because `name` has at least one character here.
    const bool is_own = length == own.size() && name.compare(own, Qt::CaseInsensitive) == 0;
    if (transmitting && is_own) {
        return QStringLiteral("tx");
    }
    if (length == remote.size() && !remote.isEmpty() && name.compare(remote, Qt::CaseInsensitive) == 0) {
        return QStringLiteral("rx");
    }
    for (const QString& entry : waiting) {
        if (length == entry.size() && name.compare(entry, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("queued");
        }
    }
    // Covers an own request that is not in the `waiting` list; when it is there, the loop has
    // already answered.
    if (own_waiting && is_own) {
        return QStringLiteral("queued");
    }
    return {};
}

QList<size_t> StationActivity::active_keys() const
{
    QList<size_t> keys;
    // A key is only a hint: different names can share a hash, and one name can be listed twice, as
    // when the own station is also in the queue. state() has the last word.
    if (transmitting || own_waiting) {
        keys << station_activity_key(own);
    }
    if (!remote.isEmpty()) {
        keys << station_activity_key(remote);
    }
    for (const QString& entry : waiting) {
        keys << station_activity_key(entry);
    }
    return keys;
}

size_t station_activity_key(const QString& station)
{
    // Folded the way state() compares, so " Ab1" and "aB1 " give one key.
    return qHash(station.trimmed().toCaseFolded());
}

}  // namespace tarvex
