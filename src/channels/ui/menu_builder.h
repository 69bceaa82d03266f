#pragma once
// A QMenu made from planned entries, each entry's text bound to its action.

#include "channels/channel_rights.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class QMenu;
class QObject;
class QWidget;

namespace tarvex {

using MenuActions = QHash<QString, std::function<void()>>;

// Entries without an action are shown as they are; `context` ends the connections.
QMenu* build_menu(QWidget* parent, const QList<MenuEntry>& entries, const MenuActions& actions, QObject* context);

}  // namespace tarvex
