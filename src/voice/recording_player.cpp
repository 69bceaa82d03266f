/*
 * Plays recordings through a QMediaPlayer and a QAudioOutput that are children of this object and
 * go with it. The calls pass straight to the media player, which holds the source, position and
 * rate, so nothing is cached here. Its signals are relayed as the base class's own, so listeners
 * need to know only RecordingPlayer.
 */
#include "voice/recording_player.h"

#include <QAudioOutput>
#include <QMediaDevices>

namespace tarvex {

QtRecordingPlayer::QtRecordingPlayer(QObject* parent)
    : RecordingPlayer(parent), player_(new QMediaPlayer(this)), output_(new QAudioOutput(this))
{
    output_->setVolume(1.0);
    player_->setAudioOutput(output_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, &RecordingPlayer::media_status_changed);
    connect(player_, &QMediaPlayer::errorOccurred, this, &RecordingPlayer::error_occurred);
    connect(player_, &QMediaPlayer::positionChanged, this, &RecordingPlayer::position_changed);
    connect(player_, &QMediaPlayer::durationChanged, this, &RecordingPlayer::duration_changed);
}

void QtRecordingPlayer::set_source(const QUrl& source)
{
    player_->setSource(source);
}

QUrl QtRecordingPlayer::source() const
{
    return player_->source();
}

void QtRecordingPlayer::play()
{
    player_->play();
}

void QtRecordingPlayer::stop()
{
    player_->stop();
}

qint64 QtRecordingPlayer::position() const
{
    return player_->position();
}

void QtRecordingPlayer::set_position(qint64 position_ms)
{
    player_->setPosition(position_ms);
}

qint64 QtRecordingPlayer::duration() const
{
    return player_->duration();
}

double QtRecordingPlayer::playback_rate() const
{
    return player_->playbackRate();
}

void QtRecordingPlayer::set_playback_rate(double rate)
{
    player_->setPlaybackRate(rate);
}

void QtRecordingPlayer::set_output_device(const AudioDevice& device)
{
    if (device.is_null()) {
        return;
    }
    // The device is looked up by id in the current list of outputs. When it is not there, for
    // example after being unplugged, the output stays as it was.
    for (const QAudioDevice& candidate : QMediaDevices::audioOutputs()) {
        if (candidate.id() == device.id) {
            output_->setDevice(candidate);
            return;
        }
    }
}

}  // namespace tarvex
