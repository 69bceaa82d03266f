// Translation of server messages into client events, on the worker thread. Each wire
// type has one translator in the table; types without one are ignored, so a newer
// server may add types freely.
#include "session/wire_connection.h"
#include "session/record_fields.h"

#include <QHash>
#include <QVariantMap>

namespace tarvex {

namespace {

using Translator = void (*)(WireConnection&, const QJsonObject&);

// A login_ok after the one that confirmed the login: the server re-announces the role
// and the stored preferences.
void translate_login_ok(WireConnection& connection, const QJsonObject& message)
{
    const auto role = message.constFind(QLatin1String("network_role"));
    connection._emit(QStringLiteral("network_role"),
                     role == message.constEnd() ? QStringLiteral("user") : field_text(role->toVariant()));
    const auto preferences = message.constFind(QLatin1String("client_preferences"));
    if (preferences == message.constEnd()) {
        connection._emit(QStringLiteral("client_preferences"), QVariantMap());
    } else if (preferences->isObject()) {
        connection._emit(QStringLiteral("client_preferences"), preferences->toObject().toVariantMap());
    }
}

void translate_pong(WireConnection& connection, const QJsonObject& message)
{
    connection._handle_pong(message);
}

const QHash<QString, Translator>& translators()
{
    static const QHash<QString, Translator> table = {
        {QStringLiteral("login_ok"), translate_login_ok},
        {QStringLiteral("pong"), translate_pong},
    };
    return table;
}

}  // namespace

void WireConnection::_handle_message(const QJsonObject& message)
{
    const auto type = message.constFind(QLatin1String("type"));
    if (type == message.constEnd()) {
        return;
    }
    if (const Translator translate = translators().value(field_text(type->toVariant()))) {
        translate(*this, message);
    }
}

}  // namespace tarvex
