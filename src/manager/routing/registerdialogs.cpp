/*
 * Enters three editors in the dialog registry. Opening one builds it on the stack and runs it
 * modally, so the dialog is destroyed on closing and keeps nothing for the next opening.
 */
#include "manager/routing/registerdialogs.h"

#include "manager/routing/costdialog.h"
#include "manager/routing/networkdialog.h"
#include "manager/routing/prefixdialog.h"
#include "ui/dialogregistry.h"
#include "ui/messageboxes.h"

namespace tessel::routing {

namespace {

ui::MessageBoxes& realBoxes()
{
    // Made on first use and shared by the dialogs, which take it by reference.
    static ui::QtMessageBoxes boxes;
    return boxes;
}

template <typename Dialog>
void registerEditor(const char* id)
{
    ui::DialogRegistry::instance().registerDialog(QString::fromLatin1(id), [](QWidget* parent, const QVariantMap&) {
        Dialog dialog(realBoxes(), parent);
        dialog.exec();
    });
}

} // namespace

void registerDialogs()
{
    registerEditor<NetworkDialog>("frmEditNetworks");
    registerEditor<PrefixDialog>("frmEditPrefixes");
    registerEditor<CostDialog>("frmEditCosts");
}

} // namespace tessel::routing
