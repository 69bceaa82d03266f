#pragma once
// Routes client events, by type, to their branches. The window's 10 ms tick drains the
// queue through it on the UI thread. It takes one event off the queue before handling
// it, so a handler that runs a nested event loop (a message box) may drain again
// inside it and no event is ever handled twice; stop() ends every drain level at once.

#include "session/client_event.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace tarvex {

// Raised by a branch when a value in its event cannot be used (a number that is not
// one); it ends the handling of that one event.
class EventValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value as a whole number by the lenient conversion, or EventValueError naming `what`.
qint64 required_whole_number(const QVariant& value, const char* what);

class EventRouter {
public:
    using Branch = std::function<void(const QVariant& data)>;

    // Adds a branch for the type; the branches of one type run in the order they were
    // added (a part that registers first answers first).
    void route(const QString& event_type, Branch branch);
    bool routes(const QString& event_type) const { return branches_.contains(event_type); }
    qsizetype route_count() const { return branches_.size(); }  // the types routed

    // Takes events one at a time, in arrival order, until the queue is empty or the
    // router is stopped. Returns how many it took.
    int drain(EventQueue& queue);
    // The same, taking a next event only while keep_taking() says so.
    int drain(EventQueue& queue, const std::function<bool()>& keep_taking);
    // One event: its branches, or nothing for a type without one. A failing branch is
    // logged and ends only this event.
    void handle(const ClientEvent& event);

    // Ends the drain in progress and every later one.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

private:
    QHash<QString, QList<Branch>> branches_;
    bool stopped_ = false;
};

}  // namespace tarvex
