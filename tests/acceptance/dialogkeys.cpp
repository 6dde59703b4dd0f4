#include "acceptance/dialogkeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace tessel::test {

namespace {

QString nameOf(QWidget* widget)
{
    const QString name = widget->objectName();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return QStringLiteral("%1 \"%2\"").arg(name, button->text());
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

// Something to type into or choose in, that Tab reaches.
bool isField(QWidget* widget, QWidget* window)
{
    if (widget->window() != window || !widget->isVisibleTo(window) || !widget->isEnabled()
        || !(widget->focusPolicy() & Qt::TabFocus))
        return false;
    if (auto* box = qobject_cast<QLineEdit*>(widget); box && box->isReadOnly())
        return false;
    if (auto* text = qobject_cast<QTextEdit*>(widget); text && text->isReadOnly())
        return false;
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget); text && text->isReadOnly())
        return false;
    return !qobject_cast<QPushButton*>(widget) && !qobject_cast<QToolButton*>(widget) && !qobject_cast<QTabBar*>(widget);
}

} // namespace

QStringList dialogKeyFaults(QWidget* window)
{
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog || qobject_cast<QMessageBox*>(window))
        return {};
    QApplication::processEvents();
    QStringList faults;
    QWidget* focused = dialog->focusWidget();
    bool hasField = false;
    for (QWidget* widget = dialog->nextInFocusChain(); widget && widget != dialog; widget = widget->nextInFocusChain())
        hasField = hasField || isField(widget, dialog);
    if (hasField && qobject_cast<QPushButton*>(focused))
        faults << QStringLiteral("opens with the focus on the button %1, not in its first field").arg(nameOf(focused));
    QPushButton* defaultButton = nullptr;
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        if (button->window() == dialog && button->isDefault())
            defaultButton = button;
    if (!defaultButton)
        return faults;
    // A pick list's "..." keeps the focus after the pick: Enter must not open the list again.
    for (QPushButton* button : buttons)
        if (button != defaultButton && button->window() == dialog && button->isVisibleTo(dialog)
            && button->text() == QLatin1String("...") && button->autoDefault())
            faults << QStringLiteral("Enter with the focus on %1 presses it, not the default button %2")
                          .arg(nameOf(button), nameOf(defaultButton));
    return faults;
}

} // namespace tessel::test
