#pragma once
// Which sequence numbers the received recording in progress already holds, so that a
// packet the server delivers more than once is recorded once. The recorder takes each
// packet before the jitter buffer, which drops such copies only for playback.
//
// A stream's numbers are remembered back from its newest by the jitter buffer's
// NEW_STREAM_BEHIND. As there, a number further behind or far ahead begins a new
// stream, and so does any number after a pause longer than the speaker claim lasts:
// a transmission started again numbers from 1, and its packets are new.

#include <QVariant>
#include <QtGlobal>
#include <optional>

namespace tarvex {

class RxRecordingSequences {
public:
    // Whether the packet numbered `sequence` (the value as received) is new to the
    // stream, remembering it; `now` is monotonic seconds. A packet without a usable
    // number is always new.
    bool take(const QVariant& sequence, double now);
    // Forgets the stream: the next numbered packet begins a new one.
    void reset();

private:
    void begin(quint32 sequence);

    std::optional<quint32> newest_;
    quint64 seen_ = 0;  // bit i: the number newest - i was taken
    double last_ = 0.0;
};

}  // namespace tarvex
