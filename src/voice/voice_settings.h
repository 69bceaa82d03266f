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

}  // namespace tarvex::keys
