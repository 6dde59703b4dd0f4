/*
 * Ties the address book's editors to string ids in the dialog registry, so that a caller can open
 * one without knowing its class. Each registered function builds its dialog on the stack, takes
 * what it needs from the argument map and runs exec(), so the dialog is gone when the function
 * returns.
 */
#include "manager/directory/registerdialogs.h"

#include "manager/directory/groupdialog.h"
#include "manager/directory/membershipdialog.h"
#include "manager/directory/userdialog.h"
#include "ui/dialogregistry.h"
#include "ui/messageboxes.h"

#include <QVariantMap>

namespace tessel::directory {

namespace {

ui::MessageBoxes& realBoxes()
{
    // Built on first use and kept to the end of the program, since UserDialog and MembershipDialog
    // hold only a reference to it.
    static ui::QtMessageBoxes boxes;
    return boxes;
}

} // namespace

void registerDialogs()
{
    ui::DialogRegistry& registry = ui::DialogRegistry::instance();
    registry.registerDialog(QStringLiteral("frmUsers"), [](QWidget* parent, const QVariantMap& arguments) {
        UserDialog dialog(realBoxes(), parent);
        // A missing argument converts to 0, so without lRecID the form opens for a new user.
        dialog.refreshForm(arguments.value(QStringLiteral("lRecID")).toLongLong(),
                           arguments.value(QStringLiteral("iUserType")).toInt());
        dialog.exec();
    });
    registry.registerDialog(QStringLiteral("frmGroups"), [](QWidget* parent, const QVariantMap& arguments) {
        GroupDialog dialog(realBoxes(), parent);
        dialog.refreshForm(arguments.value(QStringLiteral("lRecID")).toLongLong());
        dialog.exec();
    });
    registry.registerDialog(QStringLiteral("frmUsersGroups"), [](QWidget* parent, const QVariantMap& arguments) {
        const int mode = arguments.value(QStringLiteral("EditMode")).toInt();
        const QString owner = arguments.value(mode == 1 ? QStringLiteral("GroupID") : QStringLiteral("UserID")).toString();
        MembershipDialog dialog(mode, owner, realBoxes(), parent);
        dialog.exec();
    });
}

} // namespace tessel::directory
