/*
 * Plays nothing: commands are logged as text, and state changes only through the calls made on it.
 * Time does not pass after play(), so a test supplies progress, length, end and errors itself
 * through set_position(), set_duration(), end_of_media() and fail(), which emit the matching
 * signals.
 */
#include "support/fake_recording_player.h"

namespace tarvex::test {

void FakeRecordingPlayer::set_source(const QUrl& source)
{
    source_ = source;
    // Reset before the signal below, so a directly connected slot already reads the new source and
    // position 0.
    position_ = 0;
    calls << QStringLiteral("source ") + source.toLocalFile();
    emit media_status_changed(source.isEmpty() ? QMediaPlayer::NoMedia : QMediaPlayer::LoadedMedia);
}

void FakeRecordingPlayer::play()
{
    calls << QStringLiteral("play");
    played << source_.toLocalFile();
}

void FakeRecordingPlayer::stop()
{
    calls << QStringLiteral("stop");
}

void FakeRecordingPlayer::set_position(qint64 position_ms)
{
    position_ = position_ms;
    calls << QStringLiteral("position %1").arg(position_ms);
    emit position_changed(position_ms);
}

void FakeRecordingPlayer::set_playback_rate(double rate)
{
    rate_ = rate;
    calls << QStringLiteral("rate %1").arg(rate);
}

void FakeRecordingPlayer::set_output_device(const AudioDevice& device)
{
    calls << QStringLiteral("device ") + QString::fromLatin1(device.id);
}

void FakeRecordingPlayer::set_duration(qint64 duration_ms)
{
    duration_ = duration_ms;
    emit duration_changed(duration_ms);
}

void FakeRecordingPlayer::end_of_media()
{
    // Only the status signal follows, no position_changed: with a duration of 10000, position()
    // simply reads 10000 from here on.
    position_ = duration_;
    emit media_status_changed(QMediaPlayer::EndOfMedia);
}

void FakeRecordingPlayer::fail(const QString& error_text)
{
    emit error_occurred(QMediaPlayer::ResourceError, error_text);
}

}  // namespace tarvex::test
