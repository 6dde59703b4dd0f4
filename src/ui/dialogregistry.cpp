/*
 * Opens a dialog for an id by one of three routes, tried in a fixed order: the interceptor if one
 * is set, then the opener registered for the id, and last a plain modal box built on the spot. The
 * callers share one registry for the whole process, so an opener has to be registered before the
 * open() that is meant to reach it. Until then the same call ends in the placeholder.
 */
#include "ui/dialogregistry.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tessel::ui {

DialogRegistry& DialogRegistry::instance()
{
    // Built on the first call, so code that runs during static initialization can register dialogs
    // too.
    static DialogRegistry registry;
    return registry;
}

// Registering an id a second time replaces its earlier opener.
void DialogRegistry::registerDialog(const QString& id, DialogOpener opener) { openers_.insert(id, std::move(opener)); }

QString DialogRegistry::placeholderText(const QString& id)
{
    static const QHash<QString, QString> what = {
        {QStringLiteral("frmConfDB"), QStringLiteral("the database settings")},
        {QStringLiteral("frmConfComms"), QStringLiteral("the ports of the control link")},
        {QStringLiteral("frmConfLogging"), QStringLiteral("the logging settings")},
        {QStringLiteral("frmConfPortway"), QStringLiteral("the mail gateway's server settings")},
        {QStringLiteral("frmConfGWFileQ"), QStringLiteral("the mail gateway's file queue settings")},
        {QStringLiteral("frmConfArbiter"), QStringLiteral("the rules host settings")},
        {QStringLiteral("frmSysOptions"), QStringLiteral("the system options")},
        {QStringLiteral("frmUsers"), QStringLiteral("the user editor")},
        {QStringLiteral("frmGroups"), QStringLiteral("the group editor")},
        {QStringLiteral("frmEditNetworks"), QStringLiteral("the network editor")},
        {QStringLiteral("frmEditPrefixes"), QStringLiteral("the prefix editor")},
        {QStringLiteral("frmEditCosts"), QStringLiteral("the cost editor")},
        {QStringLiteral("frmSendMessageU"), QStringLiteral("the diagnostic message sender")},
        {QStringLiteral("frmSendMessage"), QStringLiteral("the diagnostic message sender")},
    };
    // An id without an entry stands for itself: "frmOther" gives "This window will show frmOther."
    // and the rest of the sentence.
    const QString subject = what.value(id, id);
    return QStringLiteral("This window will show %1. It is not available in this version yet.").arg(subject);
}

void DialogRegistry::open(const QString& id, QWidget* parent, const QVariantMap& arguments)
{
    // Asked before the lookup, so that registered dialogs are caught as well; the return keeps a
    // window from opening after it.
    if (interceptor_) {
        interceptor_(id, arguments);
        return;
    }
    if (const auto it = openers_.constFind(id); it != openers_.constEnd()) {
        (*it)(parent, arguments);
        return;
    }
    // It can live on the stack because exec() returns only once the box is closed. The label,
    // buttons and layout are its children and are deleted with it.
    QDialog placeholder(parent);
    placeholder.setObjectName(id);
    placeholder.setWindowTitle(id);
    auto* label = new QLabel(placeholderText(id), &placeholder);
    label->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &placeholder);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &placeholder, &QDialog::accept);
    auto* layout = new QVBoxLayout(&placeholder);
    layout->addWidget(label);
    layout->addWidget(buttons);
    placeholder.exec();
}

} // namespace tessel::ui
