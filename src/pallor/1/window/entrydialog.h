#pragma once

#include "pallor/1/confrows.h"
#include "ui/userpicker.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::pallor {
class PickerButton;
}

namespace tessel::pallor1 {

// The controls of one entry window: its names and texts.
struct EntryDialogControls {
    const char* name;
    QString caption;
    const char* labelName;
    QString labelText;
    const char* fieldName;
    QString fieldTip;
    bool hasPickList; // the "..." button that opens a user pick list
};

// frmAddNumber, frmAddUser and frmAddDomain: one text box whose entry is
// stored on OK. `store` checks and stores the text (it may rewrite it, as a
// number loses its "+"); a refusal keeps the window open with the text
// selected, a failure is reported and closes it.
class EntryDialog : public QDialog {
    Q_OBJECT

public:
    using StoreFn = std::function<std::optional<pallor::Refusal>(QString& text)>;

    EntryDialog(ui::MessageBoxes& boxes, const EntryDialogControls& controls, StoreFn store, ui::UserPicker picker = {},
                QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* pickButton() const { return pick_; }
    void ClickOK();
    // "...": the pick list's choice, when it made one, replaces the text;
    // the operator still confirms with OK.
    void PickUser();

private:
    ui::MessageBoxes& boxes_;
    StoreFn store_;
    QLineEdit* field_ = nullptr;
    QPushButton* pick_ = nullptr;
    pallor::PickerButton* pickList_ = nullptr; // disables `pick_` without a pick list
};

} // namespace tessel::pallor1
