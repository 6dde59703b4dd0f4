#pragma once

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

// The box of an unexpected failure that ends what a dialog was doing.
void showNonFatalError(ui::MessageBoxes& boxes, QWidget* parent, const ComError& failure);
// The box of a failure to fill a list: the dialog stays open.
void showLoadError(ui::MessageBoxes& boxes, QWidget* parent, const ComError& failure);

// An entry refused: the box, then the whole text selected in its field.
void showRefusal(ui::MessageBoxes& boxes, QLineEdit* field, const QString& title, const QString& text);

} // namespace tessel::pallor
