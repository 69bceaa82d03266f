/*
 * Turns loosely typed values, plain QVariant or wrapped JSON, into text, numbers, flags, lists and
 * records. The field converters first unwrap a value with plain_value and then branch on its type
 * id, so support for another wrapper belongs in that one place. The readers that take a record and
 * a key use the fallback for an absent key and pass a present value to the matching converter. A
 * failed number conversion comes back as nullopt, which leaves the caller to decide how serious it
 * is.
 */
#include "session/record_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace tarvex {

namespace {

// Covers both forms of "nothing": an invalid QVariant and the nullptr that a JSON null becomes. A
// null QString is not among them; it still counts as text.
bool is_null_value(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool is_integer_type(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool is_floating_type(int type)
{
    return type == QMetaType::Double || type == QMetaType::Float;
}

// 2^63 as a double: the first value past the range of qint64.
constexpr double kInt64Limit = 9223372036854775808.0;

// Cuts toward zero before the range check, so 2.9 gives 2 and -2.9 gives -2. NaN and the
// infinities are refused first, since casting them or an out-of-range double to qint64 is
// undefined.
std::optional<qint64> whole_from_double(double d)
{
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    const double cut = std::trunc(d);
    // The bounds are uneven on purpose: -2^63 fits in qint64 and passes, while +2^63 is one past
    // the maximum and must fail.
    if (cut >= kInt64Limit || cut < -kInt64Limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(cut);
}

std::optional<qint64> whole_from_integer_variant(const QVariant& value)
{
    // Only unsigned 64-bit values can exceed qint64, so they are compared while still unsigned;
    // 9223372036854775808 gives nullopt instead of wrapping to a negative number. ULong is
    // included because it is 64 bits wide on some platforms.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(u);
    }
    return value.toLongLong();
}

QString number_text(double d)
{
    // Below 2^53 a whole double converts to qint64 exactly, so 5.0 reads "5". Fractions and larger
    // values take the shortest text that parses back to the same double.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        return QString::number(static_cast<qint64>(d));
    }
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

QVariant plain_value(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QJsonValue:
        return value.toJsonValue().toVariant();
    case QMetaType::QJsonObject:
        return value.toJsonObject().toVariantMap();
    case QMetaType::QJsonArray:
        return value.toJsonArray().toVariantList();
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = value.toJsonDocument();
        if (doc.isObject()) {
            return doc.object().toVariantMap();
        }
        if (doc.isArray()) {
            return doc.array().toVariantList();
        }
        // A document holding neither an object nor an array becomes an invalid QVariant, which the
        // converters treat like null.
        return QVariant();
    }
    // Only the outer hash becomes a map here. A hash nested inside it stays one until it is itself
    // passed through plain_value.
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) {
            map.insert(it.key(), it.value());
        }
        return map;
    }
    default:
        return value;
    }
}

bool is_record(const QVariant& value)
{
    return plain_value(value).typeId() == QMetaType::QVariantMap;
}

bool is_list(const QVariant& value)
{
    const int type = plain_value(value).typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

QVariantMap as_record(const QVariant& value)
{
    const QVariant plain = plain_value(value);
    return plain.typeId() == QMetaType::QVariantMap ? plain.toMap() : QVariantMap();
}

QVariantList as_list(const QVariant& value)
{
    const QVariant plain = plain_value(value);
    if (plain.typeId() == QMetaType::QVariantList || plain.typeId() == QMetaType::QStringList) {
        return plain.toList();
    }
    return QVariantList();
}

QVariantList record_items(const QVariant& value)
{
    QVariantList out;
    // Items that are not records are skipped, so positions can shift: a record, the number 3 and
    // another record give two items.
    for (const QVariant& item : as_list(value)) {
        if (is_record(item)) {
            out.append(as_record(item));
        }
    }
    return out;
}

QString field_text(const QVariant& raw)
{
    const QVariant value = plain_value(raw);
    if (is_null_value(value)) {
        return QString();
    }
    const int type = value.typeId();
    if (type == QMetaType::QString) {
        return value.toString();
    }
    if (type == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (is_integer_type(type)) {
        return value.toString();
    }
    if (is_floating_type(type)) {
        return number_text(value.toDouble());
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList || type == QMetaType::QVariantMap) {
        // QJsonDocument takes only an array or an object at its root, hence the choice between the
        // two. A list of 1 and 2 becomes "[1,2]".
        const QJsonValue json = QJsonValue::fromVariant(value);
        const QJsonDocument doc = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    return value.toString();
}

std::optional<qint64> field_whole_number(const QVariant& raw)
{
    const QVariant value = plain_value(raw);
    const int type = value.typeId();
    if (type == QMetaType::Bool) {
        return value.toBool() ? 1 : 0;
    }
    if (is_integer_type(type)) {
        return whole_from_integer_variant(value);
    }
    if (is_floating_type(type)) {
        return whole_from_double(value.toDouble());
    }
    if (type == QMetaType::QString) {
        // Stricter than the number branch above: the double 12.0 gives 12, but the texts "12.0"
        // and "1e3" are refused. The pattern is static so that it is compiled once.
        static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString().trimmed();
        if (!pattern.match(text).hasMatch()) {
            return std::nullopt;
        }
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        // Digits alone do not guarantee a fit: "9223372036854775808" matches the pattern but
        // overflows, and so fails here.
        if (!ok) {
            return std::nullopt;
        }
        return parsed;
    }
    return std::nullopt;
}

std::optional<double> field_number(const QVariant& raw)
{
    const QVariant value = plain_value(raw);
    const int type = value.typeId();
    if (type == QMetaType::Bool) {
        return value.toBool() ? 1.0 : 0.0;
    }
    if (is_integer_type(type) || is_floating_type(type)) {
        const double d = value.toDouble();
        if (!std::isfinite(d)) {
            return std::nullopt;
        }
        return d;
    }
    if (type == QMetaType::QString) {
        static const QRegularExpression pattern(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        const QString text = value.toString().trimmed();
        if (!pattern.match(text).hasMatch()) {
            return std::nullopt;
        }
        bool ok = false;
        const double parsed = text.toDouble(&ok);
        // A well-formed text can still be too large for a double, as "1e999" is; it fails rather
        // than becoming infinity.
        if (!ok || !std::isfinite(parsed)) {
            return std::nullopt;
        }
        return parsed;
    }
    return std::nullopt;
}

bool field_flag(const QVariant& raw)
{
    const QVariant value = plain_value(raw);
    if (is_null_value(value)) {
        return false;
    }
    const int type = value.typeId();
    if (type == QMetaType::Bool) {
        return value.toBool();
    }
    // No cutting takes place here, so 0.4 is true although field_whole_number would make it 0.
    if (is_integer_type(type) || is_floating_type(type)) {
        return value.toDouble() != 0.0;
    }
    switch (type) {
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    case QMetaType::QByteArray:
        return !value.toByteArray().isEmpty();
    default:
        return true;
    }
}

// `i` counts UTF-16 units while `count` counts code points. With limit 2, a text of "a", one
// surrogate pair and "b" stops at i = 3 and keeps "a" and the whole pair. An unpaired surrogate
// counts as one character.
QString first_characters(const QString& text, int limit)
{
    if (limit <= 0) {
        return QString();
    }
    int count = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && count < limit) {
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            i += 2;
        } else {
            i += 1;
        }
        ++count;
    }
    return text.left(i);
}

QString title_case(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool after_letter = false;
    for (const QChar c : text) {
        // Any non-letter starts a new word, digits and apostrophes included: "o'neil 2nd" becomes
        // "O'Neil 2Nd".
        if (c.isLetter()) {
            out.append(after_letter ? c.toLower() : c.toUpper());
            after_letter = true;
        } else {
            out.append(c);
            after_letter = false;
        }
    }
    return out;
}

QString text_field(const QVariantMap& record, const QString& key, const QString& fallback)
{
    // constFind tells an absent key from a present null: the first gives the fallback, the second
    // empty text.
    const auto it = record.constFind(key);
    if (it == record.constEnd()) {
        return fallback;
    }
    return field_text(it.value());
}

bool flag_field(const QVariantMap& record, const QString& key, bool fallback)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd()) {
        return fallback;
    }
    return field_flag(it.value());
}

std::optional<qint64> whole_number_field(const QVariantMap& record, const QString& key, qint64 fallback)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd()) {
        return fallback;
    }
    return field_whole_number(it.value());
}

qint64 lenient_whole_number_field(const QVariantMap& record, const QString& key, qint64 fallback)
{
    // Absent and unconvertible end up the same here: with fallback 5, both a missing key and the
    // text "abc" give 5.
    return whole_number_field(record, key, fallback).value_or(fallback);
}

QStringList text_list_field(const QVariantMap& record, const QString& key)
{
    // A busy channel's lists hold thousands of texts: a list of texts is taken as it
    // is, and texts in a list of values without a copy of each value first.
    const QVariant value = record.value(key);
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    const QVariantList items = as_list(value);
    QStringList out;
    out.reserve(items.size());
    // No item is dropped, so positions match the source list; a null item becomes an empty text.
    for (const QVariant& item : items) {
        out.append(item.typeId() == QMetaType::QString ? item.toString() : field_text(item));
    }
    return out;
}

QVariantList record_list_field(const QVariantMap& record, const QString& key)
{
    return record_items(record.value(key));
}

std::optional<QVariantMap> record_field(const QVariantMap& record, const QString& key)
{
    const auto it = record.constFind(key);
    // Unlike as_record, this keeps "not a record" apart from "an empty record", which comes back
    // as an engaged optional.
    if (it == record.constEnd() || !is_record(it.value())) {
        return std::nullopt;
    }
    return as_record(it.value());
}

}  // namespace tarvex
