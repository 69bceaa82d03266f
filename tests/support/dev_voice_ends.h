#pragma once
// The two ends of a voice stream for tests through the development server, built from
// the program's own voice code: a fake microphone whose 20 ms frames are Opus-encoded
// and sent, and a speaker that puts received packets through the jitter buffer,
// decodes them and writes them to a fake audio output.

#include "support/dev_client.h"
#include "support/fake_audio.h"
#include "voice/jitter_buffer.h"
#include "voice/opus_codec.h"

#include <QObject>
#include <memory>

namespace tarvex::test {

class DevMicrophone {
public:
    DevMicrophone();
    // Captures one frame of PCM and returns it encoded (empty on failure).
    QByteArray capture_frame(const QByteArray& pcm_frame);

private:
    FakeAudioBackend backend_;
    std::unique_ptr<AudioCapture> capture_;
    QIODevice* stream_ = nullptr;
    std::unique_ptr<OpusFrameEncoder> encoder_;
};

class DevSpeaker {
public:
    DevSpeaker();
    // Hands the voice events of the listener not yet seen to the jitter buffer.
    void take_voice(DevClient& listener);
    // What was played: the decoded frames, in order.
    QByteArray played() const;
    int played_frames() const { return played_frames_; }
    // Ticks without a packet between the first and the latest played frame.
    int gaps() const { return gaps_; }

private:
    FakeAudioBackend backend_;
    std::unique_ptr<AudioOutput> output_;
    QIODevice* stream_ = nullptr;
    std::unique_ptr<OpusFrameDecoder> decoder_;
    QObject owner_;
    NetworkVoiceJitterBuffer* buffer_ = nullptr;  // child of owner_
    qsizetype seen_ = 0;
    int played_frames_ = 0;
    int pending_gaps_ = 0;
    int gaps_ = 0;
};

// Sends `pcm` from the talker through the microphone, one frame every 20 ms, as
// sequences 1, 2, ...; meanwhile the listeners' voice goes to their speakers. Returns
// when all is sent and every speaker played `wait_for_frames` frames (or time ran out).
void transmit(DevClient& talker, DevMicrophone& microphone, const QByteArray& pcm,
              const QList<std::pair<DevClient*, DevSpeaker*>>& listeners, int wait_for_frames, int timeout_ms = 10000);

}  // namespace tarvex::test
