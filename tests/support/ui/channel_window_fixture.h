#pragma once
// The window the channel tests build: fake prompts and audio, a settings store made
// afresh for each test, and a wire harness whose logged-in client the window borrows
// when a test goes online. A test class derives from it, calls set_up() from its init()
// and tear_down() from its cleanup(), and lays out its own channels in between.

#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QVariantMap>
#include <functional>
#include <memory>

namespace tarvex::test {

struct ChannelWindowOptions {
    // The fixture's hand-moved clock; otherwise the window keeps its own.
    bool fake_clock = false;
    // Stopped, the tests post and drain events by hand.
    bool stop_event_timer = true;
    // Null: the fake prompts.
    Prompts* prompts = nullptr;
};

class ChannelWindowFixture {
protected:
    // A fresh settings store and fresh prompts.
    void set_up();
    // The harness gets its client back before the window goes, then the harness goes,
    // then the store: the window still writes its settings as it closes.
    void tear_down();

    // The window for `account`, offline.
    void make_window(const QVariantMap& account, const ChannelWindowOptions& options = {});
    // A harness logged in to the fake server, its client swapped into the window, which
    // then counts as connected. `before_login` readies the server first. False, and the
    // window left offline, when the login fails.
    bool go_online(const std::function<void(WireHarness&)>& before_login = {});

    std::unique_ptr<TempSettings> temp;
    FakePrompts prompts;
    FakeClock clock{1000.0, 1700000000.5};
    FakeAudioBackend audio;
    std::unique_ptr<WireHarness> wire;
    std::unique_ptr<TarvexWindow> window;
};

}  // namespace tarvex::test
