#pragma once
// Painted line icons (home, car, phone, ship, plane, satellite, repeater, globe, pc).

#include <QIcon>
#include <QString>

namespace tarvex {

QIcon line_icon(const QString& kind, const QString& color, int size);

}  // namespace tarvex
