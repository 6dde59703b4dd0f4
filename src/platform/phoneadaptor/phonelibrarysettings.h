#pragma once

#include <QString>

namespace tessel::phoneadaptor {

// How the phone library reaches the phone: libGammu's own connection
// settings, as its configuration names them.
struct PhoneLibrarySettings {
    QString device;     // e.g. /dev/ttyUSB0, a Bluetooth address, or the dummy phone's folder
    QString connection; // e.g. at, fbus, bluephonet, none
    QString model;      // empty lets the library find out; "dummy" for the emulated phone
    // A phone folder that keeps a copy of each SMS sent (0: none).
    int sentFolder = 0;
    // How often the phone is asked for its state and for new messages.
    int pollMs = 5000;
    // How long one call into the library may take before it counts as a
    // communications fault.
    int callTimeoutMs = 60000;
    // A lock file held while connected, so that two programs of one
    // installation never talk to the phone at once; empty: none.
    QString lockFile;
};

// The setting that the library refused when it tried to connect.
enum class RefusedSetting { None, Device, Connection, Model };

} // namespace tessel::phoneadaptor
