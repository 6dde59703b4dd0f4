/*
 * Keeps one popup menu whose twelve actions are created once and afterwards only relabelled, shown
 * or hidden. popup() returns at once, so the target must be in place before the operator picks an
 * item; the choice then arrives through choose().
 */
#include "ui/contextmenu.h"

namespace tessel::ui {

ContextMenu& ContextMenu::instance()
{
    static ContextMenu* menu = new ContextMenu; // lives as long as the program
    return *menu;
}

ContextMenu::ContextMenu()
{
    menu_.setTitle(QStringLiteral("ContextMenu"));
    for (int i = 1; i <= kItems; ++i) {
        QAction* action = menu_.addAction(QStringLiteral("MenuItem%1").arg(i));
        action->setVisible(i < 8 || i > 10);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
        items_.append(action);
    }
}

void ContextMenu::reset()
{
    // Items count from 1 and the list from 0: item 8 is items_[7].
    for (int i = 8; i <= kItems; ++i)
        items_[i - 1]->setVisible(false);
}

void ContextMenu::setItem(int index, const QString& caption, bool visible, bool enabled)
{
    if (index < 1 || index > kItems)
        return;
    QAction* action = items_[index - 1];
    action->setText(caption);
    action->setVisible(visible);
    action->setEnabled(enabled);
}

QAction* ContextMenu::item(int index) const
{
    return index >= 1 && index <= kItems ? items_[index - 1] : nullptr;
}

void ContextMenu::setTarget(QObject* owner, std::function<void(int)> onChosen)
{
    owner_ = owner;
    onChosen_ = std::move(onChosen);
}

void ContextMenu::popup(const QPoint& globalPos) { menu_.popup(globalPos); }

void ContextMenu::choose(int index)
{
    // owner_ turns null when the view is destroyed, so a callback that refers to it is not run.
    if (owner_ && onChosen_)
        onChosen_(index);
}

void ContextMenu::fillFromToolbar(const QList<QAction*>& buttons)
{
    // Buttons after the twelfth are dropped. With five buttons, items 6 to 12 keep their earlier
    // state.
    for (int i = 1; i <= buttons.size() && i <= kItems; ++i) {
        const QAction* button = buttons[i - 1];
        // Unwanted buttons are hidden rather than skipped, so an item's index still matches its
        // button.
        const bool plain = !button->isSeparator() && button->text() != QStringLiteral("Back")
            && button->text() != QStringLiteral("Properties");
        setItem(i, button->text(), button->isVisible() && plain, button->isEnabled());
    }
}

} // namespace tessel::ui
