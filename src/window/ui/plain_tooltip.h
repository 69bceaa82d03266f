#pragma once
// The helper lives with the core layer, whose models give tooltips too.
#include "session/plain_tooltip.h"
