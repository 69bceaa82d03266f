// The console's receive-method chooser (the RX popup under the PTT button) and its VOX
// preview: a copy of the gateway page's choice, kept in step with the gateway panel.

#include "gateway/gateway_options.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/ui_scale.h"
#include "window/ui/tarvex_window.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

namespace tarvex {

namespace {
const QString VOX = QStringLiteral("VOX");
const QString MANUAL = QStringLiteral("Manual");
}  // namespace

// An empty argument means the selector's current choice. This sets only the button's text; the
// selector and the gateway panel are left as they are.
void TarvexWindow::_update_dashboard_rx_trigger(const QString& method_argument)
{
    QPushButton* trigger = dashboard_ui.dashboard_rx_trigger;
    if (!trigger) return;
    QString method = method_argument;
    if (method.isEmpty() && dashboard_ui.dashboard_rx_method) method = dashboard_ui.dashboard_rx_method->currentText();
    trigger->setText(dashboard_rx_display_name(method) + QStringLiteral("  \u25BE"));
}

void TarvexWindow::_sync_dashboard_rx_selector(const QString& method)
{
    DetectionMethodSelector* dashboard = dashboard_ui.dashboard_rx_method;
    if (!dashboard) return;
    const int index = dashboard->findData(method);
    // findData gives -1 for a method the selector does not hold, and the selection then stays as
    // it was.
    if (index >= 0 && index != dashboard->currentIndex()) {
        // Without the blocker, moving the selection from code would signal a change as a user's
        // choice does, and a handler such as _dashboard_rx_method_changed would apply the method
        // to the gateway panel again.
        const QSignalBlocker blocker(dashboard);
        dashboard->setCurrentIndex(index);
    }
    // Takes the text from the selector rather than from `method`, so the button names what is
    // really selected even when the method was not found.
    _update_dashboard_rx_trigger(dashboard->currentText());
}

// The index argument is ignored: the method is read from the selector, or is Manual when there is
// none. This is the direction from console to gateway panel; _sync_dashboard_rx_selector only
// updates the console.
void TarvexWindow::_dashboard_rx_method_changed(int)
{
    DetectionMethodSelector* dashboard = dashboard_ui.dashboard_rx_method;
    const QString method = dashboard ? dashboard->currentText() : MANUAL;
    _update_dashboard_rx_trigger(method);
    gateway_panel->apply_rx_method(method, GatewayPanel::RxApply::OnPage);
}

// Choosing VOX leaves the popup open so its preview can be seen; any other method closes it.
void TarvexWindow::_dashboard_rx_popup_selected(const QString& method)
{
    _update_dashboard_rx_trigger(method);
    const bool vox = method == VOX;
    if (dashboard_ui.dashboard_vox_preview) dashboard_ui.dashboard_vox_preview->setVisible(vox);
    if (vox) {
        if (dashboard_ui.dashboard_vox_meter) {
            const auto [activation_db, release_db] = gateway_panel->vox_thresholds();
            dashboard_ui.dashboard_vox_meter->set_thresholds(activation_db, release_db);
        }
        // Showing the preview changes the room the contents need, so the size is worked out after
        // setVisible.
        if (dashboard_ui.dashboard_rx_popup) dashboard_ui.dashboard_rx_popup->adjustSize();
        return;
    }
    _hide_dashboard_rx_popup();
}

void TarvexWindow::_hide_dashboard_rx_popup()
{
    if (dashboard_ui.dashboard_rx_popup) dashboard_ui.dashboard_rx_popup->hide();
}

void TarvexWindow::_toggle_dashboard_rx_popup()
{
    QFrame* popup = dashboard_ui.dashboard_rx_popup;
    QPushButton* trigger = dashboard_ui.dashboard_rx_trigger;
    if (!popup || !trigger) return;
    if (popup->isVisible()) {
        _hide_dashboard_rx_popup();
        return;
    }
    // The choice may have changed while the popup was closed, so the preview and its thresholds
    // are set again at each opening.
    const bool vox = dashboard_ui.dashboard_rx_method && dashboard_ui.dashboard_rx_method->currentText() == VOX;
    if (dashboard_ui.dashboard_vox_preview) dashboard_ui.dashboard_vox_preview->setVisible(vox);
    if (vox && dashboard_ui.dashboard_vox_meter) {
        const auto [activation_db, release_db] = gateway_panel->vox_thresholds();
        dashboard_ui.dashboard_vox_meter->set_thresholds(activation_db, release_db);
    }
    // Must come before the placing below, which uses the popup's width and height.
    popup->adjustSize();
    const QPoint corner = trigger->mapToGlobal(QPoint(0, trigger->height()));
    QPoint place(corner.x(), corner.y() + scaled_px(5));
    QScreen* screen = trigger->screen() ? trigger->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        // The left edge is applied last, so a popup wider than the screen starts at its left. With
        // a screen from 0 to 1919 and a popup 400 wide, x 1700 becomes 1519.
        place.setX(std::max(available.left(), std::min(place.x(), available.right() - popup->width())));
        // Too little room below puts the popup above the button. With a gap of 5, a button 40 high
        // at y 900, a popup 300 high and a screen bottom of 1079, y starts at 945, would end at
        // 1245, and so becomes 595.
        if (place.y() + popup->height() > available.bottom()) {
            place.setY(trigger->mapToGlobal(QPoint(0, 0)).y() - scaled_px(5) - popup->height());
        }
        // If it does not fit above either, its top stays on the screen and the lower part may run
        // past the bottom.
        place.setY(std::max(place.y(), available.top()));
    }
    popup->move(place);
    popup->show();
    if (dashboard_ui.dashboard_rx_method) dashboard_ui.dashboard_rx_method->focusCurrent();
}

void TarvexWindow::_rename_dashboard_cos_method(const QString& value)
{
    DetectionMethodSelector* dashboard = dashboard_ui.dashboard_rx_method;
    if (!dashboard) return;
    for (int i = 0; i < dashboard->count(); ++i) {
        // Matched by prefix because the rest of the text can vary. Only the first match is
        // changed, and a later rename finds it again only if `value` starts with the same prefix.
        if (dashboard->itemData(i).startsWith(QLatin1String("Serial COS"))) {
            dashboard->setItemData(i, value);
            break;
        }
    }
}

void TarvexWindow::_show_console_vox_level(double level_db, const QString& meter_state, const QString& live_text)
{
    // The meter and the status text are checked separately, so either can be absent while the
    // other is still updated.
    if (dashboard_ui.dashboard_vox_meter) dashboard_ui.dashboard_vox_meter->set_level(level_db, meter_state);
    if (dashboard_ui.dashboard_vox_live_status) dashboard_ui.dashboard_vox_live_status->setText(live_text);
}

}  // namespace tarvex
