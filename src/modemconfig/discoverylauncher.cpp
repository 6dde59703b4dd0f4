#include "modemconfig/discoverylauncher.h"

namespace tessel::modemconfig {

std::unique_ptr<DiscoveryLauncher> makeDiscoveryLauncher()
{
    // No discovery window yet.
    return nullptr;
}

} // namespace tessel::modemconfig
