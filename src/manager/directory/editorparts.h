#pragma once

#include "manager/installsettings/settingskey.h"

#include <QList>
#include <QStringList>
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

// The refusal with the critical icon; its field, when it names one, gets the focus.
void refuseIn(QWidget* dialog, ui::MessageBoxes& boxes, const installsettings::Refusal& refusal);
// The store did not take the record: the editor stays open.
void reportNotWritten(QWidget* dialog, ui::MessageBoxes& boxes, const QString& what);

} // namespace tessel::directory
