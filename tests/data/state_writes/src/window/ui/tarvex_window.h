#pragma once
#include "channels/ui/channels_state.h"
#include "voice/ui/voice_state.h"
#include "window/ui/window_state.h"

namespace tarvex {
class TarvexWindow {
public:
    ServerState server;
    PttState ptt;
    ChannelsState channels;
    DashboardWidgets dashboard_ui;
};
}  // namespace tarvex
