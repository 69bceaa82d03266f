#pragma once
// A recording player in memory: records every call as one text line ("source
// /path/a.ogg", "play", "stop", "rate 1.5", "position 10000", "device spk-1") and lets a
// test end the media or fail, as the real player would report it.

#include "voice/recording_player.h"

#include <QStringList>

namespace tarvex::test {

class FakeRecordingPlayer final : public RecordingPlayer {
    Q_OBJECT
public:
    using RecordingPlayer::RecordingPlayer;

    void set_source(const QUrl& source) override;
    QUrl source() const override { return source_; }
    void play() override;
    void stop() override;
    qint64 position() const override { return position_; }
    void set_position(qint64 position_ms) override;
    qint64 duration() const override { return duration_; }
    double playback_rate() const override { return rate_; }
    void set_playback_rate(double rate) override;
    void set_output_device(const AudioDevice& device) override;

    // What the real player reports: the length of the loaded file, the end of the media,
    // an error.
    void set_duration(qint64 duration_ms);
    void end_of_media();
    void fail(const QString& error_text);

    QStringList calls;
    // The files played so far, in order.
    QStringList played;

private:
    QUrl source_;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    double rate_ = 1.0;
};

}  // namespace tarvex::test
