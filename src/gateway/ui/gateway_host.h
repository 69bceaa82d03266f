#pragma once
// What the gateway panel needs of the window around it. The window implements it; the
// panel reaches nothing else of the window, and tells it what happened by its signals.

#include "voice/audio_backend.h"
#include "window/ui/window_shell.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tarvex {

class GatewayHost {
public:
    virtual ~GatewayHost() = default;

    // The window: the parent of the gateway's boxes and dialogs.
    virtual QWidget* window_widget() = 0;
    virtual PageShell page_shell(const QString& title, const QString& subtitle) = 0;
    virtual void show_status_message(const QString& text, int timeout_ms) = 0;
    // A named single shot of the window, gone with it.
    virtual void schedule_single_shot(const QString& name, int delay_ms, std::function<void()> target) = 0;

    // The operating identity.
    virtual QString current_station_name() const = 0;
    virtual bool is_gateway_identity() const = 0;
    // The identity the gateway settings belong to: the operating station, else the account.
    virtual QString gateway_identity_callsign() const = 0;

    // The current channel while it is joined (its voice reaches the radio), else empty.
    virtual QString joined_current_channel() const = 0;

    // The connection and the PTT floor, read only.
    virtual bool is_connected() const = 0;
    virtual bool is_transmitting() const = 0;
    virtual bool floor_open() const = 0;  // a transmission or an unanswered request
    virtual bool timeout_latched() const = 0;
    virtual QString remote_transmitter() const = 0;

    // The microphone chosen on the Audio page and its meter.
    virtual std::optional<AudioDevice> selected_input_device() = 0;
    virtual QAudioFormat selected_network_audio_format() = 0;
    virtual int microphone_input_strength() = 0;
    virtual void refresh_audio_devices() = 0;
    virtual void set_live_mic_level(int percent) = 0;
    // Another capture (the network transmit or the loopback test) holds the microphone.
    virtual bool microphone_captured_elsewhere() const = 0;
    // Radio audio for the channel; sent only while a granted transmission's capture is active.
    virtual void offer_transmit_audio(const QByteArray& pcm) = 0;
    virtual void play_error_tone() = 0;
};

}  // namespace tarvex
