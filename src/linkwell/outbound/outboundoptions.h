#pragma once

#include "linkwell/core/serviceclock.h"

#include <functional>
#include <memory>

namespace tessel {
class DataAccess;
class DataHandler;
namespace rpc {
class RemoteObject;
}
namespace phoneadaptor {
class AdaptorBackend;
}
} // namespace tessel

namespace tessel::linkwell {

// What the outbound half makes for itself, and how long its waits last.
// Tests shorten the clock and replace the data handlers.
struct OutboundOptions {
    ServiceClock clock;
    // Each data handler of the half (queue handler, settings reads).
    std::function<std::unique_ptr<DataHandler>()> dataHandlers;
    // The data-access layer under the network and cost lookups.
    std::function<std::unique_ptr<DataAccess>()> lookupAccess;
    // How long one call into the modem driver may take.
    int driverCallTimeoutMs = 120000;
    // How long the driver may take to make the service's object, a driver
    // program started for it included; one left behind that makes none in
    // that time answers nothing and is ended.
    int driverStartTimeoutMs = 15000;
    // How long the driver may take to shut down before its process is ended
    // from outside; while it has a message of this half on its modem, the
    // send window (SendTimeOut x RetryCount) more.
    int driverShutdownTimeoutMs = 10000;
    // How long the XML carrier waits for one answer.
    int xmlRequestTimeoutMs = 30000;
    // Due items one scan of the queue reads at most. A scan that finds this
    // many is followed at once by another that goes on after its last item;
    // one that finds fewer ends the round, and the next begins at the oldest.
    int scanLimit = 500;
    // Items whose results are written together in one commit.
    int resultBatchSize = 200;
    // How long the outcome of a carrier send may wait for others to share
    // its commit; a full group of resultBatchSize goes at once. 0: it is
    // written as soon as the event loop has taken the answers that came
    // with it, so that a killed service sends again only what it had on the
    // wire. What waits longer is sent again after a kill.
    int carrierFlushMs = 0;
    // Items sent through the carriers together: their reply numbers are taken
    // in one commit and their XML requests overlap.
    int carrierBatchSize = 100;
    // Items the modem and the phone adaptor are given from one claim (one
    // commit that marks them in flight).
    int claimBatchSize = 50;
    // How long the outcome of a send status may wait for others to share its
    // commit; 0 writes each at once.
    int statusFlushMs = 250;
    // XML carrier requests open at once.
    int xmlRequestsInFlight = 6;
    // Whether StartService polls at once. Off, the first poll waits for
    // StartPolling (the service starts its inbound half first, so that the
    // modem lists its stored messages before any send takes it).
    bool pollAtStart = true;
    // Whether StartService gives back the items left in flight. Off, the
    // service calls ReleaseLeftInFlight once it holds its lock in the
    // database: a standby starts its half without touching the queue.
    bool releaseAtStart = true;
    // Asked before each batch a scan claims: false keeps the queue as it
    // is (the service no longer holds its lock in the database). None: always.
    std::function<bool()> mayClaim;
    // Asked before each item (each carrier batch) is handed to a connector:
    // false stops the pass (the service can no longer show that it holds
    // its lock). None: always.
    std::function<bool()> maySend;
    // Whether a holder of the lock before this service must have stopped
    // sending: until then the items it left in flight stay its own. None:
    // at once.
    std::function<bool()> takeoverGraceOver;
    // When above 0, the poll interval in ms instead of G_PollingOut (whose
    // stored value is kept within 15 to 60 seconds): benchmarks only.
    int pollIntervalMs = 0;
    // The phone adaptor's back-end in place of the one its settings
    // configure: tests only.
    std::shared_ptr<phoneadaptor::AdaptorBackend> phoneBackend;
};

} // namespace tessel::linkwell
