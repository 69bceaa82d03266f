#pragma once
// A station's push-to-talk activity as its Online Users row shows it. The rows, their
// order and their painting all ask this one rule. No widgets here.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace tarvex {

// What every answer compares against, taken once, so that a list of thousands asks
// cheaply. Names compare trimmed, in any case.
struct StationActivity {
    // `waiting` is the current channel's queue as the activity overlay holds it: records
    // with a "station" field, or plain names.
    StationActivity(const QString& own_station, const QString& remote_transmitter, const QVariantList& waiting,
                    bool transmitting, bool own_waiting);

    // "tx" for the own station while it transmits, "rx" for the station being received,
    // "queued" for a waiting one (the own station too while its request waits), else
    // empty; the first that applies wins.
    QString state(const QString& station) const;

    // The keys (station_activity_key) of the only names whose state can be non-empty.
    QList<size_t> active_keys() const;

    QString own;
    QString remote;
    QStringList waiting;
    bool transmitting = false;
    bool own_waiting = false;
};

// A station name's hash as state() compares names: equal names give equal keys.
size_t station_activity_key(const QString& station);

}  // namespace tarvex
