/*
 * Turns loosely typed station data (callsigns, roles, transmission types) into normal forms and
 * display text. Two tables built on first use feed the lookups, and the station table takes over
 * the transmission table's entries, so a change there shows in both. Roles and transmission types
 * go through loose_text before they are matched, and unrecognised ones end in a default rather
 * than an error. Names for display are split into base and role letter, or escaped when they hold
 * characters outside the callsign alphabet.
 */
#include "session/identity.h"

#include "session/constants.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace tarvex {

namespace {
const QString kAndroidLauncherVariable = QStringLiteral("ANDROID_ARGUMENT");
}

const std::vector<TransmissionType>& TRANSMISSION_TYPES()
{
    static const std::vector<TransmissionType> types = {
        {"base", "Base Station", "home", "#2878c8", "/BASE", "/BASE - Fixed base station"},
        {"mobile", "Mobile", "car", "#dc2626", "/M", "/M - Mobile"},
        {"cell", "Phone", "phone", "#6d5bd0", "", "Phone"},
        {"maritime", "Maritime Mobile", "ship", "#1677b8", "/MM", "/MM - Maritime mobile"},
        {"aeronautical", "Aeronautical Mobile", "plane", "#4386bd", "/AM", "/AM - Aeronautical mobile"},
        {"satellite", "Satellite", "satellite", "#526d82", "/SAT", "/SAT - Satellite"},
        {"repeater", "Repeater", "repeater", "#cf3f3f", "/RPT", "/RPT - Repeater"},
        {"gateway", "Link", "globe", "#2389c9", "/Link", "/Link - Link"},
        {"internet", "PC", "pc", "#315b86", "/PC", "/PC - Tarvex desktop client"},
    };
    return types;
}

// Matches the key exactly, case included, and returns null for an unknown one. The pointer leads
// into the static table and stays valid.
const TransmissionType* find_transmission_type(const QString& key)
{
    for (const auto& t : TRANSMISSION_TYPES()) {
        if (t.key == key) {
            return &t;
        }
    }
    return nullptr;
}

namespace {
std::vector<StationType> build_station_types()
{
    std::vector<StationType> types = {
        {"base", QString::fromUtf8("\U0001F3E0"), "", "", "Base station"},
        {"mobile", QString::fromUtf8("\U0001F697"), "", "", "Mobile station"},
        {"portable", QString::fromUtf8("\U0001F4FB"), "", "", "Portable station"},
        {"cell", QString::fromUtf8("\U0001F4F1"), "", "", "Phone"},
        {"computer", QString::fromUtf8("\U0001F4BB"), "", "", "Computer"},
        {"repeater", QString::fromUtf8("\U0001F4E1"), "", "", "Repeater"},
        {"aeronautical", QString::fromUtf8("\u2708\uFE0F"), "", "", "Aeronautical mobile"},
        {"satellite", QString::fromUtf8("\U0001F6F0\uFE0F"), "", "", "Satellite"},
        {"gateway", QString::fromUtf8("\U0001F310"), "", "", "Gateway"},
        {"internet", QString::fromUtf8("\U0001F4BB"), "", "", "Internet"},
        {"link", QString::fromUtf8("\U0001F517"), "", "", "Link"},
        {"maritime", QString::fromUtf8("\U0001F6A2"), "", "", "Maritime mobile"},
        {"bike", QString::fromUtf8("\U0001F6B2"), "", "", "Bicycle mobile"},
        {"hike", QString::fromUtf8("\U0001F97E"), "", "", "Hiking portable"},
        {"bot", QString::fromUtf8("\U0001F916"), "", "", "Bot"},
        {"ai", QString::fromUtf8("\U0001F9E0"), "", "", "AI station"},
    };
    // Transmission types replace their entries in place, keeping the table order.
    for (const auto& t : TRANSMISSION_TYPES()) {
        for (auto& entry : types) {
            if (entry.key == t.key) {
                // The emoji is emptied because these entries carry a line icon kind instead. Keys
                // without a transmission type, such as "portable" or "bike", keep their emoji.
                entry = {t.key, QString(), t.icon_kind, t.suffix, t.tooltip};
            }
        }
    }
    return types;
}
}  // namespace

const std::vector<StationType>& STATION_TYPES()
{
    static const std::vector<StationType> types = build_station_types();
    return types;
}

// One pass serves both the match and the fallback. The "computer" entry must stay in the table,
// since the final dereference relies on having met it.
const StationType& station_type_entry(const QString& key)
{
    const StationType* computer = nullptr;
    for (const auto& entry : STATION_TYPES()) {
        if (entry.key == key) {
            return entry;
        }
        if (entry.key == QLatin1String("computer")) {
            computer = &entry;
        }
    }
    return *computer;
}

// True gives "True", and any other value that is not absent, null, false or zero gives its
// QVariant text, so 5 becomes "5". A text "0" is not a number here and stays "0".
QString loose_text(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        // Compared as a double so that one test covers the integer and floating types listed
        // above.
        if (value.toDouble() == 0.0) {
            return QString();
        }
        break;
    default:
        break;
    }
    return value.toString();
}

// Trims and upper-cases before looking for the suffix, so " ab1cd-l " gives {"AB1CD", "L"}. Only a
// final "-L" or "-R" is split off; "AB1CD-X" stays whole with an empty letter.
std::pair<QString, QString> station_identity_parts(const QVariant& callsign)
{
    const QString text = (callsign.isValid() && !callsign.isNull() ? callsign.toString() : QString())
                             .trimmed()
                             .toUpper();
    if (text.endsWith(QLatin1String("-L"))) {
        return {text.left(text.size() - 2), QStringLiteral("L")};
    }
    if (text.endsWith(QLatin1String("-R"))) {
        return {text.left(text.size() - 2), QStringLiteral("R")};
    }
    return {text, QString()};
}

// Sets the role letter apart with a blank: "ab1cd-r" reads "AB1CD -R".
QString station_identity_text(const QVariant& callsign)
{
    const auto [base, letter] = station_identity_parts(callsign);
    if (letter.isEmpty()) {
        return base;
    }
    return base + QStringLiteral(" -") + letter;
}

QString station_identity_html(const QVariant& callsign)
{
    const auto [base, letter] = station_identity_parts(callsign);
    QString escaped = base.toHtmlEscaped();
    // toHtmlEscaped leaves the apostrophe alone. This has to come after it, or the ampersand of
    // the entity would itself be escaped.
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#x27;"));
    QString html = QStringLiteral("<b>") + escaped + QStringLiteral("</b>");
    if (!letter.isEmpty()) {
        // The letter goes in unescaped, as station_identity_parts returns nothing but "L", "R" or
        // empty.
        html += QStringLiteral(
                    "&nbsp;<span style=\"background:#2563eb;color:#ffffff;font-weight:700;"
                    "padding:2px 6px;border-radius:5px\">-")
            + letter + QStringLiteral("</span>");
    }
    return html;
}

bool validate_station_name(const QString& station_name)
{
    // Anchored on the whole text: QRegularExpression's "$" would also match before
    // a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_/-]{3,16}")));
    return pattern.match(station_name).hasMatch();
}

namespace {
constexpr qsizetype kMarkedNameCharacters = 32;

// The bracket is excluded because it opens an escape: a name that literally holds "[U+0020]" comes
// out as "[U+005B]U+0020]" and cannot be mistaken for an escaped blank.
bool shown_as_written(char32_t c)
{
    return c > 0x20 && c < 0x7f && c != U'[';
}
}  // namespace

// Compares code units with ASCII ranges instead of using QChar::isLetter, which would accept
// letters of other scripts.
bool fits_callsign_alphabet(const QString& name)
{
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool fits = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                          || u == u'_' || u == u'/' || u == u'-';
        if (!fits) {
            return false;
        }
    }
    return true;
}

// Counts code points, not UTF-16 units or output length: a surrogate pair is one of the 32
// characters, and an escaped one may add eight or more characters to the result. "AB 1" becomes
// the mark followed by "AB[U+0020]1".
QString marked_station_name(const QString& name)
{
    QString out = NOT_A_CALLSIGN_MARK;
    qsizetype characters = 0;
    qsizetype i = 0;
    for (; i < name.size() && characters < kMarkedNameCharacters; ++characters) {
        char32_t c = name.at(i).unicode();
        // A lone surrogate is written out as itself.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        ++i;
        if (shown_as_written(c)) {
            out += QChar(c);
        } else {
            // At least four hex digits, zero-padded; code points beyond the BMP take more, as in
            // "[U+1F600]".
            out += QStringLiteral("[U+%1]").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        }
    }
    // Input is left over only when the character limit ended the loop.
    if (i < name.size()) {
        out += QChar(0x2026);
    }
    return out;
}

QString shown_station_name(const QString& name)
{
    // An empty name reads as no station at all, never as another one.
    return name.isEmpty() || fits_callsign_alphabet(name) ? name : marked_station_name(name);
}

// Only a name that fits is split into base and role letter. The others skip the trimming and
// upper-casing of station_identity_text, which would hide a trailing blank that the marked form
// has to show.
QString shown_station_identity_text(const QString& name)
{
    if (name.isEmpty() || fits_callsign_alphabet(name)) {
        return station_identity_text(name);
    }
    return marked_station_name(name);
}

// Ignores case and surrounding blanks, so " Owner " gives "owner". Any other value, absent ones
// included, counts as a plain member, so unknown roles never gain rights here.
QString normalize_channel_role(const QVariant& value)
{
    const QString role = loose_text(value).trimmed().toCaseFolded();
    if (role == CHANNEL_ROLE_OWNER || role == CHANNEL_ROLE_ADMIN) {
        return role;
    }
    return CHANNEL_ROLE_MEMBER;
}

QLocale::Territory _qlocale_any_region()
{
    return QLocale::AnyTerritory;
}

QString _qlocale_region_name(const QLocale& locale)
{
    return QLocale::territoryToString(locale.territory());
}

// "cell" when the system reports itself as iOS or Android or when either environment variable is
// non-empty, else "internet". A variable that is set but empty does not count.
QString device_default_transmission_type(const QProcessEnvironment& env)
{
    const QString platform = QSysInfo::productType().toCaseFolded();
    if (platform == QLatin1String("ios") || platform == QLatin1String("android")
        || !env.value(QStringLiteral("TARVEX_MOBILE_PLATFORM")).isEmpty()
        || !env.value(kAndroidLauncherVariable).isEmpty()) {
        return QStringLiteral("cell");
    }
    return QStringLiteral("internet");
}

QString device_default_transmission_type()
{
    // Settled on the first call; later changes to the environment have no effect on it.
    static const QString type = device_default_transmission_type(QProcessEnvironment::systemEnvironment());
    return type;
}

namespace {
// The known type a value names (aliases resolved), or empty.
QString known_transmission_type(const QVariant& value)
{
    static const std::vector<std::pair<QString, QString>> aliases = {
        {"internet_only", "internet"}, {"pc", "internet"},          {"computer", "internet"},
        {"link", "gateway"},           {"mobile_phone", "cell"},    {"maritime_mobile", "maritime"},
        {"aeronautical_mobile", "aeronautical"}, {"base_station", "base"},
    };
    // The aliases are written in lower case with underscores, so the value is brought to that form
    // first: "Mobile-Phone" becomes "mobile_phone" and then "cell". Blanks inside the text are not
    // converted.
    QString text = loose_text(value).trimmed().toCaseFolded();
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    for (const auto& [alias, type] : aliases) {
        if (text == alias) {
            // An alias is resolved once and not looked up again, so each target must itself be a
            // key of the transmission table or the check below rejects it.
            text = type;
            break;
        }
    }
    if (find_transmission_type(text)) {
        return text;
    }
    return {};
}
}  // namespace

// Uses the given environment for the fallback, and consults it only when the value names no known
// type.
QString transmission_type_value(const QVariant& value, const QProcessEnvironment& env)
{
    const QString known = known_transmission_type(value);
    return known.isEmpty() ? device_default_transmission_type(env) : known;
}

QString transmission_type_value(const QVariant& value)
{
    const QString known = known_transmission_type(value);
    return known.isEmpty() ? device_default_transmission_type() : known;
}

}  // namespace tarvex
