#pragma once
// The sound server's microphones and speakers, followed as they come and go. Qt 6.4's
// QMediaDevices does not: its PulseAudio back-end updates its lists but never signals a
// change, and once the server has gone it tries to connect again only once, so its lists
// stay as they were until the program is restarted. This watch keeps a connection of its
// own on libpulse's threaded main loop ("TarvexDevices"), subscribed to the server's
// sinks, sources and defaults, and lists them again on each change. While no server
// answers it lists nothing and tries again every RECONNECT_MS, never starting a server.
//
// The lists are read from any thread (the voice paths open their devices on their own);
// the loop's thread writes them under a lock of their own, so a read never waits for the
// server.

#include "voice/audio_backend.h"

#include <QList>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace tarvex {

struct PulseDeviceList {
    QList<AudioDevice> inputs;   // sources without the sinks' monitors, in the server's order
    QList<AudioDevice> outputs;  // sinks
    // Descriptions and defaults count too, unlike AudioDevice's own comparison.
    bool operator==(const PulseDeviceList& other) const;
};

class PulseDeviceWatch {
public:
    static constexpr int RECONNECT_MS = 300;

    // `changed` runs on the loop's thread, under its lock, after each list that differs
    // from the one before (the server's going included); it may only post.
    explicit PulseDeviceWatch(std::function<void()> changed);
    // Disconnects, then stops (joins) the loop's thread: `changed` is not called after it.
    ~PulseDeviceWatch();
    PulseDeviceWatch(const PulseDeviceWatch&) = delete;
    PulseDeviceWatch& operator=(const PulseDeviceWatch&) = delete;

    // Until the first answer (the server's lists, or no server), for at most `timeout_ms`.
    void wait_for_first_answer(int timeout_ms) const;
    PulseDeviceList devices() const;
    // Counts the changes of devices(); a reader that saw a generation has seen its list.
    quint64 generation() const;

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace tarvex
