/*
 * Derives the interface scale from the screen's available size and turns design lengths into whole
 * pixels with it.
 */
#include "session/ui_scale.h"

#include "session/constants.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

double ui_scale_for_available(int width, int height)
{
    // 1920 x 1080 gives a factor of 1.2 and a scale of 0.9; 1280 x 720 gives 0.8, and the
    // resulting 0.6 rises to 0.72.
    const double factor = std::min(width / 1600.0, height / 900.0);
    return std::clamp(0.75 * factor, 0.72, 0.9);
}

int scaled_px(double value, int minimum)
{
    const int px = static_cast<int>(std::nearbyint(value * UI_SCALE));
    return std::max(px, minimum);
}

}  // namespace tarvex
