/*
 * Builds menu items that can be found again by name and toolbar buttons that report their index.
 */
#include "ui/namedactions.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace tessel::ui {

QAction* NamedActions::add(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* added = caption == QStringLiteral("-") ? menu->addSeparator() : menu->addAction(caption);
    // Separators are named as well, so they can be looked up like any item.
    added->setObjectName(name);
    // A repeated name leads to the newer action; the older one stays in its menu.
    actions_.insert(name, added);
    return added;
}

QList<QAction*> addIndexedButtons(QToolBar* toolbar, int count, const std::function<void(int)>& clicked)
{
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QList<QAction*> buttons;
    for (int index = 1; index <= count; ++index) {
        auto* action = new QAction(toolbar);
        // With a count of 4, 1 and 3 are separators and 2 and 4 are buttons. Index 2 is at
        // position 1 of the returned list.
        action->setSeparator(index % 2 == 1);
        // The function is captured by copy, since the caller's may be gone by the time of a click.
        QObject::connect(action, &QAction::triggered, toolbar, [clicked, index] { clicked(index); });
        toolbar->addAction(action);
        buttons.append(action);
    }
    return buttons;
}

} // namespace tessel::ui
