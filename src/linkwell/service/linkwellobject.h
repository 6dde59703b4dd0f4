#pragma once

#include "linkwell/service/linkwell.h"
#include "platform/rpc/serverobject.h"

#include <memory>

namespace tessel::linkwell {

// Linkwell for clients in other processes: the ServiceComponent members by
// name, and its EventLog events passed on to the client.
class LinkwellObject : public rpc::DispatchObject {
public:
    LinkwellObject();
    ~LinkwellObject() override;

private:
    std::unique_ptr<Linkwell> service_;
};

} // namespace tessel::linkwell
