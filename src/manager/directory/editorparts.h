#pragma once

#include "manager/installsettings/settingskey.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tessel::ui {
class MessageBoxes;
}

// What the user and the group editor share: their controls, their refusals
// and their member lists.
namespace tessel::directory {

QLineEdit* lineEdit(const char* name, const QString& tip);
QPushButton* button(const char* name, const QString& caption, const QString& tip);
// "&OK" (the default button, running onOk) and "&Cancel" (rejects).
QDialogButtonBox* okCancel(QDialog* dialog, std::function<void()> onOk);

// A list of three columns whose second, the key, is hidden.
QTreeWidget* memberList(const char* name, const QString& tip, const QStringList& headers);
// Fills the list and selects its first row; true when it has rows.
bool fillList(QTreeWidget* list, const QList<QStringList>& rows);
// The hidden key of the selected row once the operator has said Yes to
// the question; empty otherwise.
QString confirmedKey(QWidget* parent, ui::MessageBoxes& boxes, QTreeWidget* list, const QString& question);

// Runs one step of an editor; a run-time failure shows the general error
// box and ends the step.
void guarded(QWidget* dialog, ui::MessageBoxes& boxes, const std::function<void()>& step);
// OK of an editor: the first refusal of `check` is shown with the critical
// icon and its field gets the focus; else `save` writes and the editor
// closes. A write the store refuses keeps the editor open with a message
// about `what`. `show` puts the checked (cut) values back into the fields.
void checkSaveClose(QDialog* dialog, ui::MessageBoxes& boxes, const std::function<installsettings::Check()>& check,
                    const std::function<void()>& show, const std::function<bool()>& save, const QString& what);
// Opens the membership editor ("frmUsersGroups") with the arguments, then
// lets pending events run and reloads the caller's list.
void openMembershipEditor(QWidget* dialog, ui::MessageBoxes& boxes, const QVariantMap& arguments,
                          const std::function<void()>& reload);

} // namespace tessel::directory
