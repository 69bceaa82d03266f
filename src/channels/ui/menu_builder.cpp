/*
 * Turns planned entries into a QMenu in one pass, an empty text becoming a separator.
 */
#include "channels/ui/menu_builder.h"
#include "session/literal_text.h"

#include <QAction>
#include <QMenu>

namespace tarvex {

QMenu* build_menu(QWidget* parent, const QList<MenuEntry>& entries, const MenuActions& actions, QObject* context)
{
    auto* menu = new QMenu(parent);
    for (const MenuEntry& entry : entries) {
        if (entry.text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(literal_ampersands(entry.text));
        action->setEnabled(entry.enabled);
        if (!entry.tooltip.isEmpty()) {
            action->setToolTip(entry.tooltip);
        }
        // Looked up by the raw text, since the displayed text has been through literal_ampersands
        // and may no longer equal the key.
        if (const auto found = actions.constFind(entry.text); found != actions.constEnd()) {
            QObject::connect(action, &QAction::triggered, context, *found);
        }
    }
    // Disabled entries still explain themselves.
    menu->setToolTipsVisible(true);
    // Owned by the parent; with a null parent, the caller has to delete it.
    return menu;
}

}  // namespace tarvex
