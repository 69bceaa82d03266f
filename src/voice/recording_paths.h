#pragma once
// Names and paths inside the recording archive: the archive root, day folders,
// file names and the check that keeps a stored relative path inside the root.

#include <QDateTime>
#include <QString>
#include <optional>

namespace tarvex {

inline const QString RECORDING_DATABASE_NAME = QStringLiteral("recordings.db");
inline constexpr int SAFE_STATION_MAX_CHARS = 24;

// Absolute, normalised root: a leading "~" is the home folder, symbolic links are
// resolved as far as the path exists (the folder need not exist yet).
QString normalize_recording_root(const QString& root);

// The station reduced to letters, digits, "_" and "-" for a file name: each run of
// other characters becomes "_", leading and trailing "_" go, at most 24 characters,
// "Unknown" when nothing is left.
QString safe_station_name(const QString& station);

// "YYYY-MM-DDTHH:MM:SS+HH:MM", always with an explicit offset (also at UTC).
QString format_started_at(const QDateTime& started);

// The day folder of a recording: its local start date as YYYY-MM-DD.
QString recording_day_folder(const QDateTime& started);

// "<YYYY-MM-DD_HH-MM-SS>_<safe station>_<direction>_<first 8 of id>.<extension>".
QString recording_file_name(const QDateTime& started, const QString& station, const QString& direction,
                            const QString& recording_id, const QString& extension);

// The absolute path of `relative` under `root`, or nothing when `relative` is
// absolute, climbs with "..", is empty, or otherwise lands outside the root.
std::optional<QString> resolve_inside_root(const QString& root, const QString& relative);

}  // namespace tarvex
