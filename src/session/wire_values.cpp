/*
 * Turns a JSON value of any type into display text, choosing the form by the value's type.
 */
#include "session/wire_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>
#include <cmath>

namespace tarvex {

QString value_as_text(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers are kept exactly by the parser; write them without a fraction.
        const QVariant number = value.toVariant();
        // Going through double would round integers above 2^53, such as 9007199254740993.
        if (number.typeId() == QMetaType::LongLong) {
            return QString::number(number.toLongLong());
        }
        const double d = value.toDouble();
        // The bound stays below the qint64 maximum of about 9.22e18, so the cast cannot overflow.
        // 3.0 gives "3"; 0.5 and 1e20 fall through to the shortest form.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
            return QString::number(static_cast<qint64>(d));
        }
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and a missing value both end here, so a caller cannot tell them from empty text.
    return {};
}

}  // namespace tarvex
