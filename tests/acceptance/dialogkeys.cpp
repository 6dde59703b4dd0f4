/*
 * Checks where the first focus and the Enter key go in a dialog and returns each deviation as a
 * sentence. One check only looks: it reads the focus widget, the Tab chain and the buttons'
 * default flags. The other acts: it counts the clicks on Cancel and on the default button around
 * one simulated Enter press. That press normally ends the dialog, so on the same dialog the
 * looking check has to run first. Message boxes and windows that are no dialog give an empty list
 * from both.
 */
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
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace tessel::test {

namespace {

// A button is named by object name and quoted caption, even when the object name is empty; any
// other unnamed widget falls back to its class name.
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
    // Check boxes, radio buttons, lists and combo boxes pass as fields; push buttons, tool buttons
    // and tab bars can take Tab too, but hold nothing to fill in.
    return !qobject_cast<QPushButton*>(widget) && !qobject_cast<QToolButton*>(widget) && !qobject_cast<QTabBar*>(widget);
}

} // namespace

QStringList dialogKeyFaults(QWidget* window)
{
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog || qobject_cast<QMessageBox*>(window))
        return {};
    // Focus and show events still queued are delivered first, or the focus read below could be out
    // of date.
    QApplication::processEvents();
    QStringList faults;
    QWidget* focused = dialog->focusWidget();
    bool hasField = false;
    // The focus chain is a ring, so coming back to the dialog ends the walk.
    for (QWidget* widget = dialog->nextInFocusChain(); widget && widget != dialog; widget = widget->nextInFocusChain())
        hasField = hasField || isField(widget, dialog);
    // A dialog without fields may open on a button. With no focus widget at all the cast gives
    // null and nothing is reported.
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

QStringList cancelKeyFaults(QWidget* window)
{
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog || qobject_cast<QMessageBox*>(window) || !dialog->isVisible())
        return {};
    QPushButton* cancel = nullptr;
    // Looked up before Cancel takes the focus: an autoDefault button becomes the dialog's default
    // while it is focused, which would hide the real one.
    QPushButton* defaultButton = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->window() != dialog || !button->isVisibleTo(dialog) || !button->isEnabled())
            continue;
        // The mnemonic mark is dropped first, so "&Cancel" matches. A Cancel that is itself the
        // default lands here and is not counted as the default button too.
        if (button->text().remove(QLatin1Char('&')) == QLatin1String("Cancel")
            || button->objectName() == QLatin1String("cmdCancel"))
            cancel = button;
        else if (button->isDefault())
            defaultButton = button;
    }
    if (!cancel)
        return {};
    int cancelled = 0;
    int defaulted = 0;
    const QMetaObject::Connection onCancel =
        QObject::connect(cancel, &QPushButton::clicked, [&cancelled] { ++cancelled; });
    QMetaObject::Connection onDefault;
    if (defaultButton)
        onDefault = QObject::connect(defaultButton, &QPushButton::clicked, [&defaulted] { ++defaulted; });
    // A window the press opens (the default button's work, most likely) is
    // noted and closed, so that the press comes back.
    QStringList faults;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&faults, dialog] {
        // The dialog being tested may itself be the active modal widget; it must stay open.
        QWidget* top = QApplication::activeModalWidget();
        if (!top || top == dialog || !top->isVisible())
            return;
        faults << QStringLiteral("Enter with the focus on Cancel opened %1").arg(nameOf(top));
        if (auto* opened = qobject_cast<QDialog*>(top))
            opened->reject();
        else
            top->close();
    });
    // Has to run before the press: if the press opens a modal dialog with exec(), keyClick returns
    // only once that dialog ends, and the timer fires inside its event loop.
    closer.start();
    cancel->setFocus(Qt::TabFocusReason);
    // A Cancel without autoDefault ignores Enter; the key then goes up to the dialog, which clicks
    // its default button.
    QTest::keyClick(cancel, Qt::Key_Return);
    closer.stop();
    // The lambdas refer to local counters, and the dialog outlives this call. Without a default
    // button onDefault is empty and disconnecting it does nothing.
    QObject::disconnect(onCancel);
    QObject::disconnect(onDefault);
    if (defaulted > 0)
        faults << QStringLiteral("Enter with the focus on %1 presses the default button %2")
                      .arg(nameOf(cancel), nameOf(defaultButton));
    if (cancelled == 0)
        faults << QStringLiteral("Enter with the focus on %1 does not press it").arg(nameOf(cancel));
    return faults;
}

} // namespace tessel::test
