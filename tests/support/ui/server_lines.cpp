#include "support/ui/server_lines.h"

#include "session/line_reader.h"
#include "session/wire_client.h"
#include "session/wire_connection.h"
#include "window/event_router.h"
#include "window/ui/tarvex_window.h"

#include <QDebug>
#include <QTest>
#include <memory>

namespace tarvex::test {

namespace {

// Every queued event, in order, through the window's router.
void drain(TarvexWindow& w)
{
    if (!w.server.event_router) {
        w._build_event_router();
    }
    const std::shared_ptr<EventRouter> router = w.server.event_router;
    router->drain(*w.events);
}

}  // namespace

bool server_sends(TarvexWindow& w, const QString& type, const QVariantMap& fields)
{
    QJsonObject message = QJsonObject::fromVariantMap(fields);
    message.insert(QStringLiteral("type"), type);
    return server_sends(w, message);
}

bool server_sends(TarvexWindow& w, const QJsonObject& message)
{
    // The translation runs on a connection of its own whose events land on a queue of
    // their own: a refused message must leave nothing behind, and the window's client may
    // be another's (a test's logged-in one) with its queue elsewhere. The client's current
    // channel goes in, as the translators read it, and what a join set comes back out.
    std::shared_ptr<const Clock> clock;
    if (w.clock) {
        clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), w.clock);
    }
    auto translated = std::make_shared<EventQueue>();
    auto context = std::make_shared<ClientContext>(translated, w.device_id, WireOptions{clock, {}, {}});
    if (w.client) {
        context->set_current_channel_id(w.client->current_channel_id());
    }
    auto connection = std::make_shared<WireConnection>(context);
    try {
        connection->_handle_message(message);
    } catch (const WireFailure& failure) {
        qWarning().noquote() << "The client ends the connection on this message:" << failure.text();
        return false;
    }
    std::vector<ClientEvent> events = translated->take_all();
    if (events.empty()) {
        return false;
    }
    if (w.client) {
        w.client->set_current_channel_id(context->current_channel_id());
    }
    for (ClientEvent& event : events) {
        w.events->put(std::move(event));
    }
    drain(w);
    return true;
}

void server_must_send(TarvexWindow& w, const QString& type, const QVariantMap& fields, std::source_location where)
{
    if (!server_sends(w, type, fields)) {
        QTest::qFail(qPrintable(QStringLiteral("the client refuses the server's %1").arg(type)), where.file_name(),
                     static_cast<int>(where.line()));
    }
}

bool server_sends_line(TarvexWindow& w, const QByteArray& line)
{
    LineReader reader;
    reader.append(line + '\n');
    const LineReader::Result read = reader.next();
    if (read.status != LineReader::Status::Message) {
        qWarning().noquote() << "The reader refuses the line:" << read.error;
        return false;
    }
    return server_sends(w, read.message);
}

void client_reports(TarvexWindow& w, const QString& event_type, const QVariant& data)
{
    w.events->put(ClientEvent{event_type, data});
    drain(w);
}

}  // namespace tarvex::test
