#pragma once
// The text a button or tab shows, as Qt reads its label: a single "&" marks a shortcut
// letter and is not shown, "&&" shows one "&". Read through the widget's accessible
// name, which Qt derives from the label by that same rule.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QTabWidget>
#include <QTabBar>
#include <QWidget>

namespace tarvex::test {

inline QString shown_text(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

inline QString shown_tab_text(QTabWidget* tabs, int index)
{
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
    QAccessibleInterface* tab = bar ? bar->child(index) : nullptr;
    return tab ? tab->text(QAccessible::Name) : QString();
}

}  // namespace tarvex::test
