#pragma once

#include "platform/data/connectiontarget.h"

#include <optional>

namespace tessel {

// A service keeps the installation's database it started on until it stops:
// settings changed meanwhile (the Manager's Database Configuration) reach it
// when the Router starts it again, which prepares the new database first.
// While a hold lives, the empty connection text of this process leads to the
// database configured when the first hold was taken. Programs without one
// (the Router, the Manager, the tools) follow the settings as they change.
class ConnectionHold {
public:
    ConnectionHold();
    ~ConnectionHold();
    ConnectionHold(const ConnectionHold&) = delete;
    ConnectionHold& operator=(const ConnectionHold&) = delete;
};

// The database held by this process, if any.
std::optional<ConnectionTarget> heldConnection();

} // namespace tessel
