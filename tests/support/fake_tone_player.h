#pragma once
// Records every tone a window starts instead of playing it.

#include "voice/tone_player.h"

#include <QList>
#include <QString>

namespace tarvex::test {

class FakeTonePlayer final : public TonePlayer {
public:
    struct Play {
        Player player;
        Kind kind;
        QString path;
        double volume;
    };

    void play(Player player, Kind kind, const QString& path, double volume) override
    {
        plays.append({player, kind, path, volume});
    }

    QList<Play> plays;
};

}  // namespace tarvex::test
