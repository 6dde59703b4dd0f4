/*
 * Makes the two sender dialogs available by name to the hosting program. registerSenders stores
 * one opener for each name, with its own copies of the host data and the pickers, so the caller's
 * objects need not outlive the call. An opener builds a fresh dialog, runs it modally and discards
 * it.
 */
#include "senders/registersenders.h"

#include "ui/dialogregistry.h"
#include "ui/messageboxes.h"

#include <QVariantMap>

namespace tessel::senders {

namespace {

ui::MessageBoxes& realBoxes()
{
    // One static object serves each opening and outlives the dialogs, which are given it by
    // reference.
    static ui::QtMessageBoxes boxes;
    return boxes;
}

void openSender(bool unicodeCapable, const SenderHost& host, const SenderPickers& pickers, QWidget* parent,
                const QVariantMap& arguments)
{
    // Read at each opening, so the dialog sees the link state of that moment. A value the host
    // leaves out reads as false.
    SendContext context{host, arguments.value(QStringLiteral("bIsConnected")).toBool(),
                        arguments.value(QStringLiteral("bIsRemote")).toBool()};
    SenderDialog dialog(unicodeCapable, std::move(context), pickers, realBoxes(), parent);
    if (arguments.value(QStringLiteral("bIsRemote")).toBool())
        dialog.hideUserListButton();
    if (arguments.value(QStringLiteral("bConsoleColours")).toBool())
        dialog.setOptionalColorScheme();
    dialog.exec();
}

} // namespace

void registerSenders(SenderHost host, SenderPickers pickers)
{
    ui::DialogRegistry& registry = ui::DialogRegistry::instance();
    for (const bool unicodeCapable : {true, false})
        registry.registerDialog(unicodeCapable ? QStringLiteral("frmSendMessageU") : QStringLiteral("frmSendMessage"),
                                [unicodeCapable, host, pickers](QWidget* parent, const QVariantMap& arguments) {
                                    openSender(unicodeCapable, host, pickers, parent, arguments);
                                });
}

} // namespace tessel::senders
