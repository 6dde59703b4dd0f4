#pragma once

#include "modemix/engine/frmgsmcomm.h"
#include "modemix/manager/threadcall.h"
#include "modemix/manager/threadproxy.h"

#include <memory>

namespace tessel::modemix {

class WorkerThread;

// One device's worker as the manager holds it: a ThreadProxy on a thread of
// its own, or, in query mode, on the manager's thread. Releasing it unloads
// the worker and ends its thread.
class DeviceWorker {
public:
    // Throws ComError 429 when the worker cannot be made.
    DeviceWorker(bool ownThread, const frmGSMComm::Options& options);
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    bool HasOwnThread() const { return thread_ != nullptr; }

    // Runs fn(proxy) on the worker's thread and waits for its result.
    template <class Fn>
    auto Call(Fn&& fn)
    {
        return CallOn(proxy_, [&] { return fn(*proxy_); });
    }

private:
    std::unique_ptr<WorkerThread> thread_;
    std::unique_ptr<ThreadProxy> local_;
    ThreadProxy* proxy_ = nullptr;
};

} // namespace tessel::modemix
