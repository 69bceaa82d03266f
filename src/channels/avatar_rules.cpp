/*
 * Turns callsigns and channel names into keys, file names and short initials, and works out how
 * long photo downloads pause. The functions keep no state: callers bring the failure count and the
 * last check time. profile_photo_quiet_window turns failures into seconds, and
 * profile_photo_check_blocks weighs the last check against such a window.
 */
#include "channels/avatar_rules.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tarvex {

QString profile_avatar_key(const QString& callsign)
{
    return keys::PROFILE_AVATAR_PATH_PREFIX + callsign.trimmed().toCaseFolded();
}

QString profile_avatar_checked_key(const QString& callsign)
{
    return keys::PROFILE_AVATAR_CHECKED_PREFIX + callsign.trimmed().toCaseFolded();
}

QString avatar_account_callsign(const QString& station_callsign)
{
    return station_callsign.trimmed().toUpper();
}

QString avatar_safe_file_name(const QString& callsign, const QString& suffix)
{
    QString safe = callsign.trimmed().toUpper();
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!kept) {
            c = QLatin1Char('_');
        }
    }
    // Tested before suffix and extension are added, since Windows reserves these names with an
    // extension too: "con" becomes "CON_.png".
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"));
    if (reserved.match(safe).hasMatch()) {
        safe += QLatin1Char('_');
    }
    return safe + suffix + QStringLiteral(".png");
}

QString avatar_initials(const QString& username)
{
    QString base = username.trimmed().toUpper();
    // "KD2ABC-L" gives "KC"; left on, the badge would make it "KL".
    if (base.endsWith(QLatin1String("-L")) || base.endsWith(QLatin1String("-R"))) {
        base.chop(2);
    }
    QString letters;
    for (const QChar c : base) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            letters += c;
        }
    }
    if (letters.isEmpty()) {
        return QStringLiteral("?");
    }
    if (letters.size() == 1) {
        return letters;
    }
    return QString(letters.front()) + letters.back();
}

QStringList whitespace_words(const QString& text)
{
    // No regular expression: a channel table asks for a row's initials on its first paint.
    const auto is_space = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    QStringList words;
    qsizetype start = -1;
    // Runs one step past the text so that the end closes the last word: in "ab c" the word "c"
    // starts at 3 and is taken at 4.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || is_space(text.at(i));
        if (space && start >= 0) {
            words << text.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

QString channel_initials(const QVariant& name)
{
    const QString text = name.isNull() ? QStringLiteral("Channel") : name.toString();
    const QStringList words = whitespace_words(text);
    QString initials;
    for (int i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        const QString& word = words.at(i);
        // A surrogate pair is one character.
        initials += word.at(0).isHighSurrogate() && word.size() > 1 ? word.left(2) : word.left(1);
    }
    return initials.isEmpty() ? QStringLiteral("CH") : initials.toUpper();
}

bool profile_photo_callsign_eligible(const QString& callsign)
{
    // \z, unlike $, refuses a trailing newline. Lower case fails as well, so the callsign must
    // come in upper-cased.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Z0-9/-]{3,16}\\z"));
    return pattern.match(callsign).hasMatch();
}

double profile_photo_quiet_window(int failures, bool has_photo)
{
    if (has_photo) {
        return PROFILE_PHOTO_MAX_QUIET_SECONDS;
    }
    // No failure gives 15 seconds, four give 240, and five would give 480 but are cut to 300.
    return std::min(PROFILE_PHOTO_MAX_QUIET_SECONDS, 15.0 * std::pow(2.0, std::clamp(failures, 0, 5)));
}

double profile_photo_retry_delay(int failures)
{
    // One step behind the quiet window: the first failure waits 15 seconds, the fifth 240.
    return std::min(PROFILE_PHOTO_MAX_QUIET_SECONDS, 15.0 * std::pow(2.0, std::clamp(failures - 1, 0, 5)));
}

bool profile_photo_check_blocks(const QVariant& checked, double now, double quiet_window)
{
    if (!checked.isValid() || checked.isNull()) {
        return false;
    }
    bool ok = false;
    const double at = checked.toString().toDouble(&ok);
    // A future time, as after the clock is set back, must not block. With a check at 1000 and a
    // window of 30, 1029 is blocked and 1030 is not.
    if (!ok || !std::isfinite(at) || at == 0.0 || at > now) {
        return false;
    }
    return now - at < quiet_window;
}

}  // namespace tarvex
