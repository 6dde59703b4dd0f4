#pragma once

#include "ui/userpicker.h"

#include <QObject>
#include <QString>
#include <qnamespace.h>
#include <QStringList>

#include <functional>

class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tessel {
class ComError;
}

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::pallor {
struct Refusal;
}

// Controls and boxes that the rule libraries' settings windows have in common.
namespace tessel::pallor {

// A check box state from a stored value (0 clear, 1 ticked, 2 greyed), and back.
Qt::CheckState CheckStateFor(int state);
int FormStateOf(Qt::CheckState state);

QPushButton* makeButton(const QString& caption, const char* name, QWidget* parent);

// "&OK" (default, named cmdOK) and "&Cancel" (cmdCancel) in a button box;
// OK runs `ok`, Cancel rejects the dialog.
QDialogButtonBox* makeOkCancel(QDialog* dialog, const std::function<void()>& ok);

// A list in report view, rows selected whole; the columns after `visible`
// are hidden (they hold the row's key). The selection stays shown when the
// focus moves elsewhere.
QTreeWidget* makeReportList(const char* name, const QString& tip, const QStringList& columns, int visible,
                            QWidget* parent);

// The Delete key in `list` runs `remove` as its Remove button would, when
// that button is enabled; the focus moves to the button first.
void removeOnDeleteKey(QTreeWidget* list, QPushButton* removeButton, std::function<void()> remove);

// Enter in `list`, while it has lines, runs `edit` as a double click would.
void editOnEnterKey(QTreeWidget* list, std::function<void()> edit);

// The box of an unexpected failure that ends what a dialog was doing.
void showNonFatalError(ui::MessageBoxes& boxes, QWidget* parent, const ComError& failure);
// The box of a failure to fill a list: the dialog stays open.
void showLoadError(ui::MessageBoxes& boxes, QWidget* parent, const ComError& failure);

// An entry refused: the box, then the whole text selected in its field.
void showRefusal(ui::MessageBoxes& boxes, QLineEdit* field, const QString& title, const QString& text);
// The same for a refusal that names its field (an object name in `dialog`,
// possibly none) and may call for the critical icon.
void showRefusal(ui::MessageBoxes& boxes, QWidget* dialog, const Refusal& refusal);

// A "..." button that opens a user pick list and puts a chosen, non-empty
// value into `target`. Without a pick list the button stays disabled.
class PickerButton : public QObject {
public:
    PickerButton(QPushButton* button, ui::UserPicker picker, QLineEdit* target);
    // Enables the button when there is a pick list and `allowed` holds.
    void SetAllowed(bool allowed);
    bool HasPicker() const { return static_cast<bool>(picker_); }
    // What a click does: the pick list's choice, when it made one, replaces
    // the text; the operator still confirms with OK.
    void Pick();

private:
    QPushButton* button_;
    ui::UserPicker picker_;
    QLineEdit* target_;
};

} // namespace tessel::pallor
