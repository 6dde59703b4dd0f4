/*
 * Opens the configuration window inside the calling program, allowing device discovery when no
 * process holds the modem driver's pid file; a std::exception from the opener becomes a message
 * box and an empty caption.
 */
#include "modemconfig/configureclient.h"

#include "modemconfig/configurationopener.h"
#include "modemconfig/configwindow.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"

namespace tessel::modemconfig {

bool modemDriverRuns()
{
    return rpc::pidFileHolder(rpc::serverPidPath(QStringLiteral("tessel-modemix"))) != 0;
}

QString openModemConfiguration(ui::MessageBoxes& boxes, QWidget* parent, const ConfigurationShower& show)
{
    try {
        // The driver check is inside the try too, so its exceptions reach the box.
        return show(!modemDriverRuns());
    } catch (const std::exception& failure) {
        boxes.show(parent, ui::BoxIcon::Critical, QStringLiteral("Unable to open the modem configuration"),
                   generalErrorText(failure));
    }
    return {};
}

QString openModemConfiguration(ui::MessageBoxes& boxes, QWidget* parent)
{
    return openModemConfiguration(boxes, parent,
                                  [](bool discoveryAllowed) { return showConfigurationWindow({}, discoveryAllowed); });
}

} // namespace tessel::modemconfig
