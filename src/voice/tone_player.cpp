/*
 * Plays local tone files through Qt players made on first use, with separate objects for the
 * events and the previews so that neither cuts off the other.
 */
#include "voice/tone_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace tarvex {

// Defined here because the unique_ptr members need the complete Qt types.
QtTonePlayer::QtTonePlayer() = default;

QtTonePlayer::~QtTonePlayer()
{
    // The media players hold their outputs: they go first.
    events_.media.reset();
    previews_.media.reset();
}

void QtTonePlayer::play(Player player, Kind kind, const QString& path, double volume)
{
    Players& p = player == Player::Events ? events_ : previews_;
    const QUrl source = QUrl::fromLocalFile(path);
    if (kind == Kind::SoundEffect) {
        if (!p.effect) {
            p.effect = std::make_unique<QSoundEffect>();
        }
        p.effect->stop();
        p.effect->setSource(source);
        p.effect->setVolume(static_cast<float>(volume));
        p.effect->play();
        return;
    }
    if (!p.media) {
        p.output = std::make_unique<QAudioOutput>();
        p.media = std::make_unique<QMediaPlayer>();
        // The media player only borrows the output; p.output owns it and has to outlive it.
        p.media->setAudioOutput(p.output.get());
    }
    p.media->stop();
    p.output->setVolume(static_cast<float>(volume));
    p.media->setSource(source);
    p.media->play();
}

}  // namespace tarvex
