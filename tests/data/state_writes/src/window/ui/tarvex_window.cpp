/*
 * Creates the timer as the window's child and takes the row count through 1, 2 and 0; teardown
 * only nulls the timer pointer, leaving deletion to the QObject parent.
 */
#include "window/ui/tarvex_window.h"
namespace tarvex {
namespace {
void close_devices(TarvexWindow& window)
{
    window.ptt.timer = nullptr;
}
}  // namespace

TarvexWindow::TarvexWindow(const QVariantMap& account)
    : QMainWindow(nullptr)
{
    ptt.timer = new QTimer(this);
    channels.rows = 1;
}

TarvexWindow::~TarvexWindow()
{
    channels.rows = 0;
    close_devices(*this);
}

void TarvexWindow::after_construction()
{
    channels.rows = 2;  // planted
}
}  // namespace tarvex
