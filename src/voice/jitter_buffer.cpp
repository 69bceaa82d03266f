#include "voice/jitter_buffer.h"

#include "session/constants.h"
#include "voice/voice_trace.h"

#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvex {

namespace {
// Before the start, a packet at most this far behind moves the start back to it.
constexpr quint32 kStartReorderWindow = 4;
// Steps between arrivals this large or larger say nothing about jitter.
constexpr quint32 kJitterStepLimit = 1000;
// Backlog bound: held packets and how far the newest is ahead of the expected number.
constexpr std::size_t kBacklogHeld = 10;
constexpr quint32 kBacklogAhead = 11;
constexpr std::size_t kFastTrimHeld = 15;
constexpr quint32 kFastTrimAhead = 16;
constexpr double kBacklogGraceMs = 200.0;
constexpr double kTrimIntervalMs = 100.0;
constexpr double kFastTrimIntervalMs = 40.0;
}  // namespace

NetworkVoiceJitterBuffer::NetworkVoiceJitterBuffer(QObject* parent, Output output, const Clock& clock)
    : QObject(parent), output_(std::move(output)), clock_(clock), timer_(new QTimer(this))
{
    // Set anew for each tick from the schedule; a coarse repeating timer woke up to
    // 0.5% too seldom, and every wake it lost put 20 ms more into the buffer.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &NetworkVoiceJitterBuffer::_pace);
    reset();
}

bool NetworkVoiceJitterBuffer::is_timer_active() const
{
    return timer_->isActive();
}

double NetworkVoiceJitterBuffer::now_ms() const
{
    return static_cast<double>(clock_.monotonic_ns()) / 1e6;
}

std::optional<quint32> NetworkVoiceJitterBuffer::sequence_number(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Whole numbers stay exact beyond 2^53 through the integer form.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            return static_cast<quint32>(variant.toLongLong());
        }
        const double number = value.toDouble();
        if (!std::isfinite(number)) {
            return std::nullopt;
        }
        double wrapped = std::fmod(std::trunc(number), 4294967296.0);
        if (wrapped < 0) {
            wrapped += 4294967296.0;
        }
        return static_cast<quint32>(wrapped);
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-'))) {
        negative = text[pos] == QLatin1Char('-');
        ++pos;
    }
    if (pos == text.size()) {
        return std::nullopt;
    }
    quint32 number = 0;  // wraps modulo 2^32 as it grows
    for (; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        number = number * 10u + static_cast<quint32>(c.unicode() - u'0');
    }
    return negative ? static_cast<quint32>(0u - number) : number;
}

void NetworkVoiceJitterBuffer::add(const QJsonValue& sequence_value, const QByteArray& packet, const QString& codec,
                                   const QString& channel_id)
{
    quint32 sequence = 0;
    if (const auto parsed = sequence_number(sequence_value)) {
        sequence = *parsed;
    } else if (expected_sequence_) {
        sequence = newest_sequence_ ? *newest_sequence_ + 1u : 1u;
    }
    const double now = now_ms();

    // A running stream that jumps far away is a new stream from the same sender
    // (a restarted transmission or echo): start over with it rather than drop it all.
    if (started_ && expected_sequence_) {
        const quint32 expected = *expected_sequence_;
        const bool far_behind = _behind(sequence, expected) && _distance(sequence, expected) > NEW_STREAM_BEHIND;
        const bool far_ahead = !_behind(sequence, expected) && _distance(expected, sequence) >= NEW_STREAM_AHEAD;
        if (far_behind || far_ahead) {
            reset();
        }
    }

    if (!expected_sequence_) {
        expected_sequence_ = sequence;
        newest_sequence_ = sequence;
        pace_start_ms_ = now;
        paced_ticks_ = 0;
        arm_timer(now);
    }

    if (_behind(sequence, *expected_sequence_)) {
        if (!started_ && _distance(sequence, *expected_sequence_) <= kStartReorderWindow) {
            expected_sequence_ = sequence;
        } else {
            return;
        }
    }
    if (packets_.count(sequence) != 0) {
        return;
    }

    update_jitter(sequence, now);
    last_arrival_sequence_ = sequence;
    last_arrival_ms_ = now;
    packets_[sequence] = HeldPacket{VoiceFrame{packet, codec, channel_id}, now};
    if (!newest_sequence_ || (!_behind(sequence, *newest_sequence_) && sequence != *newest_sequence_)) {
        newest_sequence_ = sequence;
    }
    drop_lowest_beyond_cap();
}

void NetworkVoiceJitterBuffer::update_jitter(quint32 sequence, double now)
{
    if (!last_arrival_sequence_ || !last_arrival_ms_ || _behind(sequence, *last_arrival_sequence_)) {
        return;
    }
    const quint32 step = _distance(*last_arrival_sequence_, sequence);
    if (step == 0 || step >= kJitterStepLimit) {
        return;
    }
    const double variation = std::abs(now - *last_arrival_ms_ - static_cast<double>(step) * OPUS_FRAME_MS);
    jitter_ms_ += (variation - jitter_ms_) / 16.0;

    if (jitter_ms_ > 35.0) {
        target_frames_ = MAX_TARGET_FRAMES;
        stable_frames_ = 0;
    } else if (jitter_ms_ > 20.0) {
        target_frames_ = std::max(target_frames_, 4);
        stable_frames_ = 0;
    } else if (jitter_ms_ < 12.0) {
        ++stable_frames_;
        if (target_frames_ == 5 && stable_frames_ > 150) {
            target_frames_ = 4;
            stable_frames_ = 0;
        } else if (target_frames_ == 4 && stable_frames_ > 300) {
            target_frames_ = 3;
            stable_frames_ = 0;
        }
    } else {
        stable_frames_ = 0;
    }
}

void NetworkVoiceJitterBuffer::drop_lowest_beyond_cap()
{
    while (packets_.size() > static_cast<std::size_t>(MAX_HELD_PACKETS)) {
        // Stream order starts at the expected number and wraps past 2^32 - 1.
        auto lowest = packets_.lower_bound(expected_sequence_.value_or(0));
        if (lowest == packets_.end()) {
            lowest = packets_.begin();
        }
        packets_.erase(lowest);
    }
}

void NetworkVoiceJitterBuffer::arm_timer(double now)
{
    const double next_due = pace_start_ms_ + static_cast<double>(paced_ticks_ + 1) * OPUS_FRAME_MS;
    timer_->start(static_cast<int>(std::max(0.0, std::ceil(next_due - now))));
}

void NetworkVoiceJitterBuffer::_pace()
{
    if (!expected_sequence_) {
        return;
    }
    const double now = now_ms();
    const auto due = static_cast<qint64>(std::floor((now - pace_start_ms_) / OPUS_FRAME_MS));
    if (due - paced_ticks_ > MAX_CATCH_UP_TICKS) {
        // A stall longer than the speaker holds: its early ticks are not run, which
        // leaves their frames to the backlog trim.
        owed_frames_ += static_cast<int>(due - MAX_CATCH_UP_TICKS - paced_ticks_);
        paced_ticks_ = due - MAX_CATCH_UP_TICKS;
    }
    const quint64 resets = resets_;
    while (paced_ticks_ < due) {
        ++paced_ticks_;
        // A catch-up tick is due in the past: its frame's wait is read against that time.
        run_tick(pace_start_ms_ + static_cast<double>(paced_ticks_) * OPUS_FRAME_MS);
        if (resets_ != resets) {
            return;  // the output ended the stream; the next packet starts a new schedule
        }
    }
    arm_timer(now_ms());
}

void NetworkVoiceJitterBuffer::_tick()
{
    run_tick(now_ms());
}

void NetworkVoiceJitterBuffer::run_tick(double due_ms)
{
    if (!expected_sequence_) {
        return;
    }
    if (!started_) {
        if (packets_.size() < static_cast<std::size_t>(target_frames_)) {
            return;
        }
        started_ = true;
    }
    if (_trim_backlog(now_ms())) {
        settle_ticks_ = 0;
    } else {
        _settle_depth(due_ms);
    }

    // The output may reset the buffer, so each branch ends with it and touches no
    // state afterwards.
    const quint32 expected = *expected_sequence_;
    if (auto it = packets_.find(expected); it != packets_.end()) {
        const std::optional<VoiceFrame> frame(std::move(it->second.frame));
        packets_.erase(it);
        expected_sequence_ = expected + 1u;
        consecutive_missing_ = 0;
        underflow_hold_frames_ = 0;
        voice_trace(VoiceStage::Played, expected);
        if (output_) {
            output_(frame, 0);
        }
        return;
    }

    const bool newer_queued =
        newest_sequence_ && *newest_sequence_ != expected && !_behind(*newest_sequence_, expected);
    if (!newer_queued && underflow_hold_frames_ < UNDERFLOW_HOLD_TICKS) {
        ++underflow_hold_frames_;
        ++owed_frames_;  // every later frame now plays a tick later
    } else {
        expected_sequence_ = expected + 1u;
        underflow_hold_frames_ = 0;
    }
    ++consecutive_missing_;
    voice_trace(VoiceStage::Played, -static_cast<qint64>(expected));
    const int missing = consecutive_missing_;
    if (output_) {
        output_(std::nullopt, missing);
    }
}

// The start depths and the backlog bound above leave a running stream as deep as its
// worst moment so far: each tick that waited for a late packet moved every later frame
// 20 ms back. Here depth the stream has not needed for a while is given back, one frame
// at a time, so the delay returns to what the current target asks for.
// A frame is one too deep when more than the target is held at its tick, or, while the
// stream still owes frames it waited for, when it waited a frame longer (less the slack)
// than the stream's frames did after its start at the same target. The count alone
// misreads a stream whose packets land on its ticks: whether such a packet is counted at
// its tick is a matter of microseconds, so after a hold-up the same count can mean a
// frame more delay than at the start. The wait alone would also take back depth that no
// wait put there (the packets' phase drifting against the ticks), which a busy machine's
// jitter then needs.
bool NetworkVoiceJitterBuffer::_settle_depth(double due_ms)
{
    const auto it = packets_.find(*expected_sequence_);
    if (it == packets_.end()) {
        settle_ticks_ = 0;
        return false;
    }
    // The wait beyond (target - 1) frames: how far before its tick a packet lands.
    const double beyond_ms = due_ms - it->second.arrived_ms - static_cast<double>(target_frames_ - 1) * OPUS_FRAME_MS;
    if (start_wait_samples_ < SETTLE_TICKS) {
        ++start_wait_samples_;
        start_wait_ms_ = start_wait_samples_ == 1 ? beyond_ms : std::min(start_wait_ms_, beyond_ms);
    }
    const bool counted_deep = packets_.size() > static_cast<std::size_t>(target_frames_);
    const bool waited_deep =
        owed_frames_ > 0 && start_wait_samples_ == SETTLE_TICKS
        && beyond_ms >= std::clamp(start_wait_ms_, 0.0, double(OPUS_FRAME_MS)) + OPUS_FRAME_MS - SETTLE_SLACK_MS;
    if (!counted_deep && !waited_deep) {
        settle_ticks_ = 0;
        return false;
    }
    const qsizetype size = it->second.frame.packet.size();
    if (settle_ticks_ == 0 || size < settle_smallest_) {
        settle_smallest_ = size;
    }
    ++settle_ticks_;
    if (settle_ticks_ <= SETTLE_TICKS) {
        return false;
    }
    // In a pause a packet is as small as it gets (Opus in VBR): a frame dropped there is
    // not heard, where one of a word or a click would be.
    if (size > settle_smallest_ && settle_ticks_ <= SETTLE_TICKS + SETTLE_QUIET_WAIT_TICKS) {
        return false;
    }
    packets_.erase(it);
    expected_sequence_ = *expected_sequence_ + 1u;
    settle_ticks_ = 0;
    ++settled_frames_;
    owed_frames_ = std::max(0, owed_frames_ - 1);
    return true;
}

bool NetworkVoiceJitterBuffer::_trim_backlog(double now)
{
    if (!expected_sequence_ || !newest_sequence_) {
        return false;
    }
    // A dry buffer (newest behind expected) is near 2^32 ahead: over the bound.
    const quint32 ahead = _distance(*expected_sequence_, *newest_sequence_);
    const std::size_t held = packets_.size();
    if (held <= kBacklogHeld && ahead <= kBacklogAhead) {
        backlog_exceeded_at_.reset();
        return false;
    }
    if (!backlog_exceeded_at_) {
        backlog_exceeded_at_ = now;
        return false;
    }
    const double interval = (held > kFastTrimHeld || ahead > kFastTrimAhead) ? kFastTrimIntervalMs : kTrimIntervalMs;
    if (now - *backlog_exceeded_at_ < kBacklogGraceMs || now - last_backlog_trim_at_ < interval) {
        return false;
    }
    packets_.erase(*expected_sequence_);
    expected_sequence_ = *expected_sequence_ + 1u;
    last_backlog_trim_at_ = now;
    owed_frames_ = std::max(0, owed_frames_ - 1);
    return true;
}

void NetworkVoiceJitterBuffer::reset()
{
    timer_->stop();
    ++resets_;
    pace_start_ms_ = 0.0;
    paced_ticks_ = 0;
    packets_.clear();
    expected_sequence_.reset();
    newest_sequence_.reset();
    last_arrival_sequence_.reset();
    last_arrival_ms_.reset();
    backlog_exceeded_at_.reset();
    last_backlog_trim_at_ = -std::numeric_limits<double>::infinity();
    target_frames_ = MIN_TARGET_FRAMES;
    stable_frames_ = 0;
    underflow_hold_frames_ = 0;
    consecutive_missing_ = 0;
    owed_frames_ = 0;
    settle_ticks_ = 0;
    settle_smallest_ = 0;
    start_wait_ms_ = 0.0;
    start_wait_samples_ = 0;
    jitter_ms_ = 0.0;
    started_ = false;
}

}  // namespace tarvex
