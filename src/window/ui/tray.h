#pragma once
// The tray icon and its menu.

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tarvex {

struct TrayWidgets {
    QSystemTrayIcon* tray_icon = nullptr;
    QMenu* tray_menu = nullptr;
    QAction* tray_status_action = nullptr;
    QAction* tray_channel_action = nullptr;
    QAction* tray_overlay_action = nullptr;
};

}  // namespace tarvex
