#pragma once
// Lenient reading of values that arrive from the voice server and the web API.

#include <QJsonValue>
#include <QString>

namespace tarvex {

// A text value unchanged; a number as its decimal text; true/false as "true"/"false";
// null as empty text; lists and objects as compact JSON.
QString value_as_text(const QJsonValue& value);

}  // namespace tarvex
