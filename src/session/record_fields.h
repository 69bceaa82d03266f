#pragma once
// Lenient conversions of values read from server messages and web API replies.
// Records are plain key-value data (QVariantMap, as QJsonObject::toVariantMap()
// gives them); a default applies only when a key is absent, while a present key,
// even null, is converted.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace tarvex {

// The value with any QJsonValue, QJsonObject, QJsonArray or QJsonDocument wrapper
// replaced by its plain QVariant form, so readers accept either representation.
QVariant plain_value(const QVariant& value);

bool is_record(const QVariant& value);
bool is_list(const QVariant& value);
// The record, or an empty record when the value is not one.
QVariantMap as_record(const QVariant& value);
// The list, or an empty list when the value is not one.
QVariantList as_list(const QVariant& value);
// The items of a list that are records, in their order; nothing for a non-list.
QVariantList record_items(const QVariant& value);

// "text": a text unchanged, a number as its decimal text, null as empty text,
// true/false as "true"/"false", a list or record as compact JSON.
QString field_text(const QVariant& value);
// "whole number": a number cut toward zero, true/false as 1/0, or a text holding
// a decimal whole number (blanks around it allowed); anything else fails.
std::optional<qint64> field_whole_number(const QVariant& value);
// "number": a number, true/false, or a text holding a decimal number; anything else fails.
std::optional<double> field_number(const QVariant& value);
// "flag": false for false, null, 0, empty text, an empty list or an empty record;
// true for everything else, the text "false" included.
bool field_flag(const QVariant& value);

// At most `limit` characters, counted as code points; a surrogate pair is never split.
QString first_characters(const QString& text, int limit);
// Each word with its first letter upper-cased and the rest lower-cased.
QString title_case(const QString& text);

// Field names several record readers share.
inline const QString kChannelId = QStringLiteral("channel_id");
inline const QString kName = QStringLiteral("name");

// Field readers on one record: the fallback applies only when the key is absent.
QString text_field(const QVariantMap& record, const QString& key, const QString& fallback = QString());
bool flag_field(const QVariantMap& record, const QString& key, bool fallback = false);
// nullopt when the key is present but not convertible.
std::optional<qint64> whole_number_field(const QVariantMap& record, const QString& key, qint64 fallback);
// The fallback also when the value is not convertible: for fields that are only shown.
qint64 lenient_whole_number_field(const QVariantMap& record, const QString& key, qint64 fallback);
// The items of a list field as text, in order; empty for a missing or non-list field.
QStringList text_list_field(const QVariantMap& record, const QString& key);
// The record items of a list field; empty for a missing or non-list field.
QVariantList record_list_field(const QVariantMap& record, const QString& key);
// The record field, or nullopt when it is absent or not a record.
std::optional<QVariantMap> record_field(const QVariantMap& record, const QString& key);

// Base of the read-only record views: holds the record whole and hands it back unchanged.
class RecordView {
public:
    RecordView() = default;
    explicit RecordView(const QVariant& value) : record_(as_record(value)) {}
    explicit RecordView(QVariantMap record) : record_(std::move(record)) {}

    const QVariantMap& record() const { return record_; }
    bool contains(const QString& key) const { return record_.contains(key); }

protected:
    QString text(const QString& key, const QString& fallback = QString()) const
    {
        return text_field(record_, key, fallback);
    }
    QString trimmed_text(const QString& key, const QString& fallback = QString()) const
    {
        return text_field(record_, key, fallback).trimmed();
    }
    bool flag(const QString& key, bool fallback = false) const { return flag_field(record_, key, fallback); }

    QVariantMap record_;
};

}  // namespace tarvex
