#pragma once
// The main window of one signed-in run. It owns every long-lived object of the run.

#include <QMainWindow>
#include <QVariantMap>

namespace tarvex {

class TarvexWindow : public QMainWindow {
    Q_OBJECT
public:
    TarvexWindow(const QVariantMap& account, const QString& session_token, QWidget* parent = nullptr);

    QVariantMap account;
    QString session_token;
    // Set by a log-out: start-up then shows the sign-in dialog again.
    bool logout_requested = false;
};

}  // namespace tarvex
