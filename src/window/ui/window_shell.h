#pragma once
// Widgets of the window shell: the sidebar, the announcement banner, the page stack
// and the notification bell.

#include <QList>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarvex {

class NavButton;

// Fixed indices of the page stack.
enum PageIndex : int {
    PAGE_DASHBOARD = 0,
    PAGE_PROFILE = 1,
    PAGE_AUDIO = 2,
    PAGE_SETTINGS = 3,
    PAGE_GATEWAY = 4,
    PAGE_COUNT = 5,
};

// A page made by _page_shell: the page widget and its layout, header row already in.
struct PageShell {
    QWidget* page = nullptr;
    QVBoxLayout* layout = nullptr;
};

struct ShellWidgets {
    QList<NavButton*> nav_buttons;  // in page order
    NavButton* gateway_nav_button = nullptr;
    QToolButton* profile_button = nullptr;
    QFrame* sidebar_status_card = nullptr;
    QLabel* sidebar_server = nullptr;
    QLabel* sidebar_latency = nullptr;
    QFrame* announcement_banner = nullptr;
    QLabel* announcement_text = nullptr;
    QPushButton* announcement_details_button = nullptr;
    QPushButton* announcement_dismiss_button = nullptr;
    QStackedWidget* pages = nullptr;
    QWidget* audio_page = nullptr;  // page 2
    QToolButton* notification_bell = nullptr;
};

}  // namespace tarvex
