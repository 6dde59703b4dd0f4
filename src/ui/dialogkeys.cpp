/*
 * Settles which button Enter presses and where the focus starts in a dialog. The work is done by
 * event filters that are children of the object they watch, so nobody has to keep or delete them.
 * settleDialogKeys can be called before the fields exist, since the dialog is searched only when
 * it is shown.
 */
#include "ui/dialogkeys.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace tessel::ui {

namespace {

// OK and Cancel keep Enter while they have the focus: Enter there means them.
bool closesTheDialog(QPushButton* button)
{
    // In a button box the role decides; elsewhere the object name does, so hand-made buttons must
    // be called cmdOK or cmdCancel.
    if (auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget())) {
        const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
        return role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole;
    }
    return button->objectName() == QLatin1String("cmdOK") || button->objectName() == QLatin1String("cmdCancel");
}

class DialogKeys : public QObject {
public:
    explicit DialogKeys(QDialog* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The dialog's Show comes after its children's, before it is activated.
        if (watched == dialog_ && event->type() == QEvent::Show)
            settle();
        return false;
    }

private:
    void settle()
    {
        // Qt makes push buttons in a dialog auto-default, so a focused one would take Enter from
        // the default button. Buttons in other windows owned by the dialog are left alone.
        for (QPushButton* button : dialog_->findChildren<QPushButton*>())
            if (button->window() == dialog_ && !button->isDefault() && !closesTheDialog(button))
                button->setAutoDefault(false);
        // A field the dialog chose itself keeps the focus.
        QWidget* focused = dialog_->focusWidget();
        if (focused && !qobject_cast<QPushButton*>(focused))
            return;
        // The Tab reason makes a line edit select its text, as if the operator had tabbed into it.
        if (QWidget* field = firstField(dialog_))
            field->setFocus(Qt::TabFocusReason);
    }

    QDialog* dialog_;
};

class EnterPresses : public QObject {
public:
    explicit EnterPresses(QPushButton* button) : QObject(button), button_(button) { button->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        button_->click();
        // Passed on, the key would also press the dialog's default button.
        return true;
    }

private:
    QPushButton* button_;
};

} // namespace

void pressOnEnter(QPushButton* button)
{
    new EnterPresses(button);
}

QWidget* firstField(QWidget* within)
{
    QWidget* window = within->window();
    // The focus chain is a ring, so coming back to the window ends the search.
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain()) {
        // A widget standing in for another (a tab widget for its tab bar) is skipped for it.
        const bool takesTab = (widget->focusPolicy() & Qt::TabFocus) != 0 && !widget->focusProxy();
        const bool control = qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget)
                             || qobject_cast<QTabBar*>(widget);
        // isVisibleTo() also works before the window is on screen, and it passes over fields on a
        // hidden tab page.
        if ((within == window || within->isAncestorOf(widget)) && widget->window() == window && takesTab && !control
            && widget->isEnabled() && widget->isVisibleTo(window))
            return widget;
    }
    return nullptr;
}

void settleDialogKeys(QDialog* dialog)
{
    new DialogKeys(dialog);
}

} // namespace tessel::ui
