/*
 * Registers this module's dialogs and its connectors view under their ids, so that other code can
 * open them by id alone, as ConnectorsView does through the shell. Each dialog is built on the
 * stack when it is opened and run with exec(), so every opening starts with a new object.
 */
#include "transportui/registerwindows.h"

#include "manager/viewfactory.h"
#include "transportui/adaptorinfodialog.h"
#include "transportui/carrierdialogs.h"
#include "transportui/commsdialog.h"
#include "transportui/connectorsview.h"
#include "transportui/globaldialog.h"
#include "ui/dialogregistry.h"
#include "ui/messageboxes.h"

namespace tessel::transportui {

namespace {

ui::MessageBoxes& boxes()
{
    // Created at first use and kept until the program ends, so the reference handed to each dialog
    // stays valid.
    static ui::QtMessageBoxes real;
    return real;
}

// Fits dialogs that can be constructed from the message boxes and a parent; those with other
// arguments are registered by hand below.
template <typename Dialog>
void registerModal(const char* id)
{
    ui::DialogRegistry::instance().registerDialog(QLatin1String(id), [](QWidget* parent, const QVariantMap&) {
        Dialog dialog(boxes(), parent);
        dialog.exec();
    });
}

} // namespace

void registerWindows()
{
    registerModal<MailCarrierDialog>(kMailCarrierDialog.id);
    registerModal<SecondXmlCarrierDialog>(kSecondXmlCarrierDialog.id);
    registerModal<GlobalSettingsDialog>("frmConfLinkwellGlob");
    registerModal<CommsDialog>("frmConfComms");
    auto& registry = ui::DialogRegistry::instance();
    registry.registerDialog(QLatin1String(kXmlCarrierDialog.id), [](QWidget* parent, const QVariantMap&) {
        XmlCarrierDialog dialog(boxes(), systemFilePicker(), parent);
        dialog.exec();
    });
    registry.registerDialog(QStringLiteral("frmConfig_NCM"), [](QWidget* parent, const QVariantMap&) {
        // installedPhone() is called at each opening, not once at registration.
        AdaptorInfoDialog dialog(AdaptorInfoDialog::installedPhone(), parent);
        dialog.exec();
    });
    manager::ViewFactory::instance().registerView(
        QStringLiteral("frmLinkwells"), [](manager::ManagerShell& shell, QWidget* parent) {
            return new ConnectorsView(shell, ConnectorsView::realServices(), parent);
        });
}

} // namespace tessel::transportui
