#pragma once

#include "linkwell/service/linkwell.h"
#include "platform/data/connectionhold.h"
#include "platform/rpc/serverobject.h"
#include "platform/service/eventlogoutlet.h"

#include <memory>
#include <optional>

namespace tessel::linkwell {

// Linkwell for clients in other processes: the ServiceComponent members by
// name, and the EventLog events its LoggingMode lets through passed on to the
// client without waiting for it.
class LinkwellObject : public rpc::DispatchObject {
public:
    LinkwellObject();
    ~LinkwellObject() override;

protected:
    // Without its Router the service sends nothing more, unsupervised: it
    // stops at once, and the process ends once the object is released.
    void clientGone() override;

private:
    // Before the service: its last lines, raised while it stops, still go out.
    service::EventLogOutlet log_;
    std::unique_ptr<Linkwell> service_;
    std::optional<ConnectionHold> database_;
};

} // namespace tessel::linkwell
