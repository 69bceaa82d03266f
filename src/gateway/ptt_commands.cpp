/*
 * Turns typed PTT commands and CI-V addresses into bytes, frames CI-V commands and prints bytes as
 * hex. HEX text is split into groups, stripped of its marks and read two digits at a time; a bad
 * digit raises GatewayError, so no partial result is returned. No mutable state is shared between
 * calls.
 */
#include "gateway/ptt_commands.h"

#include <QRegularExpression>

namespace tarvex {

namespace {

int hex_digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

QString strip_prefixes(QString token)
{
    token.remove(QStringLiteral("0x"), Qt::CaseInsensitive);
    token.remove(QStringLiteral("\\x"), Qt::CaseInsensitive);
    return token;
}

}  // namespace

QByteArray command_bytes(const QString& command, const QString& mode)
{
    if (mode.compare(COMMAND_MODE_ASCII, Qt::CaseInsensitive) == 0) {
        // Sent exactly as given, with outer blanks included.
        return command.toUtf8();
    }
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QByteArray bytes;
    for (const QString& raw : command.split(separators, Qt::SkipEmptyParts)) {
        QString token = strip_prefixes(raw);
        // An even size keeps token.at(i + 1) in range below. A group that was only "0x" is empty
        // by now and adds no byte.
        if (token.size() % 2 != 0) {
            token.prepend(QLatin1Char('0'));
        }
        for (qsizetype i = 0; i < token.size(); i += 2) {
            const int high = hex_digit(token.at(i));
            const int low = hex_digit(token.at(i + 1));
            if (high < 0 || low < 0) {
                throw GatewayError(QStringLiteral("The HEX command \"%1\" contains characters that are not "
                                                  "hexadecimal digits.")
                                       .arg(command.trimmed()));
            }
            bytes.append(static_cast<char>(high * 16 + low));
        }
    }
    return bytes;
}

quint8 parse_civ_address(const QString& text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
    }
    if (digits.isEmpty()) {
        throw GatewayError(CIV_ADDRESS_ERROR);
    }
    int value = 0;
    for (const QChar c : digits) {
        const int digit = hex_digit(c);
        if (digit < 0) {
            throw GatewayError(CIV_ADDRESS_ERROR);
        }
        value = value * 16 + digit;
        // Tested after each digit, so long input cannot overflow value. Leading zeros are
        // harmless: "00B2" gives 178.
        if (value > 0xFF) {
            throw GatewayError(CIV_ADDRESS_ERROR);
        }
    }
    return static_cast<quint8>(value);
}

// Radio B2, controller E0 and command 03 give FE FE B2 E0 03 FD.
QByteArray civ_frame(quint8 to, quint8 from, const QByteArray& command)
{
    QByteArray frame("\xFE\xFE", 2);
    frame.append(static_cast<char>(to));
    frame.append(static_cast<char>(from));
    frame.append(command);
    frame.append('\xFD');
    return frame;
}

QString hex_text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

}  // namespace tarvex
