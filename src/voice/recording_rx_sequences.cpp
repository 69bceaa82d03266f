/*
 * Decides for each received packet whether its sequence number is new, using a 64-bit map that
 * slides along with the newest number. take() compares a number with the newest: one behind is
 * looked up in the map, one ahead moves it, and one too far off starts a new map through begin().
 */
#include "voice/recording_rx_sequences.h"

#include "session/constants.h"
#include "voice/jitter_buffer.h"

#include <QJsonValue>

namespace tarvex {

namespace {
using Jitter = NetworkVoiceJitterBuffer;
constexpr int kSeenBits = 64;
static_assert(Jitter::NEW_STREAM_BEHIND < kSeenBits, "every number of the window needs its bit");
}  // namespace

void RxRecordingSequences::reset()
{
    newest_.reset();
    seen_ = 0;
}

void RxRecordingSequences::begin(quint32 sequence)
{
    newest_ = sequence;
    seen_ = 1;
}

bool RxRecordingSequences::take(const QVariant& value, double now)
{
    // Numbered as the jitter buffer numbers it, so both agree on what a copy is.
    const std::optional<quint32> sequence = Jitter::sequence_number(QJsonValue::fromVariant(value));
    if (!sequence) {
        return true;
    }
    if (newest_ && now - last_ > RECEIVE_CHANNEL_RELEASE_SECONDS) {
        reset();
    }
    last_ = now;
    const quint32 number = *sequence;
    if (!newest_) {
        begin(number);
        return true;
    }
    if (Jitter::_behind(number, *newest_)) {
        // With 100 as the newest, 97 is 3 back and is looked up in bit 3.
        const quint32 back = Jitter::_distance(number, *newest_);
        if (back > Jitter::NEW_STREAM_BEHIND) {
            begin(number);
            return true;
        }
        const quint64 bit = quint64(1) << back;
        if (seen_ & bit) {
            return false;
        }
        seen_ |= bit;
        return true;
    }
    const quint32 ahead = Jitter::_distance(*newest_, number);
    if (ahead == 0) {
        return false;  // the newest itself, taken already
    }
    if (ahead >= Jitter::NEW_STREAM_AHEAD) {
        begin(number);
        return true;
    }
    // Shifting by 64 or more is undefined, so such a jump starts the map afresh. From newest 10
    // with map 1, number 12 gives binary 101: bit 2 now stands for 10.
    seen_ = ahead >= kSeenBits ? 1 : (seen_ << ahead) | 1;
    newest_ = number;
    return true;
}

}  // namespace tarvex
