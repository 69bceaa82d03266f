/*
 * Lets a later start of the program find an earlier one through a local socket whose path both
 * compute alike. start() probes that path as a client first and listens on it only when the probe
 * fails. The listener's newConnection signal then runs activate_existing_window(), which reads
 * what the later start sent and, if it matches, raises a window and emits activation_requested.
 * The result of start() stays in outcome_, so is_secondary() can answer later.
 */
#include "session/ui/single_instance.h"

#include "session/ui/login_dialog.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace tarvex {

QString single_instance_socket_path()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    return QDir(dir).filePath(SINGLE_INSTANCE_NAME);
}

SingleInstanceGuard::SingleInstanceGuard(QObject* parent) : QObject(parent) {}

SingleInstanceGuard::Outcome SingleInstanceGuard::start(bool allow_multiple)
{
    const QString path = single_instance_socket_path();
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(300)) {
        if (!allow_multiple) {
            probe.write(ACTIVATION_MESSAGE);
            probe.flush();
            probe.waitForBytesWritten(300);
            probe.disconnectFromServer();
            outcome_ = Outcome::ActivatedOther;
            return outcome_;
        }
        probe.disconnectFromServer();
        outcome_ = Outcome::Secondary;
        return outcome_;
    }
    // On Unix a crashed run can leave its socket file behind, and listen() would then fail because
    // the name is taken.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        // The program may go on without a listener, but later starts cannot find it then.
        delete server_;
        server_ = nullptr;
        outcome_ = Outcome::Unguarded;
        return outcome_;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::activate_existing_window);
    outcome_ = Outcome::Primary;
    return outcome_;
}

void SingleInstanceGuard::activate_existing_window()
{
    bool requested = false;
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) {
            break;
        }
        QByteArray data = socket->readAll();
        // The message may arrive after the connection itself, so a short read waits once more, for
        // up to 100 ms. A start that ends as Secondary connects and sends nothing, so it raises no
        // window here.
        if (data.size() < ACTIVATION_MESSAGE.size() && socket->waitForReadyRead(100)) {
            data += socket->readAll();
        }
        if (data == ACTIVATION_MESSAGE) {
            requested = true;
        }
        socket->disconnectFromServer();
        socket->deleteLater();
    }
    if (!requested) {
        return;
    }
    bring_application_to_front();
    emit activation_requested();
}

void bring_application_to_front()
{
    QList<QWidget*> candidates;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<TarvexWindow*>(widget) || qobject_cast<LoginDialog*>(widget)) {
            candidates.append(widget);
        }
    }
    // An open modal box comes first because it blocks the windows behind it. Then come the active
    // window, a visible candidate and last a hidden one, which show() below brings back.
    QWidget* target = QApplication::activeModalWidget();
    if (!target) {
        target = QApplication::activeWindow();
    }
    if (!target) {
        for (QWidget* candidate : candidates) {
            if (candidate->isVisible()) {
                target = candidate;
                break;
            }
        }
    }
    if (!target && !candidates.isEmpty()) {
        target = candidates.first();
    }
    if (!target) {
        return;
    }
    if (target->isMinimized()) {
        target->showNormal();
    } else {
        target->show();
    }
    target->raise();
    target->activateWindow();
}

}  // namespace tarvex
