#include "gateway/ui/vox_threshold_meter.h"

#include <algorithm>

namespace tarvex {

namespace {
constexpr double kMinimumGapDb = 3.0;
}

VoxThresholdMeter::VoxThresholdMeter(QWidget* parent) : QWidget(parent) {}

void VoxThresholdMeter::set_thresholds(double activation, double release)
{
    activation_db = std::clamp(activation, minimum_db + kMinimumGapDb, maximum_db);
    release_db = std::clamp(release, minimum_db, activation_db - kMinimumGapDb);
    emit thresholds_changed(activation_db, release_db);
    update();
}

}  // namespace tarvex
