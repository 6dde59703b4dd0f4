#pragma once

#include "modemix/server/configurationwindow.h"

#include <QString>

namespace tessel::modemconfig {

// What the driver program does around its configuration window.
using ConfigurationHooks = modemix::ConfigurationWindowHooks;

// Shows the configuration window, or brings forward the one that is open
// (found by its caption), and returns its caption. A new window has device
// discovery switched off unless discoveryAllowed. Runs on the program's
// window thread.
QString showConfigurationWindow(const ConfigurationHooks& hooks, bool discoveryAllowed = true);

// Lets Configure of every GSMManager in this process show the window, from
// whichever thread it is called on. Without a window system Configure then
// fails and says why.
void installConfigurationWindow(ConfigurationHooks hooks);

} // namespace tessel::modemconfig
