#pragma once
// Puts the received voice packets of one stream back into sequence order and hands one
// frame to its output every 20 ms. The start depth (3 to 5 frames) follows the measured
// arrival jitter; a missing number is waited for a bounded time; a growing backlog is
// trimmed so that delay does not build up. It knows nothing of codecs or channels.
//
// A running stream also gives back depth it no longer needs: a wait for a late packet
// (a stall upstream, a held-up receiver) leaves every later frame that much later, so
// once the depth has stayed above the target for SETTLE_TICKS ticks in a row, each with
// a frame to play, one frame is dropped, the quietest at hand (see _settle_depth). Above
// the target: more held than it, or, while depth a wait put in is still owed, each frame
// waiting a frame longer than the stream's first frames did at that target.
//
// The release is paced by the clock, not by counting timer wakes: tick n of a stream is
// due at its first packet's time plus n x 20 ms, and a late wake runs every tick that
// fell due since (up to a bound), so a timer that wakes a little late, or a busy
// thread, never moves delay from the speaker into the buffer for the rest of an over.
//
// Sequence numbers are 32-bit and wrap. One thread: the one the buffer lives on.

#include "session/clock.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QTimer;

namespace tarvex {

struct VoiceFrame {
    QByteArray packet;
    QString codec;
    QString channel_id;
};

class NetworkVoiceJitterBuffer : public QObject {
    Q_OBJECT
public:
    // Called once per tick after the start: (frame, 0) when the expected packet is
    // there, (nullopt, n) when it is not, n counting the ticks in a row without one.
    // The output may reset the buffer.
    using Output = std::function<void(const std::optional<VoiceFrame>& frame, int missing_count)>;

    static constexpr int MIN_TARGET_FRAMES = 3;
    static constexpr int MAX_TARGET_FRAMES = 5;
    static constexpr int UNDERFLOW_HOLD_TICKS = 10;
    static constexpr int MAX_HELD_PACKETS = 500;
    // Ticks in a row with more than the target held, and a frame played each, before one
    // frame is given back: 500 ms, so a hold-up of 150 ms (7 frames) is gone in about 4 s
    // and a drop is too rare to hear.
    static constexpr int SETTLE_TICKS = 25;
    // A due drop waits up to this many ticks more for a packet no larger than the
    // smallest of the calm stretch (in silence, a frame nothing is heard in).
    static constexpr int SETTLE_QUIET_WAIT_TICKS = 25;
    // How much less than a whole frame longer than the start's wait still counts as a
    // frame too deep: ticks wake up to a millisecond late, and packets land around them.
    static constexpr double SETTLE_SLACK_MS = 5.0;
    // A wake later than this many ticks runs only the last of them (the speaker could not
    // take more at once); the rest are given up, as the backlog trim would.
    static constexpr int MAX_CATCH_UP_TICKS = 8;
    // After the start, a packet this far from the expected number begins a new stream.
    static constexpr quint32 NEW_STREAM_BEHIND = 50;
    static constexpr quint32 NEW_STREAM_AHEAD = 1000;

    // The pacing timer is a child of the buffer, which is a child of parent.
    NetworkVoiceJitterBuffer(QObject* parent, Output output, const Clock& clock = system_clock());

    // One received packet. sequence is the value as received: a JSON number (truncated
    // toward zero) or text holding a decimal integer; anything else counts as missing
    // and is numbered after the newest packet.
    void add(const QJsonValue& sequence, const QByteArray& packet, const QString& codec, const QString& channel_id);
    // Stops the timer and forgets the stream.
    void reset();

    // One pacing step.
    void _tick();
    // The timer's slot: runs every tick due by now on the stream's schedule and sets
    // the timer for the next one.
    void _pace();
    // Ticks of the current stream's schedule run so far.
    qint64 paced_ticks() const { return paced_ticks_; }

    // How many steps forward from `from` reach `to`, modulo 2^32.
    static quint32 _distance(quint32 from, quint32 to) { return to - from; }
    // a comes before b (by less than half the number space).
    static bool _behind(quint32 a, quint32 b) { return static_cast<quint32>(a - b) >= 0x80000000u; }
    // The sequence number of a received value, modulo 2^32; nullopt when unusable.
    static std::optional<quint32> sequence_number(const QJsonValue& value);

    // State, for the receive path and tests.
    bool is_timer_active() const;
    bool started() const { return started_; }
    std::optional<quint32> expected_sequence() const { return expected_sequence_; }
    std::optional<quint32> newest_sequence() const { return newest_sequence_; }
    int target_frames() const { return target_frames_; }
    int stable_frames() const { return stable_frames_; }
    double jitter_ms() const { return jitter_ms_; }
    int held_count() const { return static_cast<int>(packets_.size()); }
    // Frames the settle rule gave back since the buffer was made (a reset keeps the
    // count), so that a path that must play every frame can tell them from a loss.
    quint64 settled_frames() const { return settled_frames_; }
    bool holds(quint32 sequence) const { return packets_.count(sequence) != 0; }

private:
    double now_ms() const;
    // Returns whether it dropped a frame.
    bool _trim_backlog(double now_ms);
    // One pacing step due at due_ms (the stream's schedule; the clock's time for _tick).
    void run_tick(double due_ms);
    // Returns whether it dropped a frame.
    bool _settle_depth(double due_ms);
    void update_jitter(quint32 sequence, double now_ms);
    void drop_lowest_beyond_cap();
    void arm_timer(double now_ms);

    Output output_;
    const Clock& clock_;
    QTimer* timer_;

    struct HeldPacket {
        VoiceFrame frame;
        double arrived_ms = 0.0;
    };
    std::map<quint32, HeldPacket> packets_;
    std::optional<quint32> expected_sequence_;
    std::optional<quint32> newest_sequence_;
    std::optional<quint32> last_arrival_sequence_;
    std::optional<double> last_arrival_ms_;
    std::optional<double> backlog_exceeded_at_;
    double last_backlog_trim_at_;
    double pace_start_ms_ = 0.0;  // the stream's first packet: tick n is due n x 20 ms later
    qint64 paced_ticks_ = 0;
    quint64 resets_ = 0;  // tells _pace that an output call reset the buffer
    int target_frames_ = MIN_TARGET_FRAMES;
    int stable_frames_ = 0;
    int underflow_hold_frames_ = 0;
    int consecutive_missing_ = 0;
    int settle_ticks_ = 0;  // calm ticks above the target in a row
    qsizetype settle_smallest_ = 0;  // smallest packet of that stretch, in bytes
    quint64 settled_frames_ = 0;
    // The least wait beyond (target - 1) frames of the stream's first SETTLE_TICKS frames.
    double start_wait_ms_ = 0.0;
    int start_wait_samples_ = 0;
    // Ticks that waited for a late packet (or were not run), less the frames trimmed or
    // given back since: depth a wait put into the stream.
    int owed_frames_ = 0;
    double jitter_ms_ = 0.0;
    bool started_ = false;
};

}  // namespace tarvex
