/*
 * Holds the rules and texts behind editing and managing a channel, without any widgets. A server
 * record becomes form values in channel_form_fill; the edited values are checked by
 * channel_details_problem, gathered by channel_update_payload and encoded by update_channel_line.
 * The payload step trims but does not validate, so the check has to come before it. Further
 * helpers load an avatar file, build the text lines of links, staff and logs, and filter friends.
 * The functions share no changing state: the country and language tables are built once and only
 * read afterwards.
 */
#include "channels/channel_update.h"

#include "channels/avatar_rules.h"
#include "channels/channel_rights.h"
#include "session/channel_admin_records.h"
#include "session/record_fields.h"
#include "session/social_records.h"
#include "session/wire_client.h"
#include "session/wire_connection.h"
#include "session/wire_senders.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>

namespace tarvex {

namespace {
// The position of a country in this table is the index channel_country_index returns, so an
// inserted row shifts the index of those after it. Codes and names are later matched exactly,
// letter case included.
QList<ChannelCountry> make_countries()
{
    static const char* const table[][2] = {
        {"AF", "Afghanistan"}, {"AL", "Albania"}, {"DZ", "Algeria"}, {"AD", "Andorra"}, {"AO", "Angola"},
        {"AG", "Antigua and Barbuda"}, {"AR", "Argentina"}, {"AM", "Armenia"}, {"AU", "Australia"},
        {"AT", "Austria"}, {"AZ", "Azerbaijan"}, {"BS", "Bahamas"}, {"BH", "Bahrain"}, {"BD", "Bangladesh"},
        {"BB", "Barbados"}, {"BY", "Belarus"}, {"BE", "Belgium"}, {"BZ", "Belize"}, {"BJ", "Benin"},
        {"BT", "Bhutan"}, {"BO", "Bolivia"}, {"BA", "Bosnia & Herzegovina"}, {"BW", "Botswana"},
        {"BR", "Brazil"}, {"BN", "Brunei"}, {"BG", "Bulgaria"}, {"BF", "Burkina Faso"}, {"BI", "Burundi"},
        {"CV", "Cabo Verde"}, {"KH", "Cambodia"}, {"CM", "Cameroon"}, {"CA", "Canada"},
        {"CF", "Central African Rep."}, {"TD", "Chad"}, {"CL", "Chile"}, {"CN", "China"}, {"CO", "Colombia"},
        {"KM", "Comoros"}, {"CG", "Congo"}, {"CR", "Costa Rica"}, {"CI", "Cote d'Ivoire"}, {"HR", "Croatia"},
        {"CU", "Cuba"}, {"CY", "Cyprus"}, {"CZ", "Czechia"}, {"CD", "DR Congo"}, {"DK", "Denmark"},
        {"DJ", "Djibouti"}, {"DM", "Dominica"}, {"DO", "Dominican Republic"}, {"EC", "Ecuador"},
        {"EG", "Egypt"}, {"SV", "El Salvador"}, {"GQ", "Equatorial Guinea"}, {"ER", "Eritrea"},
        {"EE", "Estonia"}, {"SZ", "Eswatini"}, {"ET", "Ethiopia"}, {"FJ", "Fiji"}, {"FI", "Finland"},
        {"FR", "France"}, {"GA", "Gabon"}, {"GM", "Gambia"}, {"GE", "Georgia"}, {"DE", "Germany"},
        {"GH", "Ghana"}, {"GR", "Greece"}, {"GD", "Grenada"}, {"GT", "Guatemala"}, {"GN", "Guinea"},
        {"GW", "Guinea-Bissau"}, {"GY", "Guyana"}, {"HT", "Haiti"}, {"VA", "Holy See"}, {"HN", "Honduras"},
        {"HU", "Hungary"}, {"IS", "Iceland"}, {"IN", "India"}, {"ID", "Indonesia"}, {"IR", "Iran"},
        {"IQ", "Iraq"}, {"IE", "Ireland"}, {"IL", "Israel"}, {"IT", "Italy"}, {"JM", "Jamaica"},
        {"JP", "Japan"}, {"JO", "Jordan"}, {"KZ", "Kazakhstan"}, {"KE", "Kenya"}, {"KI", "Kiribati"},
        {"KP", "North Korea"}, {"KR", "South Korea"}, {"KW", "Kuwait"}, {"KG", "Kyrgyzstan"}, {"LA", "Laos"},
        {"LV", "Latvia"}, {"LB", "Lebanon"}, {"LS", "Lesotho"}, {"LR", "Liberia"}, {"LY", "Libya"},
        {"LI", "Liechtenstein"}, {"LT", "Lithuania"}, {"LU", "Luxembourg"}, {"MG", "Madagascar"},
        {"MW", "Malawi"}, {"MY", "Malaysia"}, {"MV", "Maldives"}, {"ML", "Mali"}, {"MT", "Malta"},
        {"MH", "Marshall Islands"}, {"MR", "Mauritania"}, {"MU", "Mauritius"}, {"MX", "Mexico"},
        {"FM", "Micronesia"}, {"MD", "Moldova"}, {"MC", "Monaco"}, {"MN", "Mongolia"}, {"ME", "Montenegro"},
        {"MA", "Morocco"}, {"MZ", "Mozambique"}, {"MM", "Myanmar"}, {"NA", "Namibia"}, {"NR", "Nauru"},
        {"NP", "Nepal"}, {"NL", "Netherlands"}, {"NZ", "New Zealand"}, {"NI", "Nicaragua"}, {"NE", "Niger"},
        {"NG", "Nigeria"}, {"MK", "North Macedonia"}, {"NO", "Norway"}, {"OM", "Oman"}, {"PK", "Pakistan"},
        {"PW", "Palau"}, {"PS", "Palestine"}, {"PA", "Panama"}, {"PG", "Papua New Guinea"}, {"PY", "Paraguay"},
        {"PE", "Peru"}, {"PH", "Philippines"}, {"PL", "Poland"}, {"PT", "Portugal"}, {"QA", "Qatar"},
        {"RO", "Romania"}, {"RU", "Russia"}, {"RW", "Rwanda"}, {"KN", "St. Kitts and Nevis"},
        {"LC", "Saint Lucia"}, {"VC", "St. Vincent & Gren."}, {"WS", "Samoa"}, {"SM", "San Marino"},
        {"ST", "Sao Tome & Principe"}, {"SA", "Saudi Arabia"}, {"SN", "Senegal"}, {"RS", "Serbia"},
        {"SC", "Seychelles"}, {"SL", "Sierra Leone"}, {"SG", "Singapore"}, {"SK", "Slovakia"},
        {"SI", "Slovenia"}, {"SB", "Solomon Islands"}, {"SO", "Somalia"}, {"ZA", "South Africa"},
        {"SS", "South Sudan"}, {"ES", "Spain"}, {"LK", "Sri Lanka"}, {"SD", "Sudan"}, {"SR", "Suriname"},
        {"SE", "Sweden"}, {"CH", "Switzerland"}, {"SY", "Syria"}, {"TJ", "Tajikistan"}, {"TZ", "Tanzania"},
        {"TH", "Thailand"}, {"TL", "Timor-Leste"}, {"TG", "Togo"}, {"TO", "Tonga"},
        {"TT", "Trinidad and Tobago"}, {"TN", "Tunisia"}, {"TR", "Turkey"}, {"TM", "Turkmenistan"},
        {"TV", "Tuvalu"}, {"UG", "Uganda"}, {"UA", "Ukraine"}, {"AE", "United Arab Emirates"},
        {"GB", "United Kingdom"}, {"US", "United States"}, {"UY", "Uruguay"}, {"UZ", "Uzbekistan"},
        {"VU", "Vanuatu"}, {"VE", "Venezuela"}, {"VN", "Vietnam"}, {"YE", "Yemen"}, {"ZM", "Zambia"},
        {"ZW", "Zimbabwe"},
    };
    QList<ChannelCountry> countries;
    for (const auto& row : table) {
        countries.append({QString::fromLatin1(row[0]), QString::fromUtf8(row[1])});
    }
    return countries;
}

QStringList make_languages()
{
    QStringList names = {
        "Afrikaans", "Albanian", "Amharic", "Arabic", "Armenian", "Assamese", "Aymara", "Azerbaijani",
        "Bambara", "Basque", "Belarusian", "Bengali", "Bhojpuri", "Bosnian", "Bulgarian", "Burmese",
        "Catalan", "Cebuano", "Chinese", "Corsican", "Croatian", "Czech", "Danish", "Dhivehi", "Dogri",
        "Dutch", "English", "Esperanto", "Estonian", "Ewe", "Filipino", "Finnish", "French", "Frisian",
        "Galician", "Georgian", "German", "Greek", "Guarani", "Gujarati", "Haitian Creole", "Hausa",
        "Hawaiian", "Hebrew", "Hindi", "Hmong", "Hungarian", "Icelandic", "Igbo", "Ilocano", "Indonesian",
        "Irish", "Italian", "Japanese", "Javanese", "Kannada", "Kazakh", "Khmer", "Kinyarwanda", "Konkani",
        "Korean", "Krio", "Kurdish", "Kyrgyz", "Lao", "Latin", "Latvian", "Lingala", "Lithuanian", "Luganda",
        "Luxembourgish", "Macedonian", "Maithili", "Malagasy", "Malay", "Malayalam", "Maltese", "Maori",
        "Marathi", "Meiteilon", "Mizo", "Mongolian", "Nepali", "Norwegian", "Odia", "Oromo", "Pashto",
        "Persian", "Polish", "Portuguese", "Punjabi", "Quechua", "Romanian", "Russian", "Samoan", "Sanskrit",
        "Scots Gaelic", "Sepedi", "Serbian", "Sesotho", "Shona", "Sindhi", "Sinhala", "Slovak", "Slovenian",
        "Somali", "Spanish", "Sundanese", "Swahili", "Swedish", "Tagalog", "Tajik", "Tamil", "Tatar",
        "Telugu", "Thai", "Tigrinya", "Tsonga", "Turkish", "Turkmen", "Twi", "Ukrainian", "Urdu", "Uyghur",
        "Uzbek", "Vietnamese", "Welsh", "Xhosa", "Yiddish", "Yoruba", "Zulu",
    };
    // Sorted here, so the order of the list above does not matter. "Other" is appended after the
    // sort to stay last instead of landing among the names with O.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    names << QStringLiteral("Other");
    return names;
}

// The order of the keys is the order of preference. A key that is present but empty is passed over
// like a missing one.
QString first_present_text(const QVariantMap& row, std::initializer_list<const char*> keys, const QString& fallback)
{
    for (const char* key : keys) {
        const QString value = text_field(row, QString::fromLatin1(key));
        if (!value.isEmpty()) {
            return value;
        }
    }
    return fallback;
}

// Narrower than QString::trimmed, which also strips blanks such as the non-breaking space.
bool is_line_break_blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The field manual_link_rows adds to each record, so that whoever receives the row can tell a link
// from a request or a policy.
const QString kManualKind = QStringLiteral("manual_kind");
const QString kFourSpaces = QStringLiteral("    ");
const QString kEmDash = QStringLiteral(" \u2014 ");
}  // namespace

// Filled during static initialisation, so initialisers in other source files must not rely on it.
const QStringList PRIMARY_LANGUAGES = make_languages();

// Built on the first call; the reference stays valid until the program ends.
const QList<ChannelCountry>& channel_countries()
{
    static const QList<ChannelCountry> countries = make_countries();
    return countries;
}

// A match by code beats a match by name wherever the two stand in the table. With code "SE" and
// name "Norway", the Norway row is only remembered and the search goes on to return Sweden. If
// neither matches, the index of the United States is returned, so the result is always a valid
// index.
int channel_country_index(const QString& code, const QString& name)
{
    const QList<ChannelCountry>& countries = channel_countries();
    int by_name = -1;
    int fallback = 0;
    for (int i = 0; i < countries.size(); ++i) {
        if (!code.isEmpty() && countries.at(i).code == code) {
            return i;
        }
        // Does not end the search, because a later row may still match the code.
        if (by_name < 0 && !name.isEmpty() && countries.at(i).name == name) {
            by_name = i;
        }
        // The default is looked up by its code, so edits to the table cannot make it point at
        // another country.
        if (countries.at(i).code == QLatin1String("US")) {
            fallback = i;
        }
    }
    return by_name >= 0 ? by_name : fallback;
}

// Absent values can also arrive as words: "None" or " NULL " gives an empty string in any letter
// case. Other text comes back trimmed with its case kept.
QString optional_location_text(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    const QString text = field_text(value).trimmed();
    const QString folded = text.toCaseFolded();
    if (folded == QLatin1String("none") || folded == QLatin1String("null")) {
        return QString();
    }
    return text;
}

// Blanks and line breaks inside the text are kept; only the two ends are cut. In a text of nothing
// but blanks, begin runs up to end, the second loop stops at once and the result is empty.
QString trim_line_breaks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_line_break_blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && is_line_break_blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The limits count code points, while size() counts UTF-16 units, of which a character outside the
// basic plane takes two. Comparing size() with a limit would cut such texts too early.
int character_count(const QString& text)
{
    return static_cast<int>(code_point_count(text));
}

// Ownership alone decides here; the staff role is not asked for.
bool can_edit_channel_details(const QVariantMap& row, const QString& account_callsign)
{
    return owns_channel_record(row, account_callsign);
}

// Brings whatever the record holds into a state the form can show: long names and places are cut,
// and an unknown language, scope or country is replaced by a default.
ChannelFormFill channel_form_fill(const QVariantMap& row)
{
    ChannelFormFill fill;
    fill.name = first_characters(text_field(row, QStringLiteral("name")), CHANNEL_NAME_LIMIT);
    // The test is for the key, not for its text: a short description that was emptied on purpose
    // stays empty, and the older-style description is used only when the key is missing.
    fill.short_description = row.contains(QStringLiteral("short_description"))
                                 ? text_field(row, QStringLiteral("short_description"))
                                 : text_field(row, QStringLiteral("description"));
    fill.welcome_message = text_field(row, QStringLiteral("welcome_message"));
    const QString language = first_present_text(row, {"primary_language", "language"}, DEFAULT_PRIMARY_LANGUAGE);
    // The comparison is exact, so a language in other letter case falls back to the default too.
    fill.language = PRIMARY_LANGUAGES.contains(language) ? language : DEFAULT_PRIMARY_LANGUAGE;
    // Only the exact local value selects local; a missing or unknown scope becomes worldwide.
    fill.scope = text_field(row, QStringLiteral("location_scope"), SCOPE_WORLDWIDE) == SCOPE_LOCAL ? SCOPE_LOCAL
                                                                                                    : SCOPE_WORLDWIDE;
    // Cleaned before cutting, so that a stored "None" leaves the field empty.
    fill.city = first_characters(optional_location_text(row.value(QStringLiteral("city"))), CHANNEL_LOCATION_LIMIT);
    fill.region = first_characters(optional_location_text(row.value(QStringLiteral("region"))), CHANNEL_LOCATION_LIMIT);
    // Both values are cleaned first. When both come out empty, the lookup selects the United
    // States.
    fill.country_index = channel_country_index(optional_location_text(row.value(QStringLiteral("country_code"))),
                                               optional_location_text(row.value(QStringLiteral("country"))));
    fill.avatar_data = text_field(row, QStringLiteral("avatar_data"));
    return fill;
}

// Takes one character from each of the first two words: "radio north coast" gives "RN" and "radio"
// gives "R". A name without words gives "CH", so the result is never empty.
QString channel_initials(const QString& name)
{
    const QStringList words = whitespace_words(name);
    QString initials;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        initials += first_characters(words.at(i), 1);
    }
    return initials.isEmpty() ? QStringLiteral("CH") : initials.toUpper();
}

LimitedText limit_text(const QString& text, int cursor, int limit)
{
    LimitedText result{text, cursor, false};
    // Text within the limit comes back with its cursor untouched and changed left false, so a
    // caller can skip writing it back.
    if (character_count(text) <= limit) {
        return result;
    }
    result.text = first_characters(text, limit);
    // The cursor is a position in UTF-16 units, so it is held to the size of the cut text and not
    // to the limit. With 40 plain letters left, a cursor at 43 moves to 40 and one at 12 stays.
    result.cursor = std::min(cursor, static_cast<int>(result.text.size()));
    result.changed = true;
    return result;
}

// Returns the first problem found, or an empty string when the details can be sent. The fields are
// judged in trimmed form, as channel_update_payload sends them, so blanks around a name do not
// count towards its limit.
QString channel_details_problem(const ChannelDetails& details)
{
    const QString name = details.name.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("Enter a channel name.");
    }
    // The number in the message is written out, so it has to be changed together with
    // CHANNEL_NAME_LIMIT.
    if (character_count(name) > CHANNEL_NAME_LIMIT) {
        return QStringLiteral("Channel names are limited to 40 characters.");
    }
    if (details.short_description.trimmed().isEmpty()) {
        return QStringLiteral("Enter a short description.");
    }
    if (details.language.trimmed().isEmpty()) {
        return QStringLiteral("Select a primary language.");
    }
    // A worldwide channel may leave its place empty. For a local one the city and country are
    // required, but the region stays optional.
    if (details.scope == SCOPE_LOCAL) {
        if (details.city.trimmed().isEmpty()) {
            return QStringLiteral("Enter a city for this local channel.");
        }
        if (details.country.isEmpty()) {
            return QStringLiteral("Select a country from the list.");
        }
    }
    return QString();
}

JsonObject channel_update_payload(const ChannelDetails& details)
{
    // JSON cannot carry raw bytes. Base64 writes 4 characters for each 3 bytes, so a picture of
    // 3000 bytes adds 4000 characters to the message, which counts in update_channel_fits.
    const auto base64 = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); };
    // The welcome message is the one text cut by trim_line_breaks instead of trimmed. Missing
    // picture bytes become an empty string, and removal travels as a flag of its own.
    return JsonObject{
        {"name", details.name.trimmed()},
        {"short_description", details.short_description.trimmed()},
        {"welcome_message", trim_line_breaks(details.welcome_message)},
        {"location_scope", details.scope},
        {"city", details.city.trimmed()},
        {"region", details.region.trimmed()},
        {"country", details.country},
        {"country_code", details.country_code},
        {"primary_language", details.language.trimmed()},
        {"avatar_data", base64(details.avatar_bytes)},
        {"avatar_full_data", base64(details.avatar_full_bytes)},
        {"remove_avatar", details.remove_avatar},
        {"ptt_override_enabled", details.ptt_override_enabled},
        {"ptt_override_owner", details.ptt_override_owner},
        {"ptt_override_admins", details.ptt_override_admins},
        {"ptt_override_users", details.ptt_override_users},
    };
}

QByteArray update_channel_line(const JsonObject& payload, const QString& channel_id)
{
    JsonObject message{{"type", "update_channel"}};
    // The payload is not copied as it stands: channel_update_values supplies the fields that go
    // into the message.
    const JsonObject values = channel_update_values(payload, channel_id.trimmed());
    for (const auto& [key, value] : values.fields()) {
        message.set(key, value);
    }
    return TarvexClient::encode_message(message);
}

// Measures the encoded line in bytes, because escapes, non-ASCII text and base64 make it longer
// than the entered text. A line of exactly MAX_MESSAGE_BYTES still fits. Each call encodes the
// whole message, pictures included.
bool update_channel_fits(const JsonObject& payload, const QString& channel_id)
{
    return update_channel_line(payload, channel_id).size() <= MAX_MESSAGE_BYTES;
}

ChannelPictureFile read_channel_picture_file(const QString& path)
{
    ChannelPictureFile result;
    const QFileInfo info(path);
    // Turns away a large file before any of it is read. A missing path or a folder is not a
    // regular file, so it skips this test and ends as Unreadable when opening fails.
    if (info.isFile() && info.size() > CHANNEL_PICTURE_MAX_BYTES) {
        result.status = ChannelPictureFile::Status::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = ChannelPictureFile::Status::Unreadable;
        return result;
    }
    // One byte over the limit tells a file that grew since it was measured.
    QByteArray bytes = file.read(CHANNEL_PICTURE_MAX_BYTES + 1);
    // A failed read shows only as fewer bytes, so the error is asked for before the bytes are
    // judged; otherwise a broken read could be reported as a bad image.
    if (file.error() != QFileDevice::NoError) {
        result.status = ChannelPictureFile::Status::Unreadable;
        return result;
    }
    if (bytes.size() > CHANNEL_PICTURE_MAX_BYTES) {
        result.status = ChannelPictureFile::Status::TooLarge;
        return result;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name, so the format is found from the content and a wrong suffix
    // makes no difference. A format Qt has no reader for comes back empty and is refused as well.
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "jpeg" && format != "webp") {
        result.status = ChannelPictureFile::Status::NotImage;
        return result;
    }
    // A file can start like an image and still be damaged further on, so it is decoded in full
    // before it is accepted.
    QImage image = reader.read();
    if (image.isNull()) {
        result.status = ChannelPictureFile::Status::NotImage;
        return result;
    }
    // The buffer works directly on bytes, so it is closed before they are moved into the result.
    // The result carries the file's own bytes beside the decoded image, not a fresh encoding of
    // it.
    buffer.close();
    result.status = ChannelPictureFile::Status::Ok;
    result.bytes = std::move(bytes);
    result.image = std::move(image);
    return result;
}

QString channel_picture_problem(ChannelPictureFile::Status status)
{
    switch (status) {
    case ChannelPictureFile::Status::Ok:
        return QString();
    case ChannelPictureFile::Status::Unreadable:
        return QStringLiteral("The selected avatar could not be read.");
    case ChannelPictureFile::Status::TooLarge:
        return QStringLiteral("The selected avatar must be under 2 MB.");
    case ChannelPictureFile::Status::NotImage:
        // Leaves the switch for the text below. Without a default case the compiler can warn when
        // a new status is not handled.
        break;
    }
    return QStringLiteral("Select a valid PNG, JPG, or WebP image.");
}

QString scheduled_link_line(const QVariantMap& link, const QString& separator)
{
    const ScheduledLinkRecord record(link);
    return record.link_name() + separator + record.shown_status();
}

QString staff_line(const QVariantMap& staff)
{
    const ChannelStaffEntry entry(staff);
    return entry.callsign() + kFourSpaces + entry.display_name() + kFourSpaces + entry.role_label();
}

// Follows the layout of staff_line, with a fixed text in the place of the role.
QString invitation_line(const QVariantMap& invitation)
{
    const AdminInvitationRecord record(invitation);
    return record.callsign() + kFourSpaces + record.display_name() + kFourSpaces + QStringLiteral("Invitation pending");
}

QString moderation_log_line(const QVariantMap& entry)
{
    const ModerationLogEntry log(entry);
    QString line = log.created_at() + QStringLiteral("  ") + log.actor_callsign() + QStringLiteral(": ") + log.action();
    const QString target = log.target_callsign().trimmed();
    // The dash is added only with a target, so an entry without one does not end in a loose dash.
    if (!target.isEmpty()) {
        line += kEmDash + target;
    }
    return line;
}

// Returns one flat list of three sections, each a heading followed by its records or by a "None"
// row. The last value of a row is true only where it stands for a record. Two active links, no
// pending request and one policy give 3 headings, 2 links, one "None" and one policy: 7 rows.
QList<ManualLinkRow> manual_link_rows(const QVariantMap& state_record, const QString& channel_id)
{
    const ChannelManagementState state(state_record);
    QList<ManualLinkRow> rows;
    const auto section = [&rows](const QString& heading, const QVariantList& items, const QString& kind,
                                 const auto& line_of) {
        rows.append({heading, {}, false});
        if (items.isEmpty()) {
            rows.append({QStringLiteral("None"), {}, false});
            return;
        }
        for (const QVariant& item : items) {
            QVariantMap record = item.toMap();
            const QString text = line_of(record);
            // Goes into this row's own copy, after the text was made, so the state record is left
            // unchanged.
            record.insert(kManualKind, kind);
            rows.append({text, record, true});
        }
    };
    section(QStringLiteral("ACTIVE LINKS"), state.active_manual_links(), QStringLiteral("active"),
            [&channel_id](const QVariantMap& record) {
                const ManualLinkRecord link(record);
                const QString source = link.source_channel_name();
                const QString target = link.target_channel_name();
                // The peer is the end that is not this channel. A link from A to B reads "Active
                // link to B" in channel A and "Active link to A" in channel B.
                const QString peer = link.source_channel_id() == channel_id ? target : source;
                return source + QStringLiteral(" \u2194 ") + target + QStringLiteral(" \u2014 Active link to ") + peer;
            });
    section(QStringLiteral("PENDING REQUESTS"), state.pending_manual_links(), QStringLiteral("pending"),
            [&channel_id](const QVariantMap& record) {
                const ManualLinkRecord link(record);
                // The source is the side that asked. If it is this channel, the request was sent
                // and the target is named; if not, the source is named and an answer is awaited.
                const bool outgoing = link.source_channel_id() == channel_id;
                return (outgoing ? link.target_channel_name() : link.source_channel_name())
                       + (outgoing ? QStringLiteral(" \u2014 Request sent") : QStringLiteral(" \u2014 Awaiting response"));
            });
    section(QStringLiteral("ALWAYS ALLOWED / BLOCKED"), state.manual_link_policies(), QStringLiteral("policy"),
            [](const QVariantMap& record) {
                const ManualLinkPolicy policy(record);
                QString line = policy.source_channel_id() + kEmDash + policy.shown_policy_type();
                // A policy without an expiry is shown without the "until" part.
                if (!policy.expires_at().isEmpty()) {
                    line += QStringLiteral(" until ") + policy.expires_at();
                }
                return line;
            });
    return rows;
}

// Keeps the order of the list. Entries that are not records are dropped even when the query is
// empty, so the result can be shorter than the input without any filtering.
QVariantList filter_friends(const QVariantList& friends, const QString& query)
{
    const QString needle = query.trimmed().toCaseFolded();
    QVariantList kept;
    for (const QVariant& item : friends) {
        if (!is_record(item)) {
            continue;
        }
        const QVariantMap record = as_record(item);
        const FriendRecord friend_record(record);
        // The fields are joined in this order by single blanks, so a query may run across two of
        // them: "oslo nor" finds a friend with location Oslo and country Norway, while "nor oslo"
        // does not. Both sides are case-folded.
        const QString haystack = QStringList{friend_record.name(), friend_record.display_name(),
                                             friend_record.location(), friend_record.country()}
                                     .join(QLatin1Char(' '))
                                     .toCaseFolded();
        if (needle.isEmpty() || haystack.contains(needle)) {
            kept << record;
        }
    }
    return kept;
}

// A pending invitation can be cancelled but not given the ownership transfer, and an admin can
// have both. With another role, or none, both buttons are disabled and the first still reads
// "Remove Admin".
StaffButtons staff_buttons_for_role(const QString& role)
{
    StaffButtons buttons;
    const bool pending = role == QLatin1String("pending");
    buttons.remove_text = pending ? QStringLiteral("Cancel Invitation") : QStringLiteral("Remove Admin");
    buttons.remove_enabled = pending || role == QLatin1String("admin");
    buttons.transfer_enabled = role == QLatin1String("admin");
    return buttons;
}

}  // namespace tarvex
