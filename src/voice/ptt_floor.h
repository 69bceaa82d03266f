#pragma once
// The push-to-talk floor without widgets: the flags of one station's request, how each
// press, release and server answer moves them, and what the PTT button shows for
// them. The window keeps one as its PTT state, shows the button and runs the effects
// (messages, audio, tones) that these transitions ask for. UI thread only.

#include <QString>
#include <QStringList>
#include <optional>

namespace tarvex {

inline const QString PTT_WAITING_FOR_PREFIX = QStringLiteral("WAITING FOR ");

// "WAITING FOR <station>".
QString ptt_waiting_for_text(const QString& station);
// "WAITING - POSITION <n>", n at least 1.
QString ptt_waiting_position_text(qint64 position);
// "OVERRIDDEN — WAITING, POSITION <n>", n at least 1.
QString ptt_overridden_text(qint64 position);
// The button's texts that hold no callsign, queue positions taken up to two digits: the
// button keeps room for the widest of them.
QStringList ptt_button_own_texts();

// The look of the PTT button: its `pttState` property, text, enabled state and the
// colour the style sheet gives that state.
struct PttButtonView {
    QString state;
    QString text;
    bool enabled = false;
    QString colour;
};

// What sounds when the floor is granted, from `notifications/ptt_start/enabled`
// (nullopt when the key is absent) and `notifications/tx_ready_tone`.
struct StartTonePlan {
    bool play_tone = false;         // try the "ptt_start" tone
    bool beep_if_tone_fails = false;
    bool beep = false;              // beep without trying a tone
    bool operator==(const StartTonePlan&) const = default;
};
StartTonePlan start_tone_plan(std::optional<bool> ptt_start_enabled, bool tx_ready_tone);

// The answers to a queue place or an override.
struct PttQueueAnswer {
    bool send_stop = false;        // the user already let go: tell the server again
    bool play_queue_tone = false;  // the first wait of this request
};

// Outcome of a remote transmitter update.
enum class TransmitterChange { Set, Cleared, Ignored };

struct PttFloor {
    bool is_transmitting = false;
    bool ptt_request_active = false;
    bool ptt_waiting = false;
    bool network_tot_latched = false;
    bool _ptt_queue_tone_played = false;
    QString ptt_waiting_text;
    QString remote_transmitter;  // empty: nobody is being received
    QString _remote_transmitter_channel_id;

    // A press; true when ptt_start must be sent. Refused (false, nothing changed)
    // unless the station may transmit, and while latched, transmitting or requesting.
    bool press(bool can_transmit);

    struct Release {
        bool was_transmitting = false;
        bool was_active = false;  // transmitting or requesting: ptt_stop must be sent
    };
    // Clears the request, the wait, the transmission and the latch.
    Release release();

    // ptt_ack: true when the state (trimmed, any case) is "transmitting" and a request
    // is open, that is when the floor is to be taken.
    bool ack_grants(const QString& state) const;
    // Takes the floor.
    void grant();

    // ptt_queued {station, position}.
    PttQueueAnswer queued(const QString& station, qint64 position);
    // ptt_overridden {position}: transmission ends and the request waits again.
    PttQueueAnswer overridden(qint64 position);

    // Whether the network time-out has anything to release.
    bool timeout_releases() const { return is_transmitting || ptt_request_active; }

    // Sets (active with a station) or clears the remote transmitter. A clear naming
    // another channel than the stored one is ignored; a clear without one always clears.
    TransmitterChange update_transmitter(const QString& station, bool active, const QString& channel_id);

    // The button for these flags; the first matching row wins.
    PttButtonView button(bool connected, bool current_channel_joined, bool on_audio_test_channel) const;
};

}  // namespace tarvex
