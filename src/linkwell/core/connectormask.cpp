/*
 * Keeps the process's connector mask in one atomic byte that threads can share.
 */
#include "linkwell/core/connectormask.h"

#include <atomic>

namespace tessel::linkwell {

namespace {
std::atomic<quint8> mask{0};
}

quint8 ConnectorMask()
{
    return mask.load();
}

void SetConnectorMask(quint8 value)
{
    mask.store(value);
}

} // namespace tessel::linkwell
