#pragma once
// For Q_ASSERT where a comment says code runs "on the UI thread": the application's own
// thread, where its widgets, the event drain and the wire client's senders live. Without
// an application there is no other thread to be on.

#include <QCoreApplication>
#include <QThread>

namespace tarvex {

inline bool on_ui_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace tarvex
