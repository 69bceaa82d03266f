#pragma once
// How the Recordings tab shows a recording: cell and detail texts, the search filter
// and the waveform's bar heights. Pure functions of the rows and packet lengths.

#include "voice/recording_index.h"

#include <QList>
#include <QString>

namespace tarvex {

inline constexpr int WAVEFORM_MAX_BARS = 80;
inline constexpr double WAVEFORM_MIN_VALUE = 0.08;
inline constexpr qsizetype WAVEFORM_MAX_WAV_CHUNKS = 30000;

// "YYYY-MM-DD hh:mm:ss AM" on a 12-hour clock in the recording's own offset; the
// stored text itself when it cannot be read.
QString recording_time_text(const QString& started_at);
QString recording_direction_text(const QString& direction);
// Whole seconds as m:ss (0:03, 12:05).
QString recording_duration_text(qint64 duration_ms);
// Whole KiB, at least 1, with " KB".
QString recording_size_text(qint64 size_bytes);
// The four lines of the details pane; the start time as the table shows it.
QString recording_details_text(const RecordingRow& row);

// The search and direction filter: `folded_search` trimmed and case-folded already.
struct RecordingFilter {
    QString folded_search;
    QString direction;  // "", "RX" or "TX"

    static RecordingFilter from(const QString& search, const QString& direction);
    bool operator==(const RecordingFilter&) const = default;
};

// The size and modification time of the index and its write-ahead log: another
// program writing into the same folder moves them.
struct RecordingIndexStamp {
    qint64 database_size = -1;
    qint64 database_modified_ms = -1;
    qint64 log_size = -1;
    qint64 log_modified_ms = -1;

    bool operator==(const RecordingIndexStamp&) const = default;
};
RecordingIndexStamp recording_index_stamp(const QString& database_path);

// At most 80 bars: consecutive buckets of ceil(n / 80) packets, each the mean packet
// length of its bucket (a shorter last bucket still divided by the full size), scaled
// so the largest is 1 and raised to at least 0.08.
QList<double> waveform_bar_values(const QList<qsizetype>& packet_lengths);

}  // namespace tarvex
