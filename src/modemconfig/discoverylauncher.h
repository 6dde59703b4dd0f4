#pragma once

#include <QList>
#include <QString>
#include <memory>

class QWidget;

namespace tessel::modemconfig {

// What the modem configuration window shows when its Query button is pressed,
// none of it saved yet. A discovery run tries exactly these on the attached
// modems and leaves the stored settings as they are.
struct DiscoveryChoices {
    int commsMode = 0; // 0 AutoConfig (probe every mapped port), 1 the manual device list
    bool dsrCheck = false;
    bool comPortLogging = false;
};

// One modem that answered during a run, as the driver's DeviceFound reports it.
struct FoundDevice {
    QString manufacturer;
    QString model;
    QString revision;
    QString serialNo;
    QString comPort; // "COM3"
    bool operator==(const FoundDevice&) const = default;
};

// Opens device discovery from the configuration window. The window disables
// its Query button around run() and re-enables it afterwards; the launcher
// shows its own window modally over parent, runs the driver once in query
// mode with choices, and returns when that window has closed (OK or Cancel),
// with the devices found (none after a cancelled or failed run).
class DiscoveryLauncher {
public:
    virtual ~DiscoveryLauncher() = default;
    virtual QList<FoundDevice> run(QWidget* parent, const DiscoveryChoices& choices) = 0;
};

// The launcher of the real discovery window, which the driver's configuration
// window uses. Defined in discoverylauncher.cpp, where it gives no launcher
// until the discovery window exists (the window then says so); the discovery
// files replace that definition.
std::unique_ptr<DiscoveryLauncher> makeDiscoveryLauncher();

// Where the discovery log "GSMDevices.log" is saved: the folder of the
// absolute path of the installation's log file (Logging\LogFile, the
// installation's own log when that is empty).
QString deviceLogPath();

} // namespace tessel::modemconfig
