#pragma once
// Settings keys read and written by push-to-talk, the voice paths and the recording
// capture.

#include <QString>

namespace tarvex::keys {

inline const QString NOTIFY_PTT_START_ENABLED = QStringLiteral("notifications/ptt_start/enabled");
inline const QString NOTIFY_TX_READY_TONE = QStringLiteral("notifications/tx_ready_tone");
inline const QString NOTIFY_PTT_OVERRIDE_TONE = QStringLiteral("notifications/ptt_override_tone");
inline const QString MICROPHONE_INPUT_STRENGTH = QStringLiteral("microphone_input_strength");
inline const QString AUDIO_HISTORY_SAVE_AUDIO = QStringLiteral("audioHistory/saveAudio");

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
