#pragma once
// Ordered, compact, ASCII-only JSON for the wire and request bodies. QJsonObject
// sorts keys and writes raw UTF-8, so it cannot produce the documented field order.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvex {

class JsonObject;
class JsonArray;

class JsonValue {
public:
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : kind_(Kind::Bool), bool_(b) {}
    JsonValue(int i) : kind_(Kind::Integer), int_(i) {}
    JsonValue(qint64 i) : kind_(Kind::Integer), int_(i) {}
    JsonValue(double d) : kind_(Kind::Double), double_(d) {}
    JsonValue(const QString& s) : kind_(Kind::String), string_(s) {}
    JsonValue(const char* s) : kind_(Kind::String), string_(QString::fromUtf8(s)) {}
    // An absent value is written as null.
    template <typename T>
    JsonValue(const std::optional<T>& value) : JsonValue(value ? JsonValue(*value) : JsonValue())
    {
    }
    JsonValue(const JsonObject& object);
    JsonValue(const JsonArray& array);
    // Records read from the server pass through whole; their keys come out sorted.
    static JsonValue from_qjson(const QJsonValue& value);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    void write_to(QByteArray& out) const;

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    qint64 int_ = 0;
    double double_ = 0.0;
    QString string_;
    std::shared_ptr<const JsonObject> object_;
    std::shared_ptr<const JsonArray> array_;
};

class JsonArray {
public:
    JsonArray() = default;
    JsonArray(std::initializer_list<JsonValue> items) : items_(items) {}
    JsonArray& append(const JsonValue& value)
    {
        items_.push_back(value);
        return *this;
    }
    int size() const { return static_cast<int>(items_.size()); }
    const std::vector<JsonValue>& items() const { return items_; }
    void write_to(QByteArray& out) const;

private:
    std::vector<JsonValue> items_;
};

class JsonObject {
public:
    JsonObject() = default;
    JsonObject(std::initializer_list<std::pair<QString, JsonValue>> fields);
    // Sets a field; a key already present keeps its place.
    JsonObject& set(const QString& key, const JsonValue& value);
    bool contains(const QString& key) const;
    int size() const { return static_cast<int>(fields_.size()); }
    const std::vector<std::pair<QString, JsonValue>>& fields() const { return fields_; }

    void write_to(QByteArray& out) const;
    QByteArray to_json() const;

private:
    std::vector<std::pair<QString, JsonValue>> fields_;
};

// Appends the JSON string literal for text, escaping everything outside printable ASCII.
void write_json_string(QByteArray& out, QStringView text);
QByteArray to_json(const JsonValue& value);

}  // namespace tarvex
