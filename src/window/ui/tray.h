#pragma once
// The tray icon and its menu.

#include <QString>
#include <functional>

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

// What the exit and the shutdown take from the window's services, and the shutdown's mark.
struct ShutdownState {
    std::function<bool()> tray_available;  // null: QSystemTrayIcon::isSystemTrayAvailable
    std::function<void(int)> quit;         // null: QCoreApplication::exit
    std::function<void(const QString&)> step_hook;
    // Set as the shutdown starts: a box shown during it runs a nested loop in which the
    // tray's Exit or a quit event could start it again.
    bool started = false;
};

}  // namespace tarvex
