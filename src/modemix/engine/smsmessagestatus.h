#pragma once

#include <QtGlobal>

namespace tessel::modemix {

// The send status of a message, as the driver reports it.
enum eSMSMessageStatus : qint32 {
    statQueued = 0,           // a device took the message into its send slot
    statDelivered = 1,        // the service centre accepted it and returned a reference
    statNotLocalNW = 2,       // the device sends only to the local network, and the number is not in it
    statCommsBusy = 3,        // the device's send slot is taken, or it is still initialising
    statErrorSending = 4,     // the attempt to send failed
    statNoOutboundDevice = 5, // no active device handles outbound messages
    // The text went to the modem but no answer came in time: the network may
    // have taken it. Never sent again automatically; the host decides.
    statOutcomeUnknown = 6,
};

} // namespace tessel::modemix
