/*
 * Supplies rule settings dialogs with buttons, error and refusal boxes, list keys and pick-list
 * buttons, leaving the actual editing, removing and saving to callbacks. ListKeys and PickerButton
 * are children of the widget they serve, so they are created with new and end with that widget.
 * The other widgets they point to are not owned and must still exist when a key or click arrives.
 */
#include "pallor/window/ruledialog.h"

#include "ui/messageboxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tessel::pallor {

QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QWidget* MakeOkCancel(QDialog* dialog, const std::function<void()>& ok)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* okButton = MakeButton(QStringLiteral("&OK"), "cmdOK", dialog);
    QPushButton* cancel = MakeButton(QStringLiteral("&Cancel"), "cmdCancel", dialog);
    buttons->addButton(okButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    okButton->setDefault(true);
    // The lambda holds its own copy of `ok`, so the caller's function object may go out of scope.
    // Closing the dialog is left to `ok`, since nothing here accepts it.
    QObject::connect(okButton, &QPushButton::clicked, dialog, [ok] { ok(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

void ShowNonFatalError(ui::MessageBoxes& boxes, QWidget* parent, const QString& source, qint32 number,
                       const QString& description)
{
    boxes.show(parent, ui::BoxIcon::Critical, QStringLiteral("An non-fatal error has occured"),
               QStringLiteral("%1: %2. %3").arg(source).arg(number).arg(description));
}

void ShowRefusal(ui::MessageBoxes& boxes, QWidget* dialog, const QString& title, const QString& text,
                 const QString& field, bool critical)
{
    boxes.show(dialog, critical ? ui::BoxIcon::Critical : ui::BoxIcon::Exclamation, title, text);
    if (field.isEmpty())
        return;
    // Selecting needs a line edit, focusing works for any widget, hence the separate lookups; an
    // unknown name does nothing.
    if (auto* edit = dialog->findChild<QLineEdit*>(field))
        edit->selectAll();
    if (auto* widget = dialog->findChild<QWidget*>(field))
        widget->setFocus();
}

// The list is parent and watched object at once, so the filter cannot outlive it.
ListKeys::ListKeys(QTreeWidget* list, QPushButton* removeButton, std::function<void()> edit,
                   std::function<void()> remove)
    : QObject(list), list_(list), remove_(removeButton), edit_(std::move(edit)), doRemove_(std::move(remove))
{
    list_->installEventFilter(this);
}

bool ListKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Lines are counted, not selected rows, so `edit_` may run without a selection. Enter on
        // an empty list passes through to the usual handling.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->topLevelItemCount() > 0) {
            edit_();
            return true;
        }
        if (key == Qt::Key_Delete && remove_->isEnabled()) {
            remove_->setFocus();
            doRemove_();
            // True ends the handling of the key, so the list does not act on it too; Delete with
            // the button disabled falls through to the list instead.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

PickerButton::PickerButton(QPushButton* button, ui::UserPicker picker, QLineEdit* target)
    : QObject(button), button_(button), picker_(std::move(picker)), target_(target)
{
    button_->setEnabled(HasPicker());
    connect(button_, &QPushButton::clicked, this, [this] { Pick(); });
}

void PickerButton::SetAllowed(bool allowed)
{
    button_->setEnabled(allowed && HasPicker());
}

void PickerButton::Pick()
{
    // An empty std::function throws when called, so this holds even if other code has enabled the
    // button.
    if (!picker_)
        return;
    const std::optional<QString> chosen = picker_(button_->window());
    // A cancelled or empty pick keeps the text already there.
    if (chosen && !chosen->isEmpty())
        target_->setText(*chosen);
}

} // namespace tessel::pallor
