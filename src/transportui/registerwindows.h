#pragma once

namespace tessel::transportui {

// Registers the transport service's settings windows and the communication
// ports dialog by their dialog ids, and the connector list by its view id.
void registerWindows();

} // namespace tessel::transportui
