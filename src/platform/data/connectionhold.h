#pragma once

#include "platform/data/connectiontarget.h"

#include <optional>

namespace tessel {

// A service keeps the installation's database it started on until it stops:
// settings changed meanwhile (the Manager's Database Configuration) reach it
// when the Router starts it again, which prepares the new database first.
// While a hold lives, the empty connection text of this process leads to the
// database configured when the first hold was taken, once a connection to it
// has opened. Until then each use reads the settings again, so a service that
// never reached its database (a wrong port, say) takes the corrected settings
// on its next try. Programs without a hold (the Router, the Manager, the
// tools) follow the settings as they change.
class ConnectionHold {
public:
    ConnectionHold();
    ~ConnectionHold();
    ConnectionHold(const ConnectionHold&) = delete;
    ConnectionHold& operator=(const ConnectionHold&) = delete;
};

// The database held by this process, if any.
std::optional<ConnectionTarget> heldConnection();

// Told by the connection pool when a connection to TARGET has opened, or is
// found open while the hold has not reached its database: the hold's
// database, once reached, is kept.
void noteConnectionOpened(const ConnectionTarget& target);

// A hold is taken and its database not reached yet (a cheap look).
bool holdAwaitsConnection();

} // namespace tessel
