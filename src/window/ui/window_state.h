#pragma once
// State of the main window's own subsystem (identity, connection, what the dispatcher
// keeps from the server), grouped by owner. Initial values are the window's start.

#include "session/clock.h"
#include "session/constants.h"
#include "window/event_drain_timer.h"
#include "window/event_router.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tarvex {

// The operating station identity (changed by the identity switch).
struct IdentityState {
    QString active_station_callsign;  // upper case
    QString active_station_role = QStringLiteral("user");
    QString active_station_display_name;
};

// Connection lifecycle and automatic reconnection.
struct ConnectionState {
    bool is_connected = false;  // set only by _set_connected_ui
    // "offline", "connecting", "reconnecting", "online" or "error"; drives the sidebar card.
    QString connection_state = QStringLiteral("offline");
    bool _manual_disconnect_requested = false;
    bool _takeover_existing_session_once = false;
    QString _rejoin_channel_after_reconnect;
    QString _reconnect_active_channel_id;
    double reconnect_deadline_monotonic = 0.0;
    int _reconnect_attempt_index = 0;
    QString server_profile = DEFAULT_SERVER_PROFILE;

    QTimer* reconnect_timer = nullptr;             // single shot, _attempt_auto_reconnect
    QTimer* reconnect_countdown_timer = nullptr;   // 1000 ms, _update_reconnect_countdown

    // An attempt that the client refused because its previous worker was still alive
    // (an identity switch inside a slow ticket wait): retried until it starts, until
    // the window connects, or until a disconnect by hand or by the program.
    struct PendingConnect {
        QString host;
        int port = 0;
        QString station;
        bool takeover = false;
    };
    std::optional<PendingConnect> _pending_connect;
    QTimer* connect_retry_timer = nullptr;  // single shot, _retry_pending_connect
};

// What the event dispatcher keeps from the server (the channel list and the current
// channel, kept equal to the client's) and the drain's own state.
struct ServerState {
    EventDrainTimer* event_timer = nullptr;   // 10 ms precise, _process_network_events; sleeps when idle
    QTimer* latency_timeout_timer = nullptr;  // 7000 ms, _mark_latency_stale

    QString network_role = QStringLiteral("user");
    QString current_channel_id = DEFAULT_CHANNEL_ID;  // kept equal to the client's
    QVariantList available_channels;                  // ChannelRecord maps
    QHash<QString, QVariantMap> channel_welcome_session;
    // Routes each event type to its branch; built at the first drain. Stopped for good
    // by session_replaced, which ends every drain level, the outer ones included.
    std::shared_ptr<EventRouter> event_router;
    // The rest of an event applied in slices over the next drain ticks (a first fill, a
    // big station list): each call does one slice and returns true when its part is
    // done. Later events wait behind them.
    std::deque<std::function<bool()>> _event_slices;
    bool _draining_events = false;  // inside a drain tick: a big event may be sliced
    bool _yield_drain = false;  // a big event was applied: later events wait for the next tick
    // Views whose painting waits until just after the drain tick that changed them a lot.
    QList<QPointer<QWidget>> _held_paint;
    bool _held_paint_release_queued = false;
    // Work a held paint would otherwise do itself (pictures drawn the first time), run in
    // a turn of its own before it.
    std::vector<std::function<void()>> _before_held_paint;
    // When the last step of a held paint ended, on the drain's clock (below); -1: none.
    qint64 _held_paint_done_ns = -1;

    // The drain tick's time. A slice looks at it between its items, not only the drain
    // between slices: what an item costs varies tenfold on a loaded machine (a slice of 25
    // rows took 1-14 ms). Null: the system clock (a test gives one of its own).
    const Clock* drain_clock = nullptr;
    qint64 _tick_ends_ns = 0;  // when the running tick's budget is spent
    qint64 _turn_spent_ns = 0;  // what the timer's turn had spent before the next tick

    qint64 drain_now_ns() const { return (drain_clock ? *drain_clock : system_clock()).monotonic_ns(); }
    void note_held_paint_step() { _held_paint_done_ns = drain_now_ns(); }
    // Whether the running tick may take on more: another event, slice or a slice's item.
    bool tick_time_left() const { return drain_now_ns() < _tick_ends_ns; }
    // What the subsystems that apply a big event ask of the drain.
    void add_event_slice(std::function<bool()> slice) { _event_slices.push_back(std::move(slice)); }
    void yield_drain() { _yield_drain = true; }
    void add_before_held_paint(std::function<void()> job) { _before_held_paint.push_back(std::move(job)); }
};

}  // namespace tarvex
