// Announcements, the banner, the notification centre and the floating bell.

#include "session/ui_scale.h"
#include "window/ui/tarvex_window.h"

#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace tarvex {

void TarvexWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _position_notification_bell();
}

void TarvexWindow::_position_notification_bell()
{
    QToolButton* bell = shell_ui.notification_bell;
    QStackedWidget* pages = shell_ui.pages;
    if (!bell || !pages) {
        return;
    }
    const int x = std::max(scaled_px(14), pages->width() - bell->width() - scaled_px(14));
    bell->move(x, scaled_px(8));
    bell->raise();
}

void TarvexWindow::_refresh_announcements() {}

void TarvexWindow::_apply_announcements(const QVariantList& records) {}

void TarvexWindow::_show_announcement_details() {}

void TarvexWindow::_dismiss_announcement() {}

void TarvexWindow::_rebuild_notifications()
{
    if (QToolButton* bell = shell_ui.notification_bell) {
        bell->setText(QStringLiteral("\U0001F514"));
        bell->setProperty("unread", false);
        bell->style()->unpolish(bell);
        bell->style()->polish(bell);
    }
}

void TarvexWindow::_show_notification_center() {}

void TarvexWindow::_open_notification(const QVariantMap& notification, QWidget* dialog) {}

}  // namespace tarvex
