#pragma once
// The channel editor's rules without widgets: the country and language vocabularies,
// how a channel row fills the form, the text limits, the checks on Save, the
// update_channel payload and its size on the wire, the chosen picture file, and the
// lines the management tabs show for a management state.

#include "session/json_writer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex {

struct ChannelCountry {
    QString code;  // ISO 3166-1 alpha-2
    QString name;  // sent on the wire as written here
};
// The 195 countries in the order the editor lists them.
const QList<ChannelCountry>& channel_countries();
// Index in channel_countries(): the entry whose code equals `code` exactly, else whose
// name equals `name` exactly, else United States.
int channel_country_index(const QString& code, const QString& name);

// 131 languages sorted case-insensitively, then "Other".
extern const QStringList PRIMARY_LANGUAGES;
inline const QString DEFAULT_PRIMARY_LANGUAGE = QStringLiteral("English");

inline constexpr int CHANNEL_NAME_LIMIT = 40;
inline constexpr int CHANNEL_DESCRIPTION_LIMIT = 100;
inline constexpr int CHANNEL_WELCOME_LIMIT = 500;
inline constexpr int CHANNEL_LOCATION_LIMIT = 80;
inline constexpr qint64 CHANNEL_PICTURE_MAX_BYTES = 2097152;

inline const QString SCOPE_WORLDWIDE = QStringLiteral("worldwide");
inline const QString SCOPE_LOCAL = QStringLiteral("local");

// Trimmed text; absent, empty, "none" or "null" (any case) give empty.
QString optional_location_text(const QVariant& value);
// Spaces, tabs, carriage returns and line feeds removed at both ends only.
QString trim_line_breaks(const QString& text);
// Code points, a surrogate pair counting once.
int character_count(const QString& text);

// The account owns the row: owner_callsign, else owner, equals the account callsign
// (trimmed, any case). Only the owner edits details.
bool can_edit_channel_details(const QVariantMap& row, const QString& account_callsign);

// What a channel row puts into the form.
struct ChannelFormFill {
    QString name;  // at most CHANNEL_NAME_LIMIT characters
    QString short_description;
    QString welcome_message;
    QString language;  // an entry of PRIMARY_LANGUAGES
    QString scope;     // SCOPE_WORLDWIDE or SCOPE_LOCAL
    QString city;    // at most CHANNEL_LOCATION_LIMIT characters, as region
    QString region;
    int country_index = 0;  // in channel_countries()
    QString avatar_data;    // the stored picture, as Base64 text
};
ChannelFormFill channel_form_fill(const QVariantMap& row);

// The first characters of the first two words, upper case; "CH" for no word.
QString channel_initials(const QString& name);

// A multi-line field cut back to `limit` characters: the text and where the cursor goes.
struct LimitedText {
    QString text;
    int cursor = 0;  // in UTF-16 units, never inside a surrogate pair
    bool changed = false;
};
LimitedText limit_text(const QString& text, int cursor, int limit);

// What the form holds when Save is pressed.
struct ChannelDetails {
    QString name;
    QString short_description;
    QString welcome_message;
    QString scope;
    QString city;
    QString region;
    QString country;       // empty: none chosen
    QString country_code;  // empty: none chosen
    QString language;
    QByteArray avatar_bytes;
    QByteArray avatar_full_bytes;
    bool remove_avatar = false;
    bool ptt_override_enabled = false;
    bool ptt_override_owner = false;
    bool ptt_override_admins = false;
    bool ptt_override_users = false;
};
// The first failing check's warning, or empty when the form may be saved.
QString channel_details_problem(const ChannelDetails& details);
// The update_channel fields in wire order, without type and channel_id; texts trimmed.
JsonObject channel_update_payload(const ChannelDetails& details);
// The encoded update_channel line as the wire client would write it.
QByteArray update_channel_line(const JsonObject& payload, const QString& channel_id);
bool update_channel_fits(const JsonObject& payload, const QString& channel_id);
inline const QString CHANNEL_PICTURE_TOO_LARGE_TEXT =
    QStringLiteral("The channel picture is too large to send. Choose a smaller picture.");

// A picture file chosen for the channel.
struct ChannelPictureFile {
    enum class Status { Ok, Unreadable, TooLarge, NotImage };
    Status status = Status::Unreadable;
    QByteArray bytes;  // as read, at most CHANNEL_PICTURE_MAX_BYTES
    QImage image;
};
// The size is checked before reading and at most one byte over the limit is read;
// the image is decoded from those bytes when they hold a PNG, JPEG or WebP picture.
ChannelPictureFile read_channel_picture_file(const QString& path);
// The warning shown for a failed status; empty for Ok.
QString channel_picture_problem(ChannelPictureFile::Status status);

// The management tabs' texts.
// "<link name> · <status>" (the list at construction) or with an em dash (a state).
QString scheduled_link_line(const QVariantMap& link, const QString& separator);
inline const QString SCHEDULED_LINK_ROW_SEPARATOR = QStringLiteral(" \u00B7 ");
inline const QString SCHEDULED_LINK_STATE_SEPARATOR = QStringLiteral(" \u2014 ");
QString staff_line(const QVariantMap& staff);
QString invitation_line(const QVariantMap& invitation);
QString moderation_log_line(const QVariantMap& entry);

// One row of the manual links list: a heading or "None" (no record), or an entry.
struct ManualLinkRow {
    QString text;
    QVariantMap record;  // with manual_kind "active", "pending" or "policy"; empty for a heading or "None"
    bool selectable = false;
};
QList<ManualLinkRow> manual_link_rows(const QVariantMap& state, const QString& channel_id);

// The friends whose name, display name, location and country, joined by blanks and
// case-folded, contain the trimmed, case-folded query; all for an empty query.
QVariantList filter_friends(const QVariantList& friends, const QString& query);

// Which of the staff buttons apply to a staff row's role ("owner", "admin", "pending").
struct StaffButtons {
    QString remove_text;
    bool remove_enabled = false;
    bool transfer_enabled = false;
};
StaffButtons staff_buttons_for_role(const QString& role);

}  // namespace tarvex
