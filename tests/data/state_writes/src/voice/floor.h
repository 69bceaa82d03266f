/*
 * Keeps a latch flag that starts false and declares press().
 */
#pragma once
namespace tarvex {
struct Floor {
    bool latched = false;
    bool press(bool allowed);
};
}  // namespace tarvex
