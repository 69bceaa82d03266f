#include "voice/ui/level_meter.h"

#include <algorithm>

namespace tarvex {

AudioLevelMeter::AudioLevelMeter(const QString& accessible_name, QWidget* parent) : QWidget(parent)
{
    setAccessibleName(accessible_name);
}

void AudioLevelMeter::set_level(int level)
{
    level = std::clamp(level, 0, 100);
    if (level != level_) {
        level_ = level;
        update();
    }
}

}  // namespace tarvex
