#include "window/ui/tarvex_window.h"

#include "session/constants.h"

namespace tarvex {

TarvexWindow::TarvexWindow(const QVariantMap& account_record, const QString& token, QWidget* parent)
    : QMainWindow(parent), account(account_record), session_token(token)
{
    setWindowTitle(APP_NAME + QLatin1Char(' ') + VERSION);
    resize(800, 500);
}

}  // namespace tarvex
