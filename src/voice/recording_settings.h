#pragma once
// Settings keys of the recording archive's location.

#include <QDir>
#include <QSettings>
#include <QString>

namespace tarvex {

inline const QString AUDIO_HISTORY_LOCATION_KEY = QStringLiteral("audioHistory/location");

// Home, then "Documents", "Tarvex", "Recordings".
inline QString default_recording_root()
{
    return QDir::homePath() + QStringLiteral("/Documents/Tarvex/Recordings");
}

// The saved archive folder, the default when missing or empty.
inline QString recording_root_setting(const QSettings& settings)
{
    const QString value = settings.value(AUDIO_HISTORY_LOCATION_KEY).toString();
    return value.isEmpty() ? default_recording_root() : value;
}

}  // namespace tarvex
