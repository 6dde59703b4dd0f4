/*
 * Ties dialog ids to functions that build the matching settings dialog, run it modally and destroy
 * it when it closes. registerDialogs() fills the registry, and askForMissingDatabase() opens the
 * database dialog through it, so registration has to come first. The dialogs share one message box
 * object.
 */
#include "manager/installsettings/registerdialogs.h"

#include "manager/installsettings/accountoptions.h"
#include "manager/installsettings/databasedialog.h"
#include "manager/installsettings/databasesettings.h"
#include "manager/installsettings/filequeueoptions.h"
#include "manager/installsettings/loggingdialog.h"
#include "manager/installsettings/mailgatewaydialog.h"
#include "manager/installsettings/ruleshostoptions.h"
#include "manager/installsettings/systemoptions.h"
#include "ui/dialogregistry.h"
#include "ui/launcher.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/userlists/userpicklists.h"

#include <QVariantMap>
#include <type_traits>

namespace tessel::installsettings {

namespace {

// Built on first use and kept until the program ends, so it outlives the dialogs, which hold only
// a reference to it.
ui::MessageBoxes& realBoxes()
{
    static ui::QtMessageBoxes boxes;
    return boxes;
}

// The opener's bIsRemote, or the Manager's own rule: no Router beside it.
bool isRemote(const QVariantMap& arguments)
{
    // An argument that was not passed gives an invalid variant, which is how a missing value is
    // told from an explicit false.
    const QVariant given = arguments.value(QStringLiteral("bIsRemote"));
    return given.isValid() ? given.toBool() : !ui::programExists(ui::routerProgram());
}

// Fits dialogs whose constructor ends with the boxes and the parent, after their own arguments.
// Those that take user pickers after the parent are built by hand in registerDialogs().
template <typename Dialog, typename... Args>
void openModal(QWidget* parent, Args&&... args)
{
    Dialog dialog(std::forward<Args>(args)..., realBoxes(), parent);
    dialog.exec();
}

} // namespace

void registerDialogs()
{
    ui::DialogRegistry& registry = ui::DialogRegistry::instance();
    registry.registerDialog(QStringLiteral("frmConfDB"), [](QWidget* parent, const QVariantMap& arguments) {
        openModal<DatabaseDialog>(parent, isRemote(arguments));
    });
    // The tag carries only a type, which the inner function needs at compile time, so that
    // function captures nothing.
    const auto plain = [&registry](const char* id, auto tag) {
        using Dialog = typename decltype(tag)::type;
        registry.registerDialog(QString::fromLatin1(id), [](QWidget* parent, const QVariantMap&) {
            openModal<Dialog>(parent);
        });
    };
    plain("frmConfPortway", std::type_identity<MailGatewayDialog>{});
    plain("frmConfGWFileQ", std::type_identity<FileQueueDialog>{});
    plain("frmConfArbiter", std::type_identity<RulesHostDialog>{});
    registry.registerDialog(QStringLiteral("frmConfLogging"), [](QWidget* parent, const QVariantMap&) {
        LoggingDialog dialog(realBoxes(), parent, ui::emailUserPicker(), ui::smsUserPicker());
        dialog.exec();
    });
    registry.registerDialog(QStringLiteral("frmSysOptions"), [](QWidget* parent, const QVariantMap&) {
        SystemOptionsDialog dialog(realBoxes(), parent, ui::emailUserPicker());
        dialog.exec();
    });
    plain("frmAcctOptions", std::type_identity<AccountOptionsDialog>{});
}

bool askForMissingDatabase()
{
    DatabaseSettings database;
    database.load(true);
    if (!database.lacksEssentialValue())
        return false;
    // Passing bIsRemote keeps isRemote() from deciding by the Router's presence. The result below
    // tells only that the dialog was opened: it is true after Cancel as well.
    ui::DialogRegistry::instance().open(QStringLiteral("frmConfDB"), nullptr, {{QStringLiteral("bIsRemote"), true}});
    return true;
}

} // namespace tessel::installsettings
