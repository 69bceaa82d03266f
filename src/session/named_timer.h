#pragma once

#include <QString>
#include <QTimer>

namespace tarvex {

// A timer named after the field that holds it, so that tests and traces can find it.
inline QTimer* make_named_timer(QObject* owner, const char* name, int interval_ms, bool single_shot)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(interval_ms);
    timer->setSingleShot(single_shot);
    return timer;
}

}  // namespace tarvex
