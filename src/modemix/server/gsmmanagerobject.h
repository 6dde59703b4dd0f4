#pragma once

#include "modemix/manager/gsmmanager.h"
#include "platform/rpc/serverobject.h"

#include <memory>

namespace tessel::modemix {

// GSMManager as a client in another process sees it: its properties and
// operations by name, and its events raised at the client with the client's
// by-reference answers carried back. Lives on the object's own thread.
class GSMManagerObject : public rpc::DispatchObject {
public:
    GSMManagerObject();
    ~GSMManagerObject() override;

    void programEnding() override;

private:
    void AddProperties();
    void AddOperations();
    void ForwardEvents();

    std::unique_ptr<GSMManager> manager_;
};

} // namespace tessel::modemix
