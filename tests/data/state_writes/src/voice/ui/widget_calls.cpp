#include "window/ui/tarvex_window.h"

namespace tarvex {
void TarvexWindow::_paint_button()
{
    dashboard_ui.ptt_button->setText(QStringLiteral("PTT"));  // widget call
    dashboard_ui . transmitter_detail -> setVisible(false);  // widget call
    // dashboard_ui.ptt_button->setText(QStringLiteral("a comment"));
    const char* text = "dashboard_ui.ptt_button->setText(x)";
    QPushButton* button = dashboard_ui.ptt_button;  // read, no call
    button->setEnabled(true);
}
}  // namespace tarvex
