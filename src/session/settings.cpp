#include "session/settings.h"

#include "session/constants.h"

#include <QJsonDocument>

namespace tarvex {

std::unique_ptr<QSettings> open_settings()
{
    return std::make_unique<QSettings>(APP_NAME, SETTINGS_APPLICATION);
}

void store_setting(QSettings& settings, const QString& key, const QVariant& value)
{
    // Of the same type only: QVariant finds the text "abc" equal to the number 0.
    const QVariant stored = settings.value(key);
    if (!value.isValid() || stored.metaType() != value.metaType() || stored != value) {
        settings.setValue(key, value);
    }
}

void remove_setting(QSettings& settings, const QString& key)
{
    if (settings.contains(key)) {
        settings.remove(key);
    }
}

namespace {
QJsonDocument read_json(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc : QJsonDocument();
}
}  // namespace

QJsonObject read_json_object_setting(const QSettings& settings, const QString& key)
{
    const QJsonDocument doc = read_json(settings, key);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonArray read_json_array_setting(const QSettings& settings, const QString& key)
{
    const QJsonDocument doc = read_json(settings, key);
    return doc.isArray() ? doc.array() : QJsonArray();
}

QStringList read_json_text_list_setting(const QSettings& settings, const QString& key)
{
    QStringList texts;
    for (const QJsonValue& entry : read_json_array_setting(settings, key)) {
        QString text;
        if (entry.isString()) {
            text = entry.toString();
        } else if (entry.isDouble()) {
            text = QString::number(entry.toDouble(), 'g', 17);
        }
        text = text.trimmed();
        if (!text.isEmpty()) {
            texts << text;
        }
    }
    return texts;
}

void write_json_setting(QSettings& settings, const QString& key, const QJsonObject& value)
{
    settings.setValue(key, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

void write_json_setting(QSettings& settings, const QString& key, const QJsonArray& value)
{
    settings.setValue(key, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

}  // namespace tarvex
