/*
 * Extends Floor with a timer pointer and an optional key, both initially empty.
 */
#pragma once
#include "voice/floor.h"
namespace tarvex {
struct PttState : Floor {
    QTimer* timer = nullptr;
    std::optional<int> key;
};
}  // namespace tarvex
