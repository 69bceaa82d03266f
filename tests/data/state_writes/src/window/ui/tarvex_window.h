/*
 * Gathers the server, ptt, channels and dashboard_ui state structs as public members of one window
 * class, so free functions such as close_devices() reach them through a window reference.
 */
#pragma once
#include "channels/ui/channels_state.h"
#include "voice/ui/voice_state.h"
#include "window/ui/window_state.h"

namespace tarvex {
class TarvexWindow {
public:
    TarvexWindow();
    ~TarvexWindow();
    ServerState server;
    PttState ptt;
    ChannelsState channels;
    DashboardWidgets dashboard_ui;
    void _ptt_pressed();
    bool _is_channel_joined(const QString& channel_id = QString()) const;

signals:
    void finished(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_ui();
    template <typename Work>
    void _on_receiver(Work work, bool wait = false);
};
}  // namespace tarvex
