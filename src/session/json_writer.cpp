/*
 * Builds JSON values and writes them as compact ASCII text. A JsonValue holds one kind of data,
 * and its write_to either writes it directly or hands over to the write_to of its array or object,
 * which calls back for each item; all of them append to one shared buffer. from_qjson converts
 * Qt's own JSON tree into this form, recursing in the same way.
 */
#include "session/json_writer.h"

#include <QLocale>
#include <cmath>

namespace tarvex {

// Takes a snapshot: the object is copied into shared, constant storage, so later changes to the
// caller's object do not reach this value.
JsonValue::JsonValue(const JsonObject& object)
    : kind_(Kind::Object), object_(std::make_shared<const JsonObject>(object))
{
}

JsonValue::JsonValue(const JsonArray& array)
    : kind_(Kind::Array), array_(std::make_shared<const JsonArray>(array))
{
}

// Recurses through arrays and objects, copying each level. Null and Undefined both become a null
// value.
JsonValue JsonValue::from_qjson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return JsonValue(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Qt reports JSON numbers as doubles. Whole ones below 2^53 in magnitude, where a double
        // still holds every integer exactly, become integers, so 5.0 is written as 5; fractions
        // and larger numbers stay doubles.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
            return JsonValue(static_cast<qint64>(d));
        }
        return JsonValue(d);
    }
    case QJsonValue::String:
        return JsonValue(value.toString());
    case QJsonValue::Array: {
        JsonArray array;
        for (const QJsonValue& item : value.toArray()) {
            array.append(from_qjson(item));
        }
        return JsonValue(array);
    }
    case QJsonValue::Object: {
        JsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            object.set(it.key(), from_qjson(it.value()));
        }
        return JsonValue(object);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return JsonValue();
}


namespace {
const char kHex[] = "0123456789abcdef";

void write_number(QByteArray& out, double d)
{
    if (!std::isfinite(d)) {
        // JSON has no NaN or infinity.
        out.append("null");
        return;
    }
    // Plain notation in the everyday range (timestamps, levels), exponent outside it.
    const double magnitude = std::fabs(d);
    // Zero is named separately because it lies below the lower bound. 1700000000.25 is written out
    // in full, while 1e20 becomes "1e+20".
    const char format = (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) ? 'f' : 'g';
    // The shortest digits that read back as the same double, so 0.1 is not padded with rounding
    // noise.
    out.append(QByteArray::number(d, format, QLocale::FloatingPointShortest));
}
}  // namespace

// Appends the text with its quotes. Keys and string values both go through here, so they are
// escaped alike and the output is pure ASCII.
void write_json_string(QByteArray& out, QStringView text)
{
    out.append('"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // `continue` moves on to the next character of the loop; only characters without a short
        // escape leave the switch.
        switch (c) {
        case u'"': out.append("\\\""); continue;
        case u'\\': out.append("\\\\"); continue;
        case u'\n': out.append("\\n"); continue;
        case u'\r': out.append("\\r"); continue;
        case u'\t': out.append("\\t"); continue;
        case u'\b': out.append("\\b"); continue;
        case u'\f': out.append("\\f"); continue;
        default: break;
        }
        if (c >= 0x20 && c < 0x7f) {
            out.append(static_cast<char>(c));
        } else {
            // UTF-16 code units, so characters outside the BMP come out as surrogate pairs.
            const char esc[6] = {'\\', 'u', kHex[(c >> 12) & 0xf], kHex[(c >> 8) & 0xf],
                                 kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
            out.append(esc, 6);
        }
    }
    out.append('"');
}

void JsonValue::write_to(QByteArray& out) const
{
    switch (kind_) {
    case Kind::Null: out.append("null"); break;
    case Kind::Bool: out.append(bool_ ? "true" : "false"); break;
    case Kind::Integer: out.append(QByteArray::number(int_)); break;
    case Kind::Double: write_number(out, double_); break;
    case Kind::String: write_json_string(out, string_); break;
    case Kind::Array: array_->write_to(out); break;
    case Kind::Object: object_->write_to(out); break;
    }
}

void JsonArray::write_to(QByteArray& out) const
{
    out.append('[');
    bool first = true;
    for (const auto& item : items_) {
        if (!first) {
            out.append(',');
        }
        first = false;
        item.write_to(out);
    }
    out.append(']');
}

// Fields are written in stored order, which is the order in which their keys were first set.
void JsonObject::write_to(QByteArray& out) const
{
    out.append('{');
    bool first = true;
    for (const auto& [key, item] : fields_) {
        if (!first) {
            out.append(',');
        }
        first = false;
        write_json_string(out, key);
        out.append(':');
        item.write_to(out);
    }
    out.append('}');
}

JsonObject::JsonObject(std::initializer_list<std::pair<QString, JsonValue>> fields)
{
    for (const auto& [key, value] : fields) {
        set(key, value);
    }
}

// Keeps keys unique. Setting a, b and then a again replaces the first value in place, so the order
// stays a, b. The search is linear, which suits small objects, and the returned reference allows
// chained calls.
JsonObject& JsonObject::set(const QString& key, const JsonValue& value)
{
    for (auto& field : fields_) {
        if (field.first == key) {
            field.second = value;
            return *this;
        }
    }
    fields_.emplace_back(key, value);
    return *this;
}

bool JsonObject::contains(const QString& key) const
{
    for (const auto& field : fields_) {
        if (field.first == key) {
            return true;
        }
    }
    return false;
}

QByteArray JsonObject::to_json() const
{
    QByteArray out;
    // Only a starting capacity; the buffer grows as needed.
    out.reserve(128);
    write_to(out);
    return out;
}

// The same for a value of any kind, so an array or a bare string can be the top level too.
QByteArray to_json(const JsonValue& value)
{
    QByteArray out;
    out.reserve(128);
    value.write_to(out);
    return out;
}

}  // namespace tarvex
