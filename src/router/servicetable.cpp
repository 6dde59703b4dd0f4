/*
 * Holds the fixed table of services and looks them up by number.
 */
#include "router/servicetable.h"

#include "platform/rpc/classtable.h"

namespace tessel::router {

namespace {
// Row order matters: type N is read from index N - 1.
const ServiceEntry kServices[kServiceCount] = {
    {1, rpc::classes::Portway, "Portway"},
    {2, rpc::classes::Linkwell, "Linkwell"},
    {3, rpc::classes::Arbiter, "Arbiter"},
};
}

const ServiceEntry& ServiceByType(int type)
{
    // Out-of-range types are clamped: 0 gives Portway, 9 gives Arbiter.
    return kServices[qBound(1, type, kServiceCount) - 1];
}

QString DisplayName(int type)
{
    return type >= 1 && type <= kServiceCount ? QString::fromLatin1(kServices[type - 1].displayName) : QString();
}

} // namespace tessel::router
