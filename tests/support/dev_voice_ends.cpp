/*
 * Runs voice from PCM to packets and back without sound hardware. The microphone feeds a fake
 * capture device and encodes what it reads from it; the speaker passes received packets through
 * the jitter buffer, whose callback decodes and writes them. transmit() drives both from one timer
 * in a local event loop, which also lets socket and jitter buffer events run between frames.
 */
#include "support/dev_voice_ends.h"

#include "session/constants.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace tarvex::test {

DevMicrophone::DevMicrophone() : encoder_(OpusFrameEncoder::create())
{
    const AudioDevice microphone = FakeAudioBackend::input("mic", QStringLiteral("Test microphone"));
    backend_.set_inputs({microphone}, microphone);
    capture_ = backend_.create_capture(microphone, voice_audio_format());
    stream_ = capture_->start();
}

QByteArray DevMicrophone::capture_frame(const QByteArray& pcm_frame)
{
    auto* fake = static_cast<FakeAudioCapture*>(capture_.get());
    fake->feed(pcm_frame);
    // Reads back what was just fed, so the frame passes through the capture stream. A short read
    // gives an empty packet and is not encoded.
    const QByteArray captured = stream_ ? stream_->read(OPUS_PCM_FRAME_BYTES) : QByteArray();
    return encoder_ && captured.size() == OPUS_PCM_FRAME_BYTES ? encoder_->encode(captured) : QByteArray();
}

DevSpeaker::DevSpeaker() : decoder_(OpusFrameDecoder::create())
{
    const AudioDevice speaker = FakeAudioBackend::output("speaker", QStringLiteral("Test speaker"));
    backend_.set_outputs({speaker}, speaker);
    output_ = backend_.create_output(speaker, voice_audio_format());
    output_->set_buffer_size(16 * OPUS_PCM_FRAME_BYTES);
    stream_ = output_->start();
    buffer_ = new NetworkVoiceJitterBuffer(&owner_, [this](const std::optional<VoiceFrame>& frame, int missing) {
        if (!frame) {
            // Assigned, not added, because missing is taken as the running length of the gap:
            // ticks reporting 1 and then 2 add 2 to gaps_ when the next frame comes. A gap before
            // the first played frame, or one that no frame follows, is not counted.
            pending_gaps_ = missing;
            return;
        }
        if (played_frames_ > 0) {
            gaps_ += pending_gaps_;
        }
        pending_gaps_ = 0;
        const QByteArray pcm = decoder_ ? decoder_->decode(frame->packet) : QByteArray();
        if (stream_ && !pcm.isEmpty()) {
            stream_->write(pcm);
            ++played_frames_;
        }
    });
}

void DevSpeaker::take_voice(DevClient& listener)
{
    listener.collect();
    const QList<QVariantMap> voice = listener.data_of(QStringLiteral("voice"));
    // The list is read as the listener's whole voice history, so seen_ carries on where the last
    // call stopped. A speaker must therefore stay with one listener.
    for (; seen_ < voice.size(); ++seen_) {
        const QVariantMap& packet = voice.at(seen_);
        buffer_->add(QJsonValue::fromVariant(packet.value(QStringLiteral("sequence"))),
                     packet.value(QStringLiteral("packet")).toByteArray(), packet.value(QStringLiteral("codec")).toString(),
                     packet.value(QStringLiteral("channel_id")).toString());
    }
}

QByteArray DevSpeaker::played() const
{
    return static_cast<FakeAudioOutput*>(output_.get())->written();
}

void transmit(DevClient& talker, DevMicrophone& microphone, const QByteArray& pcm,
              const QList<std::pair<DevClient*, DevSpeaker*>>& listeners, int wait_for_frames, int timeout_ms)
{
    // Whole division: PCM of two and a half frames sends two, and the rest is left out.
    const int frames = static_cast<int>(pcm.size() / OPUS_PCM_FRAME_BYTES);
    int sent = 0;
    QEventLoop loop;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
        if (sent < frames) {
            const QByteArray packet = microphone.capture_frame(pcm.mid(sent * OPUS_PCM_FRAME_BYTES, OPUS_PCM_FRAME_BYTES));
            ++sent;
            talker.wire().send_voice_packet(packet, sent);
        }
        bool all_played = true;
        for (const auto& [listener, speaker] : listeners) {
            speaker->take_voice(*listener);
            all_played = all_played && speaker->played_frames() >= wait_for_frames;
        }
        // With no listeners, all_played stays true and the loop ends once the last frame is sent.
        // The timeout also ends it with frames still unsent.
        if ((sent >= frames && all_played) || elapsed.elapsed() > timeout_ms) {
            loop.quit();
        }
    });
    pace.start(OPUS_FRAME_MS);
    loop.exec();
}

}  // namespace tarvex::test
