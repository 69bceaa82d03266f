#pragma once
// Rules of station avatars and the profile photo cache that need no picture: the
// identity a photo belongs to, its file name, the initials of the drawn disc, and
// the back-off of photo downloads.

#include "channels/channel_settings.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace tarvex {

// Downloads that run at once; the rest wait their turn.
inline constexpr int MAX_PROFILE_PHOTO_DOWNLOADS = 4;
// The quiet window with a usable cached photo, and the longest back-off.
inline constexpr double PROFILE_PHOTO_MAX_QUIET_SECONDS = 300.0;

QString profile_avatar_key(const QString& callsign);
QString profile_avatar_checked_key(const QString& callsign);

// The identity a photo is stored under: the callsign trimmed and in upper case.
QString avatar_account_callsign(const QString& station_callsign);
// "<SAFE>.png": upper case, everything but A-Z, 0-9, "_" and "-" as "_"; a name that
// Windows reserves for a device (CON, NUL, COM1, ...) gets a final "_".
QString avatar_safe_file_name(const QString& callsign, const QString& suffix = QString());
// The disc's initials: first and last letter A-Z of the callsign without its -L/-R
// badge, the one letter when there is one, "?" when there is none.
QString avatar_initials(const QString& username);
// The box, centred on the disc, that its drawn initials stay inside, as fractions of the
// disc's side: a station row's presence badge is placed clear of it.
inline constexpr double AVATAR_INITIALS_WIDTH = 0.72;
inline constexpr double AVATAR_INITIALS_HEIGHT = 0.30;
// How much of a round picture's diameter drawn initials may span corner to corner, so
// they stay inside the circle with a margin.
inline constexpr double ROUND_INITIALS_SPAN = 0.84;
// The channel square's initials: the first characters of the first two words of the
// name ("Channel" when absent), upper-cased; "CH" without words.
QString channel_initials(const QVariant& name);
// The text's words, split at runs of ASCII white space (as the pattern \s+ splits).
QStringList whitespace_words(const QString& text);
// Whether a photo may be downloaded for the identity: the whole of [A-Z0-9/-]{3,16}.
bool profile_photo_callsign_eligible(const QString& callsign);
// min(300, 15 x 2^min(failures, 5)) seconds, or 300 with a usable cached photo.
double profile_photo_quiet_window(int failures, bool has_photo);
// The retry after the failures-th consecutive failure: min(300, 15 x 2^min(failures - 1, 5)).
double profile_photo_retry_delay(int failures);
// Whether the last check holds a download back at `now` (epoch seconds). A missing,
// zero, unreadable or future check time counts as no check.
bool profile_photo_check_blocks(const QVariant& checked, double now, double quiet_window);

}  // namespace tarvex
