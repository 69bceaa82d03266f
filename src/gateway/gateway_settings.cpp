/*
 * Converts gateway settings between stored JSON and GatewaySettings, settles the CAT profile from
 * several sources, and screens typed PTT commands. Reading goes field by field through small typed
 * readers, so one bad value costs only that field its stored setting. A full save builds a new
 * object, while the two merges overwrite chosen keys in a record the caller supplies, normally the
 * one from stored_gateway_record. The CAT profile lives both inside the record and under separate
 * keys per identity, and restore_cat_settings decides which wins. No mutable state is kept between
 * calls; the store and the records belong to the caller.
 */
#include "gateway/gateway_settings.h"

#include "gateway/cat_profiles.h"
#include "gateway/gateway_keys.h"
#include "session/json_writer.h"
#include "session/settings.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tarvex {

QVariantMap default_cat_settings()
{
    return {{QStringLiteral("manufacturer"), QStringLiteral("Icom")},
            {QStringLiteral("model"), QStringLiteral("ID-5100")},
            {QStringLiteral("protocol"), QStringLiteral("CI-V")},
            {QStringLiteral("civ_radio_address"), QStringLiteral("B2")},
            {QStringLiteral("civ_controller_address"), QStringLiteral("E0")}};
}

QVariantMap raw_cat_settings()
{
    // The empty radio address is listed on purpose: restore_cat_settings tests whether the key is
    // present, so the blank is taken as the value and the search does not go on to the older key.
    return {{QStringLiteral("manufacturer"), QStringLiteral("Custom / Other")},
            {QStringLiteral("model"), QStringLiteral("Advanced Raw CAT")},
            {QStringLiteral("protocol"), QStringLiteral("Raw CAT")},
            {QStringLiteral("civ_radio_address"), QString()},
            {QStringLiteral("civ_controller_address"), QStringLiteral("E0")}};
}

namespace {
// Compared exactly, by both the reader and the migration test, so it must keep the spelling found
// in stored records.
const QString OLD_SERIAL_METHOD = QStringLiteral("External Serial Controller");

// The fallback covers a missing key and a value of another type. An empty string is still a string
// and is returned as it is, while a baud stored as the number 19200 reads as the default "9600".
QString text_of(const QJsonObject& record, const char* key, const QString& fallback)
{
    const QJsonValue value = record.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// Only JSON true and false count; 1 or "true" gives the fallback.
bool flag_of(const QJsonObject& record, const char* key, bool fallback)
{
    const QJsonValue value = record.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

std::optional<double> number_of(const QJsonObject& record, const char* key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    if (value.isDouble() && std::isfinite(value.toDouble())) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number)) return number;
    }
    return std::nullopt;
}

int whole_of(const QJsonObject& record, const char* key, int fallback)
{
    const std::optional<double> number = number_of(record, key);
    // Fractions are refused, not rounded: 180.5 gives the fallback. The size limit comes before
    // the cast because converting a double outside int's range is undefined. Negative numbers
    // pass, as no lower bound is applied here.
    if (!number || *number != std::floor(*number) || std::fabs(*number) > 1.0e9) {
        return fallback;
    }
    return static_cast<int>(*number);
}

// A VOX time: a whole number brought to the nearest 100 (halves up), within 0..1000.
int vox_time_of(const QJsonObject& record, const char* key, int fallback)
{
    const std::optional<double> number = number_of(record, key);
    if (!number || std::fabs(*number) > 1.0e9) {
        return fallback;
    }
    const double whole = std::trunc(*number);
    // Adding 0.5 before floor sends halves up: 250 gives floor(3.0) and so 300, while 249 gives
    // floor(2.99) and so 200. The clamp follows the rounding, so 1234 becomes 1200 and then 1000,
    // and -300 becomes 0.
    const int rounded = static_cast<int>(std::floor(whole / 100.0 + 0.5)) * 100;
    return std::clamp(rounded, 0, 1000);
}

int hex_value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// True when every blank- or comma-separated group, with its "0x" / "\x" marks removed, is
// a whole number of hexadecimal byte pairs: the groups the sender turns into bytes.
bool is_hex_bytes(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    // Skipping empty parts lets leading, trailing and doubled separators through. Text made of
    // separators alone leaves no groups and is refused below.
    const QStringList groups = text.split(separators, Qt::SkipEmptyParts);
    if (groups.isEmpty()) {
        return false;
    }
    for (QString group : groups) {
        // The loop variable is a copy, so the caller's text keeps its marks. The marks are removed
        // wherever they stand in the group, not just at its front: "0x010x02" becomes "0102" and
        // passes.
        group.remove(QStringLiteral("0x"), Qt::CaseInsensitive);
        group.remove(QStringLiteral("\\x"), Qt::CaseInsensitive);
        // Stricter than command_bytes, which pads an odd group with a zero: "0x1" is refused here
        // although it would be sent as 01. A group that was nothing but a mark ends up empty and
        // is refused as well.
        if (group.isEmpty() || group.size() % 2 != 0) {
            return false;
        }
        for (const QChar c : group) {
            if (hex_value(c) < 0) return false;
        }
    }
    return true;
}

bool printable(const QString& text)
{
    for (const QChar c : text) {
        // The ordinary space has the category Separator_Space, so it must be let through before
        // the switch. Other blanks, such as the no-break space, and control characters such as tab
        // are refused.
        if (c == QLatin1Char(' ')) continue;
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}
}  // namespace

// The fallbacks passed as s.baud, s.method and so on are the struct's own member initialisers,
// since each field is read before it is overwritten. Changing a default in the header therefore
// changes what incomplete records restore to.
GatewaySettings read_gateway_settings(const QJsonObject& record)
{
    GatewaySettings s;
    s.enabled = flag_of(record, "enabled", false);
    s.port = text_of(record, "port", QString());
    s.baud = text_of(record, "baud", s.baud);
    s.method = text_of(record, "method", s.method);
    if (s.method == OLD_SERIAL_METHOD) {
        s.method = QStringLiteral("Serial Bytes");
    }
    s.cmd_mode = text_of(record, "cmd_mode", s.cmd_mode);
    s.on_cmd = text_of(record, "on_cmd", s.on_cmd);
    s.off_cmd = text_of(record, "off_cmd", s.off_cmd);
    s.invert = flag_of(record, "invert", false);
    s.tot = whole_of(record, "tot", s.tot);
    s.hang = whole_of(record, "hang", s.hang);
    s.name = text_of(record, "name", s.name);
    s.callsign = text_of(record, "callsign", QString());
    s.location = text_of(record, "location", QString());
    s.description = text_of(record, "description", QString());
    s.auto_connect = flag_of(record, "auto_connect", false);
    s.auto_reconnect = flag_of(record, "auto_reconnect", false);
    s.rx_mode = text_of(record, "rx_mode", s.rx_mode);
    // The two levels are taken as stored, without a range or a check of one against the other.
    s.vox_activation_db = number_of(record, "vox_activation_db").value_or(s.vox_activation_db);
    s.vox_release_db = number_of(record, "vox_release_db").value_or(s.vox_release_db);
    s.vox_attack = vox_time_of(record, "vox_attack", s.vox_attack);
    s.vox_release = vox_time_of(record, "vox_release", s.vox_release);
    s.vox_anti_trip = vox_time_of(record, "vox_anti_trip", s.vox_anti_trip);
    s.vox_send_live = flag_of(record, "vox_send_live", false);
    s.cos_port = text_of(record, "cos_port", QString());
    s.cos_active_state = text_of(record, "cos_active_state", s.cos_active_state);
    s.manual_ptt_shortcut = text_of(record, "manual_ptt_shortcut", s.manual_ptt_shortcut);
    // text_of lets a stored empty string through, so a blank shortcut needs its own replacement
    // here.
    if (s.manual_ptt_shortcut.trimmed().isEmpty()) {
        s.manual_ptt_shortcut = QStringLiteral("Space");
    }
    const QJsonValue cat = record.value(QStringLiteral("cat"));
    // Anything but an object leaves the map empty, which restore_cat_settings takes as a record
    // without a CAT profile.
    if (cat.isObject()) {
        s.cat = cat.toObject().toVariantMap();
    }
    return s;
}

bool gateway_method_needs_migration(const QJsonObject& record)
{
    // Looks at the raw record because read_gateway_settings has already replaced the name in its
    // result. A missing or non-string method gives an empty string and so false.
    return record.value(QStringLiteral("method")).toString() == OLD_SERIAL_METHOD;
}

QByteArray gateway_settings_json(const GatewaySettings& s)
{
    JsonObject cat;
    // Walking CAT_FIELDS fixes the set and order of the keys: extra entries in s.cat are dropped,
    // and absent ones are written as empty strings.
    for (const QString& field : CAT_FIELDS()) {
        cat.set(field, s.cat.value(field).toString());
    }
    // QJsonObject would sort its keys by name, so the ordered JsonObject is used. A new setting
    // has to be added here, in read_gateway_settings and, if the page edits it, in
    // merge_page_fields.
    const JsonObject record{
        {QStringLiteral("enabled"), s.enabled},
        {QStringLiteral("port"), s.port},
        {QStringLiteral("baud"), s.baud},
        {QStringLiteral("method"), s.method},
        {QStringLiteral("cmd_mode"), s.cmd_mode},
        {QStringLiteral("on_cmd"), s.on_cmd},
        {QStringLiteral("off_cmd"), s.off_cmd},
        {QStringLiteral("invert"), s.invert},
        {QStringLiteral("tot"), s.tot},
        {QStringLiteral("hang"), s.hang},
        {QStringLiteral("name"), s.name},
        {QStringLiteral("callsign"), s.callsign},
        {QStringLiteral("location"), s.location},
        {QStringLiteral("description"), s.description},
        {QStringLiteral("auto_connect"), s.auto_connect},
        {QStringLiteral("auto_reconnect"), s.auto_reconnect},
        {QStringLiteral("rx_mode"), s.rx_mode},
        {QStringLiteral("vox_activation_db"), s.vox_activation_db},
        {QStringLiteral("vox_release_db"), s.vox_release_db},
        {QStringLiteral("vox_attack"), s.vox_attack},
        {QStringLiteral("vox_release"), s.vox_release},
        {QStringLiteral("vox_anti_trip"), s.vox_anti_trip},
        {QStringLiteral("vox_send_live"), s.vox_send_live},
        {QStringLiteral("cos_port"), s.cos_port},
        {QStringLiteral("cos_active_state"), s.cos_active_state},
        {QStringLiteral("manual_ptt_shortcut"), s.manual_ptt_shortcut},
        {QStringLiteral("cat"), cat},
    };
    return record.to_json();
}

QJsonObject stored_gateway_record(const QSettings& store, const QString& identity_key)
{
    // The presence of the key decides, not its content: once an identity has a record, the shared
    // one is no longer consulted, even if the identity's own holds few fields.
    if (store.contains(identity_key)) {
        return read_json_object_setting(store, identity_key);
    }
    return read_json_object_setting(store, keys::GATEWAY_LEGACY_RECORD);
}

// Works in place: insert replaces a value under an existing key, and keys not named here survive,
// including those GatewaySettings does not know.
void merge_page_fields(QJsonObject& r, const GatewaySettings& s)
{
    r.insert(QStringLiteral("port"), s.port);
    r.insert(QStringLiteral("baud"), s.baud);
    r.insert(QStringLiteral("method"), s.method);
    r.insert(QStringLiteral("cmd_mode"), s.cmd_mode);
    r.insert(QStringLiteral("on_cmd"), s.on_cmd);
    r.insert(QStringLiteral("off_cmd"), s.off_cmd);
    r.insert(QStringLiteral("invert"), s.invert);
    r.insert(QStringLiteral("tot"), s.tot);
    r.insert(QStringLiteral("hang"), s.hang);
    r.insert(QStringLiteral("name"), s.name);
    r.insert(QStringLiteral("callsign"), s.callsign);
    r.insert(QStringLiteral("location"), s.location);
    r.insert(QStringLiteral("description"), s.description);
    r.insert(QStringLiteral("auto_connect"), s.auto_connect);
    r.insert(QStringLiteral("auto_reconnect"), s.auto_reconnect);
    r.insert(QStringLiteral("cos_port"), s.cos_port);
    r.insert(QStringLiteral("cos_active_state"), s.cos_active_state);
    r.insert(QStringLiteral("rx_mode"), s.rx_mode);
    r.insert(QStringLiteral("vox_activation_db"), s.vox_activation_db);
    r.insert(QStringLiteral("vox_release_db"), s.vox_release_db);
    r.insert(QStringLiteral("vox_attack"), s.vox_attack);
    r.insert(QStringLiteral("vox_release"), s.vox_release);
    r.insert(QStringLiteral("vox_anti_trip"), s.vox_anti_trip);
    r.insert(QStringLiteral("vox_send_live"), s.vox_send_live);
}

void merge_serial_state(QJsonObject& r, bool enabled, const QString& port, const QString& baud)
{
    // All three flags move together because armed() is true if just one is set. Clearing only
    // "enabled" would leave a record with "auto_connect" still armed.
    r.insert(QStringLiteral("enabled"), enabled);
    r.insert(QStringLiteral("auto_connect"), enabled);
    r.insert(QStringLiteral("auto_reconnect"), enabled);
    r.insert(QStringLiteral("port"), port);
    r.insert(QStringLiteral("baud"), baud);
}

QVariantMap restore_cat_settings(const QSettings& store, const QString& identity, const QString& method,
                                 const QVariantMap& record_cat, const QVariantMap& fallback)
{
    QVariantMap cat = record_cat;
    // The manufacturer key alone stands for a stored profile. Filling cat before the loop puts the
    // raw values ahead of the older keys and the fallback, yet behind any key the identity has for
    // a single field.
    if (method == QLatin1String("CAT Command") && !store.contains(gateway_cat_key(identity, QStringLiteral("manufacturer")))
        && cat.isEmpty()) {
        cat = raw_cat_settings();
    }
    // Paired with CAT_FIELDS by index, so both lists must keep the same order and length.
    const QStringList legacy = {keys::GATEWAY_LEGACY_CAT_MANUFACTURER, keys::GATEWAY_LEGACY_CAT_MODEL,
                                keys::GATEWAY_LEGACY_CAT_PROTOCOL, keys::GATEWAY_LEGACY_CIV_RADIO_ADDRESS,
                                keys::GATEWAY_LEGACY_CIV_CONTROLLER_ADDRESS};
    QVariantMap result;
    for (int i = 0; i < CAT_FIELDS().size(); ++i) {
        const QString& field = CAT_FIELDS().at(i);
        const QString own = gateway_cat_key(identity, field);
        QString value;
        // Each step asks whether a key exists, so a stored empty string wins over a filled value
        // from a later source.
        if (store.contains(own)) {
            value = store.value(own).toString();
        } else if (cat.contains(field)) {
            value = cat.value(field).toString();
        } else if (store.contains(legacy.at(i))) {
            value = store.value(legacy.at(i)).toString();
        } else {
            value = fallback.value(field).toString();
        }
        result.insert(field, value);
    }
    // The model must be listed under its own manufacturer, and both names must match exactly,
    // including case. A pair mixed from different sources in the loop above can fail this even
    // when each name is listed.
    bool known = false;
    for (const CatRadioManufacturer& maker : CAT_RADIO_PROFILES()) {
        if (maker.manufacturer != result.value(QStringLiteral("manufacturer")).toString()) continue;
        for (const CatRadioModel& model : maker.models) {
            known = known || model.model == result.value(QStringLiteral("model")).toString();
        }
    }
    if (!known) {
        const QVariantMap raw = raw_cat_settings();
        // The two address fields are left out, so a radio address of "B2" survives although the
        // raw profile's own is blank.
        for (const char* field : {"manufacturer", "model", "protocol"}) {
            result.insert(QLatin1String(field), raw.value(QLatin1String(field)));
        }
    }
    return result;
}

void write_cat_settings(QSettings& store, const QString& identity, const QVariantMap& cat)
{
    for (const QString& field : CAT_FIELDS()) {
        // Absent fields are stored as empty strings. Every field then has a key for this identity,
        // so later restores take all five from here and ignore the record, the older keys and the
        // fallback.
        store.setValue(gateway_cat_key(identity, field), cat.value(field).toString());
    }
    // QSettings otherwise writes at a time of its own choosing; this asks for it now.
    store.sync();
}

std::optional<CommandRefusal> check_gateway_command(const QString& label, const QString& raw_text,
                                                    const QString& format)
{
    // Only a trimmed copy is checked and it is not handed back, so the caller still holds the text
    // as typed.
    const QString text = raw_text.trimmed();
    if (text.isEmpty()) {
        return CommandRefusal{QStringLiteral("Tarvex"), QStringLiteral("Enter a %1.").arg(label)};
    }
    const bool hex_bytes = is_hex_bytes(text);
    // As in command_bytes, any format other than "ASCII" counts as HEX.
    const bool ascii = format.compare(QLatin1String("ASCII"), Qt::CaseInsensitive) == 0;
    if (!ascii && !hex_bytes) {
        return CommandRefusal{
            QStringLiteral("Invalid HEX command"),
            QStringLiteral("%1 must contain complete hexadecimal byte pairs.\n\nUse values such as \u201C01\u201D, "
                           "\u201CA0\u201D, or \u201CAA FF\u201D. To send words such as \u201CON\u201D, select "
                           "ASCII \u2014 Text commands.")
                .arg(label)};
    }
    // Catches a command typed under the wrong format. Words spelled only with hex digits in pairs,
    // such as "FADE", are refused too, while "ON" passes because O is no hex digit.
    if (ascii && hex_bytes) {
        return CommandRefusal{
            QStringLiteral("ASCII command looks like HEX"),
            QStringLiteral("%1 looks like a raw HEX value.\n\nFor ASCII, use readable text such as \u201CON\u201D, "
                           "\u201COFF\u201D, \u201CPTT1\u201D, or \u201CPTT0\u201D. To send raw bytes such as "
                           "\u201C01\u201D, select HEX \u2014 Raw byte commands.")
                .arg(label)};
    }
    if (ascii && !printable(text)) {
        return CommandRefusal{QStringLiteral("Invalid ASCII command"),
                              QStringLiteral("%1 must contain printable text characters.").arg(label)};
    }
    return std::nullopt;
}

QString cat_profile_label(const QVariantMap& cat)
{
    // The defaults apply to missing keys only, so an empty map gives "Icom ID-5100" but a stored
    // empty name stays empty.
    const QString manufacturer = cat.value(QStringLiteral("manufacturer"), QStringLiteral("Icom")).toString();
    const QString model = cat.value(QStringLiteral("model"), QStringLiteral("ID-5100")).toString();
    if (manufacturer == QLatin1String("Custom / Other") && model == QLatin1String("Advanced Raw CAT")) {
        return QStringLiteral("Custom Raw CAT");
    }
    return manufacturer + QLatin1Char(' ') + model;
}

}  // namespace tarvex
