#pragma once
// Texts and helpers of the client-to-server senders of TarvexClient.

#include <QString>

namespace tarvex {

inline const QString VOICE_CODEC_OPUS = QStringLiteral("opus");
inline const QString VOICE_CODEC_PCM = QStringLiteral("pcm");

// What each sender posts with `connection_lost` when its write fails.
inline const QString JOIN_CHANNEL_FAILED_TEXT = QStringLiteral("Unable to change channel");
inline const QString LEAVE_CHANNEL_FAILED_TEXT = QStringLiteral("Unable to leave channel");
inline const QString PTT_FAILED_TEXT = QStringLiteral("Unable to send PTT command");
inline const QString STATION_ACTION_FAILED_TEXT = QStringLiteral("Unable to send station action");
inline const QString ECHO_TEST_FAILED_TEXT = QStringLiteral("Unable to change echo-test mode");
inline const QString VOICE_PACKET_FAILED_TEXT = QStringLiteral("Unable to send voice packet");
inline const QString CHAT_FAILED_TEXT = QStringLiteral("Unable to send chat message");
inline const QString PRIVATE_CHAT_FAILED_TEXT = QStringLiteral("Unable to send private message");

// "Chat messages are limited to 500 characters".
QString chat_length_limit_text();
// A new message id: a random version-4 UUID as 32 lower-case hexadecimal digits.
QString new_message_id();
// Code points of a text; a lone surrogate counts as one.
qsizetype code_point_count(const QString& text);

}  // namespace tarvex
