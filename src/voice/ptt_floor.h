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

// A busy X11 desktop delivers some repeats of a held key as a real release and press,
// a few ms apart and in either order, not marked as repeats. A release of the manual PTT
// key acts only when no press of the key follows within this time: longer than the
// desktop's repeat interval (25 to 30 a second), short beside the end of an over.
inline constexpr int MANUAL_PTT_RELEASE_GRACE_MS = 100;

// "WAITING FOR <station>".
QString ptt_waiting_for_text(const QString& station);
// "WAITING - POSITION <n>", n at least 1.
QString ptt_waiting_position_text(qint64 position);
// "OVERRIDDEN — WAITING, POSITION <n>", n at least 1.
QString ptt_overridden_text(qint64 position);
// The idle button's text: "HOLD TO TEST" on the audio test channel while no request is
// pending, else "HOLD TO TALK".
QString ptt_idle_text(bool on_audio_test_channel, bool request_pending);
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
    bool transmission_ended = false;  // the station was on the air: its voice must stop now
};

// Who talks now as this station sees it: itself while it holds the floor, else the
// station it receives, else nobody. The PTT button, the channel card and the overlay's
// colours all follow this one answer.
struct FloorTalker {
    enum class Kind { Nobody, Own, Remote };
    Kind kind = Kind::Nobody;
    QString station;  // the remote station; empty for the own one and for nobody
};

// What a press asks for.
enum class PttPress {
    refused,     // nothing changed
    send_start,  // the request is open: ptt_start goes out now
    start_held,  // the request is open; its ptt_start waits for the previous one's answer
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
    // The server's answers name no request, so one that comes after a release and a new
    // press would be taken for the new request's: a ptt_start stays unanswered until its
    // first answer (ptt_ack, ptt_queued or ptt_denied), and meanwhile a new request holds
    // its ptt_start back.
    bool ptt_start_unanswered = false;
    bool ptt_start_held = false;

    // A press. Refused (nothing changed) unless the station may transmit, and while
    // latched, transmitting or requesting.
    PttPress press(bool can_transmit);

    struct Release {
        bool was_transmitting = false;
        bool was_active = false;  // the server knows of a request or transmission: ptt_stop must be sent
    };
    // Clears the request, the wait, the transmission and the latch.
    Release release();

    // A first answer to a ptt_start arrived: ptt_ack, ptt_queued or ptt_denied. While a
    // start is held back it answers the request released before, never the open one.
    void answered() { ptt_start_unanswered = false; }
    // True when a held-back ptt_start must go out now (the previous one is answered).
    bool take_held_start();
    // A lost connection: no answer of it will come.
    void forget_unanswered_start();

    // ptt_ack: true when the state (trimmed, any case) is "transmitting" and a request
    // is open whose ptt_start was sent, that is when the floor is to be taken. A repeat
    // while already transmitting grants nothing: see ack_repeats_grant.
    bool ack_grants(const QString& state) const;
    // ptt_ack "transmitting" while the floor is already held: the grant ran once.
    bool ack_repeats_grant(const QString& state) const;
    // Takes the floor.
    void grant();

    // ptt_queued {station, position}. A queue place for a released request (none open,
    // or the open one's start held back) asks for ptt_stop once more. One that comes
    // while transmitting takes the floor away, as an override does.
    PttQueueAnswer queued(const QString& station, qint64 position);
    // ptt_overridden {position}: transmission ends and the request waits again. Like a
    // queue place, one for a released request asks for ptt_stop once more.
    PttQueueAnswer overridden(qint64 position);

    // Whether the network time-out has anything to release.
    bool timeout_releases() const { return is_transmitting || ptt_request_active; }

    // Sets (active with a station) or clears the remote transmitter. A clear naming
    // another channel than the stored one is ignored; a clear without one always clears.
    TransmitterChange update_transmitter(const QString& station, bool active, const QString& channel_id);

    FloorTalker talker() const;

    // The button for these flags; the first matching row wins.
    PttButtonView button(bool connected, bool current_channel_joined, bool on_audio_test_channel) const;
};

}  // namespace tarvex
