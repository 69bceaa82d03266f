#pragma once
// Records for tests, written as JSON with single quotes for readability:
// json_record("{'name': 'x'}"). The quotes are swapped before parsing, so texts
// in these literals cannot hold an apostrophe.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex::test {

inline QByteArray json_text(const char* single_quoted)
{
    QByteArray text(single_quoted);
    text.replace('\'', '"');
    return text;
}

// Any JSON value, as QVariant (the form QJsonObject::toVariantMap gives nested values).
inline QVariant json_value(const char* single_quoted)
{
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json_text(single_quoted) + "]");
    Q_ASSERT_X(doc.isArray() && doc.array().size() == 1, "json_value", single_quoted);
    return doc.array().at(0).toVariant();
}

inline QVariantMap json_record(const char* single_quoted)
{
    return json_value(single_quoted).toMap();
}

inline QVariantList json_list(const char* single_quoted)
{
    return json_value(single_quoted).toList();
}

}  // namespace tarvex::test
