#pragma once
// Design pixels to screen pixels with the interface scale fixed at start-up.

namespace tarvex {

// The scale for a primary screen's available size: 0.75 x min(w / 1600, h / 900),
// clamped to 0.72 .. 0.9.
double ui_scale_for_available(int width, int height);

// value x UI_SCALE, halves to even, never below minimum.
int scaled_px(double value, int minimum = 1);

}  // namespace tarvex
