#pragma once
// Turning typed PTT commands and CI-V requests into the bytes sent to the radio.

#include "gateway/gateway_error.h"

#include <QByteArray>
#include <QString>

namespace tarvex {

inline const QString COMMAND_MODE_HEX = QStringLiteral("HEX");
inline const QString COMMAND_MODE_ASCII = QStringLiteral("ASCII");

inline const QString CIV_ADDRESS_ERROR = QStringLiteral("Enter valid two-digit hexadecimal CI-V addresses.");

// The bytes of a command: "ASCII" (any case) sends the text as UTF-8; anything else reads
// it as HEX, where blanks and commas separate byte groups ("0x1, 0x2" is 01 02), "0x" and
// "\x" prefixes are dropped and a group of odd length gets a leading 0 ("ABC" is 0A BC).
// Raises GatewayError on a character that is not a hexadecimal digit.
QByteArray command_bytes(const QString& command, const QString& mode);

// A CI-V address typed as hex ("B2", "0xE0"); raises CIV_ADDRESS_ERROR unless it is 00..FF.
quint8 parse_civ_address(const QString& text);

// FE FE <to> <from> <command...> FD
QByteArray civ_frame(quint8 to, quint8 from, const QByteArray& command);

// Space-separated upper-case hex, e.g. "FE FE A2 E0 FD", for logs and tests.
QString hex_text(const QByteArray& bytes);

}  // namespace tarvex
