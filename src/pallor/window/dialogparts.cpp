/*
 * Builds the buttons, lists and message boxes of settings dialogs and wires their keys and clicks
 * to callbacks supplied by the caller. Key handling sits in event filters that are children of the
 * list they watch, so they end with it. A refusal carries an object name, by which the field to
 * focus is looked up in the dialog. PickerButton likewise belongs to its button and writes into a
 * line edit that it does not own.
 */
#include "pallor/window/dialogparts.h"

#include "pallor/1/confrows.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tessel::pallor {

namespace {

// Ties the Delete key to the state of a button: whatever enables or disables the button also
// governs the key.
class DeleteKeyFilter : public QObject {
public:
    DeleteKeyFilter(QPushButton* button, std::function<void()> remove, QObject* parent)
        : QObject(parent), button_(button), remove_(std::move(remove))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // With the button disabled the event goes to the base class, which filters nothing, so the
        // list gets the key as usual.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
            button_->isEnabled()) {
            button_->setFocus();
            remove_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* button_;
    std::function<void()> remove_;
};

class EnterKeyFilter : public QObject {
public:
    EnterKeyFilter(QTreeWidget* list, std::function<void()> edit) : QObject(list), list_(list), edit_(std::move(edit))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An empty list leaves Enter to the normal handling. The test counts lines, not selected
        // ones, so `edit_` has to cope with no row being selected.
        if (event->type() == QEvent::KeyPress && list_->topLevelItemCount() > 0) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Key_Return is the main key, Key_Enter the one on the numeric keypad.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                edit_();
                // Taking the key here keeps it from going on to the dialog, where it would press
                // the default button.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget* list_;
    std::function<void()> edit_;
};

} // namespace

Qt::CheckState CheckStateFor(int state)
{
    // The stored numbers are not Qt's: Qt::PartiallyChecked is 1 and Qt::Checked is 2, so a plain
    // cast would swap ticked and greyed. Any other number, such as 7 or -1, gives a clear box and
    // is then read back as 0.
    return state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

int FormStateOf(Qt::CheckState state)
{
    return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

QPushButton* makeButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QDialogButtonBox* makeOkCancel(QDialog* dialog, const std::function<void()>& ok)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* okButton = makeButton(QStringLiteral("&OK"), "cmdOK", dialog);
    QPushButton* cancel = makeButton(QStringLiteral("&Cancel"), "cmdCancel", dialog);
    buttons->addButton(okButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    okButton->setDefault(true);
    // Nothing here accepts the dialog on OK, so `ok` must close it itself once the entries are
    // good; that lets it keep the dialog open after a refusal.
    QObject::connect(okButton, &QPushButton::clicked, dialog, ok);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

QTreeWidget* makeReportList(const char* name, const QString& tip, const QStringList& columns, int visible,
                            QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setToolTip(tip);
    list->setRootIsDecorated(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The labels set the number of columns, so they come before the hiding below. With three
    // labels and `visible` 2, the column with index 2 is hidden; a `visible` of 3 or more hides
    // none.
    list->setHeaderLabels(columns);
    for (int column = visible; column < columns.size(); ++column)
        list->setColumnHidden(column, true);
    // The selected row stays highlighted while another control has the focus.
    QPalette palette = list->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    return list;
}

void removeOnDeleteKey(QTreeWidget* list, QPushButton* removeButton, std::function<void()> remove)
{
    list->installEventFilter(new DeleteKeyFilter(removeButton, std::move(remove), list));
}

void editOnEnterKey(QTreeWidget* list, std::function<void()> edit)
{
    list->installEventFilter(new EnterKeyFilter(list, std::move(edit)));
}

void showNonFatalError(ui::MessageBoxes& boxes, QWidget* parent, const ComError& failure)
{
    // A failure from source "Rules" with number 94 reads "Rules: 94. Invalid use of Null".
    boxes.show(parent, ui::BoxIcon::Critical, QStringLiteral("An non-fatal error has occured"),
               QStringLiteral("%1: %2. %3").arg(failure.source()).arg(failure.number()).arg(failure.description()));
}

void showLoadError(ui::MessageBoxes& boxes, QWidget* parent, const ComError& failure)
{
    boxes.show(parent, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), failure.description());
}

void showRefusal(ui::MessageBoxes& boxes, QLineEdit* field, const QString& title, const QString& text)
{
    boxes.show(field->window(), ui::BoxIcon::Exclamation, title, text);
    field->selectAll();
    field->setFocus();
}

void showRefusal(ui::MessageBoxes& boxes, QWidget* dialog, const Refusal& refusal)
{
    boxes.show(dialog, refusal.critical ? ui::BoxIcon::Critical : ui::BoxIcon::Exclamation, refusal.title,
               refusal.text);
    // A refusal without a field shows its box and leaves the focus alone.
    if (refusal.field.isEmpty())
        return;
    // Two lookups, because a field need not be a line edit: a check box, say, has no text to
    // select but still gets the focus. A name that matches nothing is passed over.
    if (auto* edit = dialog->findChild<QLineEdit*>(refusal.field))
        edit->selectAll();
    if (auto* widget = dialog->findChild<QWidget*>(refusal.field))
        widget->setFocus();
}

// The button is the parent, so this object is deleted with it and the caller need not keep the
// pointer. `target` must last as long as the button can be clicked.
PickerButton::PickerButton(QPushButton* button, ui::UserPicker picker, QLineEdit* target)
    : QObject(button), button_(button), picker_(std::move(picker)), target_(target)
{
    button_->setEnabled(HasPicker());
    // The focus is still here after the pick: Enter is the dialog's, not the list again.
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, [this] { Pick(); });
}

void PickerButton::SetAllowed(bool allowed)
{
    button_->setEnabled(allowed && HasPicker());
}

void PickerButton::Pick()
{
    // Pick can be called without a click, and calling an empty std::function would throw.
    if (!picker_)
        return;
    const std::optional<QString> chosen = picker_(button_->window());
    // No choice and an empty choice both leave the present text as it was.
    if (chosen && !chosen->isEmpty())
        target_->setText(*chosen);
}

} // namespace tessel::pallor
