#pragma once

#include <QtGlobal>

namespace tessel::modemix {

// The bits of a modem engine's bDEVICESTATE. dsIdle and dsBusy exclude each other.
enum DeviceStateFlag : quint8 {
    dsIdle = 1,
    dsBusy = 2,
    dsBatteryWarned = 4,
    dsSignalWarned = 8,
    dsChargerWarned = 16,
    dsServiceLost = 32,
    dsCommsLost = 64,
};

// One storage slot of the modem's first message storage.
struct MemorySlot {
    bool Notified = false; // the modem announced a new message here
    bool ToDelete = false; // the message here has been handled and must go
    quint64 OfferId = 0;   // the offer of the message here whose answer is awaited
};

} // namespace tessel::modemix
