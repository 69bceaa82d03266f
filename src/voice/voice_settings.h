#pragma once
// Settings keys read and written by push-to-talk, the voice paths and the recording
// capture.

#include <QString>

namespace tarvex::keys {

inline const QString NOTIFY_PTT_START_ENABLED = QStringLiteral("notifications/ptt_start/enabled");
inline const QString NOTIFY_TX_READY_TONE = QStringLiteral("notifications/tx_ready_tone");
inline const QString NOTIFY_PTT_OVERRIDE_TONE = QStringLiteral("notifications/ptt_override_tone");
inline const QString NOTIFY_MASTER_VOLUME = QStringLiteral("notifications/master_volume");
// Set by a save made while offline: the next client_preferences keeps the local
// switches and sends them; cleared once they reached the server.
inline const QString NOTIFY_SERVER_SYNC_PENDING = QStringLiteral("notifications/server_sync_pending");
// notifications/<key>/enabled, /tone and /custom_path of one notification key.
inline QString notify_enabled_key(const QString& key)
{
    return QStringLiteral("notifications/%1/enabled").arg(key);
}
inline QString notify_tone_key(const QString& key)
{
    return QStringLiteral("notifications/%1/tone").arg(key);
}
inline QString notify_custom_path_key(const QString& key)
{
    return QStringLiteral("notifications/%1/custom_path").arg(key);
}
inline const QString MICROPHONE_INPUT_STRENGTH = QStringLiteral("microphone_input_strength");
inline const QString AUDIO_HISTORY_SAVE_AUDIO = QStringLiteral("audioHistory/saveAudio");
inline const QString AUDIO_HISTORY_SAVE_RECEIVED = QStringLiteral("audioHistory/saveReceived");
inline const QString AUDIO_HISTORY_SAVE_TRANSMITTED = QStringLiteral("audioHistory/saveTransmitted");
// Whole days, 0: never; whole MiB, 0: unlimited.
inline const QString AUDIO_HISTORY_RETENTION_DAYS = QStringLiteral("audioHistory/retentionDays");
inline const QString AUDIO_HISTORY_MAXIMUM_MB = QStringLiteral("audioHistory/maximumMB");
inline const QString AUDIO_HISTORY_PLAY_TO_EXTERNAL_PTT = QStringLiteral("audioHistory/playToExternalPTT");
inline constexpr int AUDIO_HISTORY_RETENTION_DAYS_DEFAULT = 30;
inline constexpr int AUDIO_HISTORY_MAXIMUM_MB_DEFAULT = 1024;

// The active speaker overlay and its settings card.
inline const QString ACTIVE_SPEAKER_OVERLAY = QStringLiteral("notifications/active_speaker_overlay");
inline const QString SHOW_PTT_QUEUE = QStringLiteral("notifications/show_ptt_queue");
inline const QString OVERLAY_HIDE_DELAY_MS = QStringLiteral("overlay/hide_delay_ms");
inline const QString OVERLAY_X = QStringLiteral("overlay/x");
inline const QString OVERLAY_Y = QStringLiteral("overlay/y");
inline const QString OVERLAY_WIDTH = QStringLiteral("overlay/width");
inline const QString OVERLAY_SCREEN_NAME = QStringLiteral("overlay/screen_name");
inline const QString OVERLAY_QUEUE_EXPANDED = QStringLiteral("overlay/queue_expanded");
inline constexpr int OVERLAY_HIDE_DELAY_DEFAULT_MS = 3000;

}  // namespace tarvex::keys
