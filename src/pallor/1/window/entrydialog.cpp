/*
 * Shows one labelled text box and hands its text to a store function when OK is clicked. That
 * function decides the outcome: a refusal keeps the dialog open, success accepts it, and a
 * ComError rejects it. The optional pick button only fills the text box, so picked text goes
 * through the same check as typed text.
 */
#include "pallor/1/window/entrydialog.h"

#include "pallor/window/dialogparts.h"
#include "platform/com/comerror.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tessel::pallor1 {

EntryDialog::EntryDialog(ui::MessageBoxes& boxes, const EntryDialogControls& controls, StoreFn store, ui::UserPicker picker,
                         QWidget* parent)
    : QDialog(parent), boxes_(boxes), store_(std::move(store))
{
    setObjectName(QString::fromLatin1(controls.name));
    setWindowTitle(controls.caption);
    auto* label = new QLabel(controls.labelText, this);
    label->setObjectName(QString::fromLatin1(controls.labelName));
    field_ = new QLineEdit(this);
    field_->setObjectName(QString::fromLatin1(controls.fieldName));
    field_->setToolTip(controls.fieldTip);
    // With a buddy set, a shortcut letter in the label would move the focus to the field.
    label->setBuddy(field_);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(field_, 1, 0);
    if (controls.hasPickList) {
        pick_ = pallor::makeButton(QStringLiteral("..."), "cmdUserList", this);
        pickList_ = new pallor::PickerButton(pick_, std::move(picker), field_);
        layout->addWidget(pick_, 1, 1);
    }
    layout->addWidget(pallor::makeOkCancel(this, [this] { ClickOK(); }), 2, 0, 1, 2);
    setMinimumWidth(320);
}

void EntryDialog::ClickOK()
{
    try {
        QString text = field_->text();
        if (const std::optional<pallor::Refusal> refusal = store_(text)) {
            pallor::showRefusal(boxes_, field_, refusal->title, refusal->text);
            return;
        }
        // The store function may have changed its argument, so the field is set to the stored form
        // before closing; field() then returns that form.
        field_->setText(text);
        accept();
    } catch (const ComError& failure) {
        pallor::showNonFatalError(boxes_, this, failure);
        reject();
    }
}

void EntryDialog::PickUser()
{
    // pickList_ stays null when the controls ask for no pick button, and the call then does
    // nothing.
    if (pickList_)
        pickList_->Pick();
}

} // namespace tessel::pallor1
