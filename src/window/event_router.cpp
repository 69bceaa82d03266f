/*
 * Keeps a list of branches for each event type and runs them for events drained from a queue.
 * drain takes one event, then hands it to handle, which looks up the type and runs its branches in
 * order. The stop flag is shared by nested drains and read before each take.
 */
#include "window/event_router.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/ui_thread.h"
#include "window/window_log.h"

namespace tarvex {

qint64 required_whole_number(const QVariant& value, const char* what)
{
    const std::optional<qint64> number = field_whole_number(value);
    if (!number) {
        throw EventValueError(std::string(what) + " is not a whole number");
    }
    return *number;
}

void EventRouter::route(const QString& event_type, Branch branch)
{
    branches_[event_type].append(std::move(branch));
}

int EventRouter::drain(EventQueue& queue)
{
    return drain(queue, [] { return true; });
}

int EventRouter::drain(EventQueue& queue, const std::function<bool()>& keep_taking)
{
    Q_ASSERT(on_ui_thread());
    int taken = 0;
    // Both conditions come before try_take, so an event is not taken and then left unhandled.
    while (!stopped_ && keep_taking()) {
        std::optional<ClientEvent> event = queue.try_take();
        if (!event) {
            break;
        }
        // Counts events without a branch too.
        ++taken;
        handle(*event);
    }
    return taken;
}

void EventRouter::handle(const ClientEvent& event)
{
    const auto branch = branches_.constFind(event.event_type);
    if (branch == branches_.constEnd()) {
        return;
    }
    // A copy: a branch may route again while it runs.
    const QList<Branch> run = *branch;
    // An exception skips the event's remaining branches; stop() does not, since the flag is read
    // in drain.
    try {
        for (const Branch& each : run) {
            each(event.data);
        }
    } catch (const std::exception& error) {
        qCWarning(window_log) << "Handling of the" << event.event_type << "event stopped:" << error.what();
    }
}

}  // namespace tarvex
