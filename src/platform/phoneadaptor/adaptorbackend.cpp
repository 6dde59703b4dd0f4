/*
 * Holds the process's back-end under a mutex, so threads may set and fetch it concurrently; a
 * fetched shared_ptr keeps its back-end alive after a replacement.
 */
#include "platform/phoneadaptor/adaptorbackend.h"

#include <QMutex>

namespace tessel::phoneadaptor {

namespace {

QMutex backendLock;
std::shared_ptr<AdaptorBackend>& backendSlot()
{
    static std::shared_ptr<AdaptorBackend> backend;
    return backend;
}

} // namespace

std::shared_ptr<AdaptorBackend> defaultBackend()
{
    QMutexLocker lock(&backendLock);
    return backendSlot();
}

void setDefaultBackend(std::shared_ptr<AdaptorBackend> backend)
{
    QMutexLocker lock(&backendLock);
    backendSlot() = std::move(backend);
}

} // namespace tessel::phoneadaptor
