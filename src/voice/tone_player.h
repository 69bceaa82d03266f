#pragma once
// The players of the alert tones: one for the events and one for the previews, each
// playing a file either as a sound effect (".wav") or through a media player. A new
// file on a player cuts off what that player was playing. Tests pass a recorder.

#include <QString>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QSoundEffect;

namespace tarvex {

class TonePlayer {
public:
    enum class Player { Events, Previews };
    enum class Kind { SoundEffect, Media };

    virtual ~TonePlayer() = default;
    // Starts `path` at `volume` (0..1) and returns at once.
    virtual void play(Player player, Kind kind, const QString& path, double volume) = 0;
};

// Qt Multimedia on the system's default output: a QSoundEffect and a QMediaPlayer with
// its own QAudioOutput per player, each made on first use.
class QtTonePlayer final : public TonePlayer {
public:
    QtTonePlayer();
    ~QtTonePlayer() override;
    void play(Player player, Kind kind, const QString& path, double volume) override;

private:
    struct Players {
        std::unique_ptr<QSoundEffect> effect;
        std::unique_ptr<QMediaPlayer> media;
        std::unique_ptr<QAudioOutput> output;
    };
    Players events_;
    Players previews_;
};

}  // namespace tarvex
