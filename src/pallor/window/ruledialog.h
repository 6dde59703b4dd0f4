#pragma once

#include "ui/userpicker.h"

#include <QObject>
#include <QString>
#include <functional>

class QDialog;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tessel::ui {
class MessageBoxes;
}

// What the rule libraries' list and entry windows share: their buttons, the
// error box, how a refused entry is shown, the keys of their lists and the
// "..." buttons of the user pick lists.
namespace tessel::pallor {

QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent);

// "&OK" (cmdOK, the default button, runs `ok`) and "&Cancel" (cmdCancel,
// closes the dialog unsaved) in one button row.
QWidget* MakeOkCancel(QDialog* dialog, const std::function<void()>& ok);

// The error box of the rule settings windows: the failure's source, number
// and description under "An non-fatal error has occured".
void ShowNonFatalError(ui::MessageBoxes& boxes, QWidget* parent, const QString& source, qint32 number,
                       const QString& description);

// A refused entry: the box (critical or exclamation icon), then the field
// named by its object name gets the focus with its text selected.
void ShowRefusal(ui::MessageBoxes& boxes, QWidget* dialog, const QString& title, const QString& text,
                 const QString& field, bool critical);

// Enter on a list that has lines edits the selected one; Delete, while the
// remove button is enabled, gives that button the focus and removes.
class ListKeys : public QObject {
public:
    ListKeys(QTreeWidget* list, QPushButton* removeButton, std::function<void()> edit, std::function<void()> remove);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* list_;
    QPushButton* remove_;
    std::function<void()> edit_;
    std::function<void()> doRemove_;
};

// A "..." button that opens a user pick list and puts a chosen, non-empty
// value into `target`. Without a pick list the button stays disabled.
class PickerButton : public QObject {
public:
    PickerButton(QPushButton* button, ui::UserPicker picker, QLineEdit* target);
    // Enables the button when there is a pick list and `allowed` holds.
    void SetAllowed(bool allowed);
    bool HasPicker() const { return static_cast<bool>(picker_); }

private:
    void Pick();

    QPushButton* button_;
    ui::UserPicker picker_;
    QLineEdit* target_;
};

} // namespace tessel::pallor
