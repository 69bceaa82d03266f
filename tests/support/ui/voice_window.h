#pragma once
// A main window for the voice tests: fake prompts, a hand-moved clock, fake audio and
// a wire client logged in to the loopback voice server, so that what the window sends
// can be read back in order.

#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_tone_player.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

namespace tarvex::test {

class VoiceWindow {
public:
    // `settings_before` runs on the store before the window reads it. With `real_audio`
    // the window uses Qt Multimedia instead of the fake devices, its alert tones included.
    // The transmit path runs on the UI thread (its state is read between chunks) unless
    // `transmit_thread`.
    explicit VoiceWindow(const std::function<void(QSettings&)>& settings_before = {}, bool real_audio = false,
                         bool transmit_thread = false);
    // Gives the wire client back to the harness before the window goes.
    ~VoiceWindow();
    VoiceWindow(const VoiceWindow&) = delete;
    VoiceWindow& operator=(const VoiceWindow&) = delete;

    static inline const QString CHANNEL = QStringLiteral("chn_test");

    // Connected, the current channel `channel` joined, a microphone and a speaker listed.
    // After lose_connection() it logs in again, as a reconnect and rejoin do.
    void go_online(const QString& channel = CHANNEL);
    // The server drops the connection; once the client has noticed, the window handles
    // the loss as its dispatcher does (no reconnect countdown left running).
    void lose_connection();
    // Every message the server has received so far; waits until all sent ones arrived.
    QList<QJsonObject> sent();
    // The types of sent() without login and ping.
    QStringList sent_types();
    QList<QJsonObject> sent_of(const QString& type);

    TempSettings temp;
    QTemporaryDir recordings;
    FakePrompts prompts;
    FakeClock clock;
    FakeAudioBackend audio;
    FakeTonePlayer tones;
    WireHarness wire;
    std::unique_ptr<TarvexWindow> window;

private:
    int markers_ = 0;
    bool swapped_ = false;  // the window holds the harness's client
};

}  // namespace tarvex::test
