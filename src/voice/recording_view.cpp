/*
 * Turns stored recording rows into display text, normalises the search filter, fingerprints the
 * index files on disk and reduces packet lengths to bar heights. The functions keep no state
 * between calls, so they need no call order. Only the index stamp touches the file system; the
 * rest work purely on their arguments.
 */
#include "voice/recording_view.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

namespace tarvex {

QString recording_time_text(const QString& started_at)
{
    const QDateTime started = QDateTime::fromString(started_at, Qt::ISODate);
    if (!started.isValid())
        return started_at;
    return started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss AP"));
}

QString recording_direction_text(const QString& direction)
{
    // Any value other than exactly "RX", even an empty one, reads as Transmitted.
    return direction == QLatin1String("RX") ? QStringLiteral("Received") : QStringLiteral("Transmitted");
}

QString recording_duration_text(qint64 duration_ms)
{
    // Division drops the part second, so 59999 ms gives 0:59; minutes never roll into hours, so
    // 3600000 ms gives 60:00.
    const qint64 seconds = std::max<qint64>(0, duration_ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString recording_size_text(qint64 size_bytes)
{
    return QString::number(std::max<qint64>(1, size_bytes / 1024)) + QStringLiteral(" KB");
}

QString recording_details_text(const RecordingRow& row)
{
    const QString bullet = QStringLiteral("  \u2022  ");
    return row.station + bullet + recording_direction_text(row.direction) + QLatin1Char('\n') + row.channel_name
           + QLatin1Char('\n') + recording_time_text(row.started_at) + QLatin1Char('\n') + QStringLiteral("Duration: ")
           + QString::number(double(row.duration_ms) / 1000.0, 'f', 1) + QStringLiteral(" sec") + bullet
           + QStringLiteral("Size: ") + QString::number(row.size_bytes / 1024) + QStringLiteral(" KB");
}

RecordingFilter RecordingFilter::from(const QString& search, const QString& direction)
{
    // Folding once here makes searches that differ only in case or outer spaces compare equal.
    return {search.trimmed().toCaseFolded(), direction};
}

RecordingIndexStamp recording_index_stamp(const QString& database_path)
{
    RecordingIndexStamp stamp;
    const QFileInfo database(database_path);
    if (database.exists()) {
        stamp.database_size = database.size();
        stamp.database_modified_ms = database.lastModified().toMSecsSinceEpoch();
    }
    // In write-ahead mode SQLite can commit to this log without touching the main file, so both
    // are stamped; a missing file keeps its -1 values, distinct from an empty one.
    const QFileInfo log(database_path + QStringLiteral("-wal"));
    if (log.exists()) {
        stamp.log_size = log.size();
        stamp.log_modified_ms = log.lastModified().toMSecsSinceEpoch();
    }
    return stamp;
}

QList<double> waveform_bar_values(const QList<qsizetype>& packet_lengths)
{
    QList<double> values;
    const qsizetype count = packet_lengths.size();
    if (count == 0)
        return values;
    // Rounding up keeps the bar limit: 200 packets give buckets of 3 and 67 bars, the last holding
    // 2 packets.
    const qsizetype bucket = std::max<qsizetype>(1, (count + WAVEFORM_MAX_BARS - 1) / WAVEFORM_MAX_BARS);
    values.reserve((count + bucket - 1) / bucket);
    for (qsizetype start = 0; start < count; start += bucket) {
        double sum = 0;
        for (qsizetype i = start; i < std::min(count, start + bucket); ++i)
            sum += double(packet_lengths[i]);
        values.append(sum / double(bucket));
    }
    double peak = *std::max_element(values.cbegin(), values.cend());
    // When every packet length is zero this avoids dividing by zero, and all bars get the minimum
    // height.
    if (peak <= 0)
        peak = 1;
    for (double& value : values)
        value = std::max(WAVEFORM_MIN_VALUE, value / peak);
    return values;
}

}  // namespace tarvex
