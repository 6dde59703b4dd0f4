#pragma once

#include <functional>

// How the driver's program lets Configure show the modem configuration
// window. The driver owns this interface; the window side defines
// InstallConfigurationWindow, and the program gets it by linking that side.
namespace tessel::modemix {

// What the program does around its configuration window.
struct ConfigurationWindowHooks {
    std::function<void()> opened; // a window was made and shown
    std::function<void()> closed; // that window has closed (OK, Cancel or its close box)
};

// Lets Configure of every GSMManager in this process show the window, from
// whichever thread it is called on. Without a window system Configure then
// fails and says why.
void InstallConfigurationWindow(ConfigurationWindowHooks hooks);

} // namespace tessel::modemix
