#pragma once
// What the translation of server messages exposes beyond the wire client's hook.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarvex {

inline const QString SESSION_REPLACED_TEXT = QStringLiteral("This account signed in on another computer.");

// The server types whose event carries the whole message, "type" included.
extern const QStringList WHOLE_MESSAGE_TYPES;
// Every server type that has a translator, sorted.
QStringList translated_server_message_types();

// The packet of a voice message's "audio": strict standard Base64 of 1 to
// MAX_VOICE_PACKET_BYTES bytes; nothing for anything else.
std::optional<QByteArray> decode_voice_audio(const QString& audio);

}  // namespace tarvex
