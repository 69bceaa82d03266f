#pragma once
// Server messages handed to a window as its socket would hand them over: the wire
// client's own translation table turns a message into client events, they go on the
// window's event queue, and the window's router takes them off it. A test then meets the
// record shapes the translator really makes, and a message it refuses never reaches the
// window.
//
// The router takes them at once, outside the window's timed drain tick: the handlers run
// as a direct call ran them, with a big event applied whole rather than sliced. A test of
// the tick itself puts events on the queue and runs _process_network_events().

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <source_location>

namespace tarvex {
class TarvexWindow;
}

namespace tarvex::test {

// The message {"type": type, ...fields}. False, with nothing handed to the window, when
// the translator refuses it: a type without a translator, a record it drops, or a field
// that would end the connection (a number that is none).
[[nodiscard]] bool server_sends(TarvexWindow& w, const QString& type, const QVariantMap& fields = {});
[[nodiscard]] bool server_sends(TarvexWindow& w, const QJsonObject& message);
// One line as read from the socket (without its newline); false also for a line the
// reader refuses.
[[nodiscard]] bool server_sends_line(TarvexWindow& w, const QByteArray& line);

// server_sends() where a QVERIFY cannot return (a function that makes a window): a
// refused message fails the running test at the caller's line.
void server_must_send(TarvexWindow& w, const QString& type, const QVariantMap& fields = {},
                      std::source_location where = std::source_location::current());

// An event the wire client makes itself rather than translates from a line
// (connection_lost, connection_failed, disconnected, latency): queued and taken by the
// router the same way.
void client_reports(TarvexWindow& w, const QString& event_type, const QVariant& data = {});

}  // namespace tarvex::test
