/*
 * Sets up and releases one device's worker in one of two forms: exactly one of thread_ and local_
 * is set, and proxy_ points at the ThreadProxy in use.
 */
#include "modemix/manager/deviceworker.h"

#include "modemix/manager/workerthread.h"
#include "platform/com/comerror.h"

namespace tessel::modemix {

DeviceWorker::DeviceWorker(bool ownThread, const frmGSMComm::Options& options)
{
    if (!ownThread) {
        local_ = std::make_unique<ThreadProxy>(options);
        proxy_ = local_.get();
        return;
    }
    thread_ = std::make_unique<WorkerThread>(options);
    proxy_ = thread_->StartWorker();
    // The destructor does not run when a constructor throws, so the thread is released here.
    if (!proxy_) {
        thread_->Release();
        throw ComError(error::CannotCreateObject, QStringLiteral("SMS_Modemix.ThreadProxy"),
                       QStringLiteral("The device worker's thread could not be started"));
    }
}

DeviceWorker::~DeviceWorker()
{
    if (thread_)
        thread_->Release();
    local_.reset();
}

} // namespace tessel::modemix
