/*
 * Builds the controls that the directory editors share and runs their OK, confirmation and member
 * list steps. The object name given to a control matters beyond the window: a refusal names its
 * field, and checkSaveClose finds the box by that name. List rows carry their key in the hidden
 * second column, which fillList writes and confirmedKey reads. Checks, saves and reloads run
 * through guarded, so a failure ends in a message box and the editor stays open.
 */
#include "manager/directory/editorparts.h"

#include "ui/dialogkeys.h"
#include "ui/dialogregistry.h"
#include "ui/generalerror.h"
#include "ui/messageboxes.h"

#include <QCoreApplication>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tessel::directory {

// Made without a parent: the dialog takes the box over once it is in the dialog's layout, and only
// then can findChild reach it.
QLineEdit* lineEdit(const char* name, const QString& tip)
{
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

QPushButton* button(const char* name, const QString& caption, const QString& tip)
{
    auto* pushButton = new QPushButton(caption);
    pushButton->setObjectName(QString::fromLatin1(name));
    pushButton->setToolTip(tip);
    return pushButton;
}

// OK is wired to onOk alone and not to accept, so the dialog stays open unless onOk closes it. The
// dialog is the context of that connection, which ends with it.
QDialogButtonBox* okCancel(QDialog* dialog, std::function<void()> onOk)
{
    // Made inside the dialog: a button made the default before it belongs to
    // one is not the one Enter presses.
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    QObject::connect(ok, &QPushButton::clicked, dialog, std::move(onOk));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    ui::settleDialogKeys(dialog);
    return buttons;
}

QTreeWidget* memberList(const char* name, const QString& tip, const QStringList& headers)
{
    auto* list = new QTreeWidget;
    list->setObjectName(QString::fromLatin1(name));
    list->setToolTip(tip);
    list->setRootIsDecorated(false);
    // The labels create the columns, so they come before the hiding: a new QTreeWidget has one
    // column, and hiding column 1 before it exists would do nothing.
    list->setHeaderLabels(headers);
    list->setColumnWidth(0, 120);
    list->setColumnHidden(1, true);
    return list;
}

// clear deletes the old items, so no item pointer may be kept across a call. The first row becomes
// the current one so that confirmedKey finds a selection at once.
bool fillList(QTreeWidget* list, const QList<QStringList>& rows)
{
    list->clear();
    for (const QStringList& row : rows)
        list->addTopLevelItem(new QTreeWidgetItem(row));
    if (rows.isEmpty())
        return false;
    list->setCurrentItem(list->topLevelItem(0));
    return true;
}

// Empty covers both no current row and any answer but Yes, so callers need a single test. Without
// a row the question is not asked.
QString confirmedKey(QWidget* parent, ui::MessageBoxes& boxes, QTreeWidget* list, const QString& question)
{
    QTreeWidgetItem* selected = list->currentItem();
    if (!selected)
        return QString();
    if (boxes.show(parent, ui::BoxIcon::Question, QStringLiteral("Please confirm"), question, ui::BoxButtons::YesNoDefaultNo)
        != ui::BoxAnswer::Yes)
        return QString();
    return selected->text(1);
}

// Catches only exceptions derived from std::exception. The step ends where it threw, and what it
// had done before that stays done.
void guarded(QWidget* dialog, ui::MessageBoxes& boxes, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& failure) {
        ui::showGeneralError(boxes, dialog, failure);
    }
}

void checkSaveClose(QDialog* dialog, ui::MessageBoxes& boxes, const std::function<installsettings::Check()>& check,
                    const std::function<void()>& show, const std::function<bool()>& save, const QString& what)
{
    // Becomes true only after a successful save, so a refusal, a failed write or a caught
    // exception leaves the dialog open.
    bool done = false;
    guarded(dialog, boxes, [&] {
        const installsettings::Check refusal = check();
        // Runs before the refusal is looked at, because check may have cut the texts even when it
        // refuses; the operator then corrects the text that was really checked.
        show();
        if (refusal) {
            boxes.show(dialog, ui::BoxIcon::Critical, refusal->title, refusal->text);
            // The test for empty is needed because findChild with a null name would match any line
            // edit. A name that fits no line edit moves no focus.
            if (auto* box = refusal->field.isEmpty() ? nullptr : dialog->findChild<QLineEdit*>(refusal->field))
                box->setFocus();
            return;
        }
        if (!save()) {
            boxes.show(dialog, ui::BoxIcon::Critical, QStringLiteral("Unable to save information"),
                       QStringLiteral("The %1 could not be written to the database.").arg(what));
            return;
        }
        done = true;
    });
    if (done)
        dialog->accept();
}

// The list is reloaded however the membership editor ended, as the outcome of open is not looked
// at.
void openMembershipEditor(QWidget* dialog, ui::MessageBoxes& boxes, const QVariantMap& arguments,
                          const std::function<void()>& reload)
{
    ui::DialogRegistry::instance().open(QStringLiteral("frmUsersGroups"), dialog, arguments);
    QCoreApplication::processEvents();
    guarded(dialog, boxes, reload);
}

} // namespace tessel::directory
