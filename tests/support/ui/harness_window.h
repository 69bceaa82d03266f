#pragma once
// Main windows for the window tests: fake prompts, a hand-moved clock, fake audio
// devices, and a wire client that talks to a harness's loopback servers with its short
// timings. The event drain is stopped so that tests post and drain events by hand.

#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_serial_port.h"
#include "support/fake_timeout_timer.h"
#include "support/fake_tone_player.h"
#include "support/ui/fake_prompts.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QVariantMap>
#include <memory>

namespace tarvex::test {

// An account "k1abc" with the identities K1ABC (user), K1ABC-L (link) and K1ABC-R (repeater).
QVariantMap account_with_identities();

// Points the window's client and server fields at the harness.
void use_harness(TarvexWindow& window, WireHarness& harness);

struct HarnessWindowServices {
    FakePrompts prompts;
    FakeClock clock;
    FakeAudioBackend audio;
    // The gateway's serial ports and transmit time-outs.
    std::shared_ptr<FakeSerialFacility> serial = std::make_shared<FakeSerialFacility>(&clock);
    FakeTimeoutTimers timeout_timers;
    FakeTonePlayer tones;
    // Null: the platform's probe (never available off Windows).
    MicrophoneUseProbe* microphone_probe = nullptr;
};

std::unique_ptr<TarvexWindow> make_harness_window(HarnessWindowServices& services, WireHarness& harness,
                                                  const QVariantMap& account = account_with_identities());

}  // namespace tarvex::test
